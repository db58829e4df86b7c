#include "core/search/SearchFilter.h"

#include "core/search/Fold.h"
#include "core/Text.h"
#include "match/SearchText.h"

namespace qakb {

bool isSearchOperator(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QChar(0x00D7);
}

QStringList searchFilterLines(const QString &text, SearchPlace place, const QString &branchIds,
                              SearchSpelling spelling)
{
    // Folding brings together every pair of letters normalizeLetters() does.
    const bool folded = spelling == SearchSpelling::Folded;
    const QByteArray normalized = (folded ? foldText(text) : normalizeLetters(text)).toUtf8();
    const QByteArray ids = branchIds.toUtf8();
    QStringList lines;
    for (const std::string &line :
         searchtext::filterLines(std::string_view(normalized.constData(), size_t(normalized.size())), int(place),
                                 std::string_view(ids.constData(), size_t(ids.size())), folded))
        lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
    return lines;
}

QString searchFilterText(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += line + QLatin1String("\r\n");
    return out;
}

} // namespace qakb
