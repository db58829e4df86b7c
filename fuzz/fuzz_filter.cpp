// The filter-text parser on any text: it either refuses with a message or
// gives a condition with one bound value per '?' and a tree.
#include "FuzzCheck.h"
#include "core/FilterParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList columns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const qakb::SqlFilter f = qakb::parseFilter(text, columns);
        FUZZ_CHECK(f.where.count(QLatin1Char('?')) == f.params.size());
        FUZZ_CHECK(f.where.isEmpty() == !f.tree);
        for (const QVariant &v : f.params)
            FUZZ_CHECK(!v.isNull());
    } catch (const qakb::FilterError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    return 0;
}
