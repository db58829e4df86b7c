// The search text as a user types it: the limits check, the filter lines
// built from it and the filter parser reading them back. Every text within
// the limits must give a filter the parser accepts, with one Like pattern per
// term and field.
#include "FuzzCheck.h"
#include "core/FilterParser.h"
#include "core/Text.h"
#include "core/search/Fold.h"
#include "core/search/SearchFilter.h"
#include "core/search/SearchLimits.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList columns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};
    if (size < 1)
        return 0;
    // The first byte picks the place, whether a branch restricts the search
    // and whether it is folded.
    const auto place = qakb::SearchPlace(data[0] % 3);
    const QString branch = (data[0] & 4) ? QStringLiteral("5,7,9") : QString();
    const auto spelling = (data[0] & 8) ? qakb::SearchSpelling::Folded : qakb::SearchSpelling::Exact;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const qakb::SearchTextCheck check = qakb::checkSearchText(text, spelling);
    if (!check.ok()) {
        FUZZ_CHECK(!qakb::searchTextRefusal(check).isEmpty());
        return 0;
    }
    const QStringList lines = qakb::searchFilterLines(text, place, branch, spelling);
    if (text.isEmpty()) {
        FUZZ_CHECK(lines.isEmpty());
        return 0;
    }
    qsizetype terms = 1;
    for (const QChar c : text) {
        if (qakb::isSearchOperator(c))
            ++terms;
    }
    try {
        const qakb::SqlFilter f = qakb::parseFilter(qakb::searchFilterText(lines), columns);
        const qsizetype fields = place == qakb::SearchPlace::Both ? 2 : 1;
        const qsizetype branchValues = branch.isEmpty() ? 0 : 3;
        FUZZ_CHECK(f.params.size() == terms * fields + branchValues);
        // The first pattern is the first term, folded, between two '%'.
        const bool foldedSearch = spelling == qakb::SearchSpelling::Folded;
        const QString folded = foldedSearch ? qakb::foldText(text) : qakb::normalizeLetters(text);
        qsizetype end = 0;
        while (end < folded.size() && !qakb::isSearchOperator(folded.at(end)))
            ++end;
        FUZZ_CHECK(f.params.first().toString() == QLatin1Char('%') + folded.left(end) + QLatin1Char('%'));
        // A folded search tests the folded fields only, an exact one never.
        FUZZ_CHECK(f.where.count(QStringLiteral("fold(")) == (foldedSearch ? terms * fields : 0));
    } catch (const qakb::FilterError &e) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
        FUZZ_CHECK(!"the parser refused a built search filter");
    }
    return 0;
}
