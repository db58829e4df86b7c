#pragma once
// The size a search text may have. A text past these limits is refused
// before any filter is built or any row is read, with a message that names
// the limit; the search window and the command line both ask here.
//
// The limits keep well inside what the database accepts: a chain of terms
// joined by operators becomes a chain of conditions as deep as it is long
// (SQLite refuses trees deeper than 1000, which a text reaches at about 995
// operators), and a term becomes a Like pattern of its UTF-8 bytes plus two
// (SQLite refuses patterns over 50,000 bytes; 10,000 characters are at most
// 40,002 bytes).
#include "core/search/SearchFilter.h"
#include "match/SearchText.h"

#include <QString>

namespace qakb {


struct SearchTextCheck
{
    enum class Problem { None, TooManyOperators, TermTooLong, TermFoldsToNothing };
    Problem problem = Problem::None;
    // The number of operators in the text, the length of the first term
    // that is too long, or the index of the first term (from 0) that folds to
    // nothing.
    qsizetype found = 0;
    // The limit that was passed.
    int limit = 0;

    bool ok() const { return problem == Problem::None; }
};

// Checks the text as typed (folding never makes it longer). A folded search
// also refuses a term that is not empty but folds to nothing (only
// diacritics or tatweels, say): it would find every row.
SearchTextCheck checkSearchText(const QString &text, SearchSpelling spelling = SearchSpelling::Exact);

// The refusal in English, for the command line; empty when the check passed.
QString searchTextRefusal(const SearchTextCheck &check);

} // namespace qakb
