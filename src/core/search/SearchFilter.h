#pragma once
// Builds the filter text of a search over the question table from the text
// typed in the search box, the place searched and an optional subject branch.
//
// The search text is a sequence of terms joined by one-character operators:
// "+" (And), "-" (And Not) and "\u00D7" (Or). Every other character, blanks
// included, belongs to a term; a term is found anywhere inside a field, with
// "%" and "_" acting as Like wildcards. Precedence is the filter's own:
// Not before And before Or.
#include <QString>
#include <QStringList>

namespace qakb {

enum class SearchPlace { Question = 0, Answer = 1, Both = 2 };

// Exact: the terms as typed (only the letters normalizeLetters() changes).
// Folded: the stored texts and the terms are compared in their folded form
// (Fold.h), with the same operators, places and wildcards.
enum class SearchSpelling { Exact = 0, Folded = 1 };

// True for the three operator characters.
bool isSearchOperator(QChar c);

// The filter lines for a search. Letters are folded with normalizeLetters()
// first; a Folded search folds the text with foldText() instead and tests
// Fold(Q) and Fold(A), the fields' folded texts ("(Fold(Q) Like '%...%')").
// `branchIds` is a comma-separated list of subject ids ("5,7,9"); when it is
// not empty the matches are restricted to those subjects. An empty
// text gives an empty list: there is nothing to search for. A text from a
// user is first checked with checkSearchText() (SearchLimits.h).
QStringList searchFilterLines(const QString &text, SearchPlace place, const QString &branchIds = {},
                              SearchSpelling spelling = SearchSpelling::Exact);

// The lines joined into one filter text, each line ended by CR LF.
QString searchFilterText(const QStringList &lines);

} // namespace qakb
