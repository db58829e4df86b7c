// The SQL function like() of registerFastLike(): the matcher of FastLike.cpp
// behind SQLite's function interface.
#include "match/FastLike.h"
#include "data/FastLikeSql.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <new>

namespace qakb {
namespace {

using Byte = unsigned char;

// The length of a text as SQLite's LIKE sees it: up to its first NUL.
inline size_t likeLength(const void *bytes, size_t size)
{
    return LikePattern::textLength(static_cast<const char *>(bytes), size);
}

void deleteCompiled(void *p)
{
    delete static_cast<LikePattern *>(p);
}

// The bytes of an argument as sqlite3_value_text() would give them, without
// the copy SQLite makes of a text or blob to append a NUL. Only in a UTF-8
// database: elsewhere the text form is a conversion.
const Byte *argumentBytes(sqlite3_value *v, bool utf8Database, size_t &size)
{
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL)
        return nullptr;
    static const Byte kEmpty = 0;
    if (utf8Database && (type == SQLITE_TEXT || type == SQLITE_BLOB)) {
        const void *blob = sqlite3_value_blob(v);
        size = size_t(sqlite3_value_bytes(v));
        if (!blob) // an empty value, or out of memory
            return size == 0 ? &kEmpty : nullptr;
        return static_cast<const Byte *>(blob);
    }
    const Byte *text = sqlite3_value_text(v);
    size = size_t(sqlite3_value_bytes(v));
    return text;
}

void likeFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    if (blobsNeverMatch
        && (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    const bool utf8Database = *static_cast<const bool *>(sqlite3_user_data(ctx));
    size_t patternSize = 0;
    size_t valueSize = 0;
    const Byte *pattern = argumentBytes(argv[0], utf8Database, patternSize);
    const Byte *value = argumentBytes(argv[1], utf8Database, valueSize);
    if (!pattern || !value)
        return; // NULL result
    valueSize = likeLength(value, valueSize);

    try {
        // SQLite keeps the compiled pattern for the next rows of the statement
        // while the pattern is a constant or a bound value, and drops it when
        // the statement is reset (new bindings) or the pattern changes per row.
        const char *text = reinterpret_cast<const char *>(value);
        if (const auto *cached = static_cast<const LikePattern *>(sqlite3_get_auxdata(ctx, 0))) {
            sqlite3_result_int(ctx, cached->matchesWhole(text, valueSize));
            return;
        }
        auto compiled = std::make_unique<LikePattern>(reinterpret_cast<const char *>(pattern), patternSize);
        sqlite3_result_int(ctx, compiled->matchesWhole(text, valueSize));
        // Set last: SQLite may free the data within this call.
        sqlite3_set_auxdata(ctx, 0, compiled.release(), deleteCompiled);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    }
}

bool isUtf8Database(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    bool utf8 = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        utf8 = name && std::strcmp(name, "UTF-8") == 0;
    }
    sqlite3_finalize(stmt);
    return utf8;
}

} // namespace

bool registerFastLike(sqlite3 *db)
{
    static const bool kUtf8 = true;
    static const bool kOther = false;
    const bool *utf8 = isUtf8Database(db) ? &kUtf8 : &kOther;
    return sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      const_cast<bool *>(utf8), likeFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace qakb
