#pragma once
// A faster two-argument LIKE for SQLite connections: the matcher. The SQL
// function that puts it on a connection is data/FastLikeSql.h's.
//
// registerFastLike() installs our own SQL function like(pattern, value), the
// function SQLite calls for every `value LIKE pattern` on that connection. Its
// results are exactly those of SQLite's built-in LIKE after
// `PRAGMA case_sensitive_like = ON` (no ESCAPE clause): '%' matches any run of
// characters, '_' exactly one character, every other character itself, letter
// case included; NULL on either side gives NULL; numbers are compared through
// their text form, and invalid UTF-8 is split into characters the way SQLite
// splits it. It is quicker because the pattern is compiled once per statement
// and its literal runs are found with a byte search instead of a character
// by character walk.
//
// Order matters: `PRAGMA case_sensitive_like` registers the built-in like
// functions again and so replaces this one. Run the pragma first, then call
// registerFastLike(). LIKE with an ESCAPE clause still uses the built-in
// three-argument function.
#include <cstddef>
#include <memory>

namespace qakb {

struct LikeProgram;

// The same matcher outside SQLite: `value LIKE pattern` on a connection after
// registerFastLike(), for a pattern and a value that are both TEXT (or BLOB
// where blobs may match), given as the bytes sqlite3_value_blob() and
// sqlite3_value_bytes() return for them. As in SQLite, a text ends at its
// first NUL byte. A pattern is compiled once and may then be matched from
// several threads at once.
class LikePattern
{
public:
    LikePattern(const char *pattern, size_t size);
    ~LikePattern();
    LikePattern(LikePattern &&) noexcept;
    LikePattern &operator=(LikePattern &&) noexcept;

    bool matches(const char *value, size_t size) const;
    // For a value already cut at its first NUL (see textLength()): no byte of
    // [value, value + size) is NUL. `plain`: isPlain() is known to hold for
    // the value, which saves a second look at it when it does not match.
    bool matchesWhole(const char *value, size_t size, bool plain = false) const;

    // The bytes of a value that LIKE looks at: those before the first NUL.
    static size_t textLength(const char *value, size_t size);
    // True when every character of the text is spelled in the one way SQLite
    // reads it (well-formed UTF-8 is): then a byte comparison decides.
    static bool isPlain(const char *value, size_t size);

private:
    std::unique_ptr<LikeProgram> m_program;
};

} // namespace qakb
