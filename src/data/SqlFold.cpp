#include "SqlFold.h"

#include "core/Text.h"
#include "core/search/Fold.h"

#include <sqlite3.h>

#include <cstring>

namespace qakb {

namespace {

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_value *value = argv[0];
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
    // The folded text is never longer; one more byte so that an empty text
    // gets a buffer too.
    char *folded = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(size) + 1));
    if (!folded) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::size_t length = foldUtf8(text, std::size_t(size), folded);
    sqlite3_result_text64(context, folded, sqlite3_uint64(length), sqlite3_free, SQLITE_UTF8);
}

void kafYehFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_value *value = argv[0];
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
    char *copy = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(size) + 1));
    if (!copy) {
        sqlite3_result_error_nomem(context);
        return;
    }
    std::memcpy(copy, text, std::size_t(size));
    kafYehFormUtf8(copy, std::size_t(size));
    sqlite3_result_text64(context, copy, sqlite3_uint64(size), sqlite3_free, SQLITE_UTF8);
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
