#pragma once
// The SQL function fold(x): the spelling-insensitive form of a text
// (core/search/Fold.h), so that a filter "Fold(Q) Like '%...%'" runs as
// fold("Q") LIKE ? on our connections.
//
// fold(NULL) is NULL, so a folded comparison keeps SQL's three-valued logic.
// Any other value is read as the text LIKE would read (a number through its
// text form) and folded byte for byte with foldUtf8(): bytes that do not form
// a well-formed character, and any NUL byte, are kept as they are. The
// function is deterministic and harmless, so SQLite may call it anywhere.
struct sqlite3;

namespace qakb {

// Returns false when SQLite refused the function.
bool registerFoldFunction(sqlite3 *db);

// The SQL function kafyeh(x): the text with one spelling of kaf and yeh
// (kafYehForm() of core/Text.h), so that a filter "KafYeh(Title) Like
// '%...%'" finds a title whichever of the letters it was stored with.
// kafyeh(NULL) is NULL; bytes that are not one of the letters stay as they
// are. Returns false when SQLite refused the function.
bool registerKafYehFunction(sqlite3 *db);

} // namespace qakb
