#pragma once
// From the parsed filter to the search core's condition.
#include "core/FilterParser.h"
#include "match/SearchEval.h"

#include <optional>

namespace qakb {

// The parsed filter as the search core's condition (SearchEval.h), leaf by
// leaf: columns P, Q and A, Fold(Q) and Fold(A) in a Like, literals as the
// database receives them (Statement::bind: a null QString is NULL, integers
// as integers, texts as texts, anything else as a value the core does not
// handle). Nothing when the tree holds what the core never answers (another
// column, KafYeh()): the filter then runs as SQL. What the file at hand can
// answer SearchEval::compile() decides.
std::optional<SearchCond> toSearchCond(const FilterNode &tree);

} // namespace qakb
