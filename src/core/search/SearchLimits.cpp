#include "core/search/SearchLimits.h"

#include "core/search/Fold.h"
#include "core/search/SearchFilter.h"

namespace qakb {

SearchTextCheck checkSearchText(const QString &text, SearchSpelling spelling)
{
    // Counted on the UTF-8 as the command line's quick search counts it (a
    // lone surrogate, which UTF-8 cannot spell, becomes one character too).
    const QByteArray utf8 = text.toUtf8();
    const searchtext::Size size = searchtext::measure(std::string_view(utf8.constData(), size_t(utf8.size())));
    const qsizetype operators = qsizetype(size.operators);
    const qsizetype longTerm = qsizetype(size.longTerm);
    const qsizetype n = text.size();
    SearchTextCheck out;
    if (operators > kMaxSearchOperators) {
        out.problem = SearchTextCheck::Problem::TooManyOperators;
        out.found = operators;
        out.limit = kMaxSearchOperators;
    } else if (longTerm > 0) {
        out.problem = SearchTextCheck::Problem::TermTooLong;
        out.found = longTerm;
        out.limit = kMaxSearchTermLength;
    } else if (spelling == SearchSpelling::Folded) {
        qsizetype index = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= n; ++i) {
            if (i < n && !isSearchOperator(text.at(i)))
                continue;
            const QString termText = text.mid(start, i - start);
            if (!termText.isEmpty() && foldText(termText).isEmpty()) {
                out.problem = SearchTextCheck::Problem::TermFoldsToNothing;
                out.found = index;
                break;
            }
            ++index;
            start = i + 1;
        }
    }
    return out;
}

QString searchTextRefusal(const SearchTextCheck &check)
{
    switch (check.problem) {
    case SearchTextCheck::Problem::None:
        break;
    case SearchTextCheck::Problem::TooManyOperators:
        return QStringLiteral("the search text has %1 operators (+, -, \u00D7); at most %2 are allowed")
            .arg(check.found)
            .arg(check.limit);
    case SearchTextCheck::Problem::TermTooLong:
        return QStringLiteral("a term of the search text is %1 characters long; at most %2 characters are allowed "
                              "between two operators")
            .arg(check.found)
            .arg(check.limit);
    case SearchTextCheck::Problem::TermFoldsToNothing:
        return QStringLiteral("term %1 of the search text holds only characters that spelling-insensitive search "
                              "ignores (diacritics, tatweel, joiners); type a letter or a digit")
            .arg(check.found + 1);
    }
    return {};
}

} // namespace qakb
