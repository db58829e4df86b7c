#include "core/search/Fold.h"

namespace qakb {

QString foldText(const QString &text)
{
    std::vector<int> origin;
    return foldText(text, origin);
}

QString foldText(const QString &text, std::vector<int> &origin)
{
    QString folded;
    folded.reserve(text.size());
    origin.clear();
    origin.reserve(size_t(text.size()) + 1);
    const QChar *units = text.constData();
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t u = units[i].unicode();
        // Every character the fold touches is in the basic plane; pairs and
        // lone surrogates are copied as they are.
        const char32_t to = foldCharacter(u);
        if (to == kFoldDeleted)
            continue;
        folded.append(QChar(char16_t(to)));
        origin.push_back(i);
    }
    origin.push_back(n);
    return folded;
}

} // namespace qakb
