#pragma once
// The search text and its filter lines in UTF-8, without Qt: what
// SearchFilter.h and SearchLimits.h build on, and what qakb-cli's quick
// search (which loads no Qt) uses on its own. See SearchFilter.h for the
// language.
#include <string>
#include <string_view>
#include <vector>

namespace qakb {

// At most this many operators ("+", "-", "\u00D7") in one search text.
constexpr int kMaxSearchOperators = 200;
// At most this many characters (Unicode code points) in one term.
constexpr int kMaxSearchTermLength = 10000;

namespace searchtext {

enum class Operator { None, And, AndNot, Or };

// The text cut at its operators: terms.size() == operators.size() + 1, and
// operators[i] stands between terms[i] and terms[i + 1].
struct Parts
{
    std::vector<std::string_view> terms;
    std::vector<Operator> operators;
};
Parts split(std::string_view utf8);

// The size of a text as the limits above count it.
struct Size
{
    size_t operators = 0;
    size_t longTerm = 0; // characters of the first term over kMaxSearchTermLength, 0 when none
    bool withinLimits() const { return operators <= size_t(kMaxSearchOperators) && longTerm == 0; }
};
// Characters are code points: `utf8` is well-formed UTF-8.
Size measure(std::string_view utf8);

// The two letters the search replaces before it compares (as
// normalizeLetters() does): U+0649 by U+064A, U+06A9 by U+0643.
std::string normalizeLetters(std::string_view utf8);

// The filter lines for a (normalized or folded) text; `place` 0 questions,
// 1 answers, 2 both; `folded` tests Fold(Q) and Fold(A); `branchIds`
// ("5,7,9") restricts the matches to those subjects when not empty. Empty for
// an empty text or another place.
std::vector<std::string> filterLines(std::string_view text, int place, std::string_view branchIds, bool folded);

} // namespace searchtext
} // namespace qakb
