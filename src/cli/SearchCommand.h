#pragma once
// qakb-cli search: the search window's query from a terminal.
#include <QStringList>

namespace qakb::cli {

// search [--fold] [--place 0|1|2] [--branch SUBID] [--count] TEXT
//
// Prints {"filter": [lines], "count": n, "hits": [{"rowid", "P", "Q2"}, ...]}
// with the hits in result order; --count leaves the hits out. --fold searches
// the spelling-insensitive way (the filter then tests Fold(Q), Fold(A)); a
// term that folds to nothing is refused like a text past the limits. A malformed
// command line is reported on standard error and gives 2; a branch that
// names no subject, or any data error, is thrown (the caller reports it).
int searchCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
