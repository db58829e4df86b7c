#pragma once
// A faster two-argument LIKE for SQLite connections.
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
struct sqlite3;

namespace qakb {

// Returns false when SQLite refused the function (the connection keeps its
// built-in LIKE then).
bool registerFastLike(sqlite3 *db);

} // namespace qakb
