#pragma once
// Puts the matcher of match/FastLike.h on a connection as its like().
struct sqlite3;

namespace qakb {

// Returns false when SQLite refused the function (the connection keeps its
// built-in LIKE then).
bool registerFastLike(sqlite3 *db);

} // namespace qakb
