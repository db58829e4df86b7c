#pragma once
// The spelling-insensitive form of a text (see core/search/Fold.h for what
// it does), on UTF-8 and single characters: without Qt, for the search file's
// writer and the command line's quick search alike.
#include <cstddef>

namespace qakb {

// What a character becomes when folded: itself, another character, or
// kFoldDeleted.
constexpr char32_t kFoldDeleted = 0xFFFFFFFF;
char32_t foldCharacter(char32_t c);

// Folds `size` bytes of UTF-8 into `out`, which may be `in` itself (the
// result is never longer); returns the folded size. Bytes that do not form a
// well-formed character are copied unchanged, so folding never drops or
// invents anything around broken text.
std::size_t foldUtf8(const char *in, std::size_t size, char *out);

// True when folding may change the text (it holds a character the fold maps).
bool foldChangesUtf8(const char *in, std::size_t size);

} // namespace qakb
