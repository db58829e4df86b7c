#pragma once
// The spelling-insensitive form of a text: the ways Persian text is written
// that a reader sees as the same word are brought to one form, so that a
// search over folded texts with a folded term finds them all.
//
// Character by character, nothing else changes:
//  - deleted: U+064B..U+065F (Arabic diacritics), U+0670 (superscript alef),
//    U+06D6..U+06ED (Quranic annotation marks), U+0640 (tatweel), U+200D,
//    U+200E, U+200F;
//  - U+200C (zero-width non-joiner) becomes a space;
//  - U+064A, U+0649, U+0626 become U+06CC; U+0643 becomes U+06A9; U+0629,
//    U+06C0, U+06D5 become U+0647; U+0622, U+0623, U+0625, U+0671 become
//    U+0627; U+0624 becomes U+0648;
//  - Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits become
//    ASCII digits; ASCII A..Z become a..z.
// Every change maps one character to at most one, and no folded character
// is folded again, so folding twice gives what folding once gives. A folded
// text is never longer than the text, in UTF-16 units and in UTF-8 bytes.
#include "match/FoldUtf8.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace qakb {

// The folded text. Lone surrogates are kept as they are.
QString foldText(const QString &text);

// The folded text; `origin` receives, for every UTF-16 unit of the result,
// the index in `text` of the unit it came from, and one more entry holding
// text.size(). A run [s, e) of the result came from the run
// [origin[s], origin[e - 1] + 1) of `text` (which includes any deleted
// characters between them).
QString foldText(const QString &text, std::vector<int> &origin);

// foldUtf8() and foldChangesUtf8(), the same on UTF-8, are in match/FoldUtf8.h.

} // namespace qakb
