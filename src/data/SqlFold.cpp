#include "data/SqlFold.h"

#include "core/Text.h"
#include "core/search/Fold.h"

#include <sqlite3.h>

#include <cstring>

namespace qakb {

namespace {

// A function of one text: NULL stays NULL, the text is written by transform
// into a buffer of its size and one byte more (an empty text gets a buffer
// too); transform returns the length it wrote, never more than the size.
template <typename Transform>
void textFunction(sqlite3_context *context, sqlite3_value *value, Transform transform)
{
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    char *out = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(size) + 1));
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::size_t length = transform(text, std::size_t(size), out);
    sqlite3_result_text64(context, out, sqlite3_uint64(length), sqlite3_free, SQLITE_UTF8);
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    textFunction(context, argv[0], [](const char *text, std::size_t size, char *out) {
        return foldUtf8(text, size, out); // the folded text is never longer
    });
}

void kafYehFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    textFunction(context, argv[0], [](const char *text, std::size_t size, char *out) {
        std::memcpy(out, text, size);
        kafYehFormUtf8(out, size);
        return size;
    });
}

} // namespace

bool registerKafYehFunction(sqlite3 *db)
{
    return sqlite3_create_function_v2(db, "kafyeh", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      &kafYehFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

bool registerFoldFunction(sqlite3 *db)
{
    return sqlite3_create_function_v2(db, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      &foldFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace qakb
