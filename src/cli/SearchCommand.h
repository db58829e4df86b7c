#pragma once
// qakb-cli search: the search window's query from a terminal.
#include "core/search/SearchFilter.h"

#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>
#include <string>
#include <vector>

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

// The same command on another source of the texts (a server): its command
// line read and checked as searchCommand() checks it, and its output.
struct SearchRequest
{
    QString text;
    SearchPlace place = SearchPlace::Question;
    qint64 branch = 0; // 0: all subjects
    bool countOnly = false;
    SearchSpelling spelling = SearchSpelling::Exact;
};
// Nothing when the command line is refused: the reason is on standard error
// and *status holds the exit status.
std::optional<SearchRequest> readSearchRequest(const QStringList &args, int *status);
// The JSON searchCommand() prints for the filter's lines and the hits
// (P and Q2 per hit; left out with --count).
struct SearchHitFields
{
    QVariant p;
    QVariant q2;
};
std::string searchOutput(const QStringList &lines, const QVector<qint64> &rows,
                         const std::vector<SearchHitFields> *fields);

} // namespace qakb::cli
