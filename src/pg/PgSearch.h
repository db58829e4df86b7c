#pragma once
// A search condition (match/SearchEval.h) answered by a PostgreSQL server:
// the condition becomes one parameterised statement over Main, every text
// and number of it a bound value, and the server returns the rowids of the
// rows for which it is true, in rowid order: the rows SQLite selects for the
// same condition on the same base.
//
// What keeps the two the same:
//  - LIKE: ours is case-sensitive with % and _ as its only wildcards. The
//    server's LIKE on the C-collated columns is too, but takes a backslash
//    as an escape, so every backslash of a pattern is doubled; a pattern
//    longer than SQLite's limit is refused with SQLite's message.
//  - Fold(Q), Fold(A): the server's qakb_fold(), which the schema makes from
//    foldCharacter() as a translate() map. When the server's function is
//    missing or maps differently from this program, the map is sent with the
//    statement instead (translate(q, $from, $to)).
//  - P is bigint on the server, an INTEGER column in the file: a text
//    compared with it is read as a number where SQLite's numeric affinity
//    would read it so (integers exactly, other numbers as their double), and
//    is otherwise above every number, as SQLite orders values. Q and A are
//    texts compared by code point; a number compared with them is its
//    decimal text (TEXT affinity).
//  - NULL: And, Or and Not are the server's own, which follow the same
//    three-valued logic; x In () is false even for a NULL x.
//
// A value of another kind (Value::Other) cannot be written for the server:
// serverAnswers() says whether a condition has none.
#include "data/Backend.h"
#include "match/SearchEval.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace qakb::pg {

// SQLite's default limit on a LIKE pattern, in bytes.
constexpr int kLikePatternLimit = 50000;

// The name of the server's fold function and the translate() map it is made
// of: from[i] becomes to[i], characters of from past the end of to are
// deleted (foldCharacter() over every character it changes).
inline const char *const kFoldFunction = "qakb_fold";
struct FoldMap
{
    QString from;
    QString to;
};
const FoldMap &foldMap();

// True when every leaf of the condition has values the server can be given.
bool serverAnswers(const SearchCond *cond);

// How the statement folds a column.
enum class ServerFold { Function, Inline };

// The statement and its parameters (text form, null for NULL).
struct ServerQuery
{
    QByteArray sql;
    std::vector<std::optional<QByteArray>> params;
};

// The statement for a condition (null: every row) limited to the rows whose
// P is one of `subjects` when given. Throws DataError for a condition the
// server cannot be given (serverAnswers()) or a pattern past the limit.
ServerQuery searchQuery(const SearchCond *cond, const std::vector<int64_t> *subjects,
                        ServerFold fold = ServerFold::Function);

// How the fold is written for this server: Function when its qakb_fold()
// maps every character as foldCharacter() does.
ServerFold serverFold(BackendConnection &connection);

// The subject and every subject below it in pre-order, as the program's
// subject hierarchy walks the server's Subject table; empty when no subject
// has the id.
std::vector<int64_t> serverBranchIds(BackendConnection &connection, int64_t subject);

// The rowids of Main's rows for which the condition is true, in rowid order,
// within the branch of `branch` when given (a subject and everything below
// it; no rows when there is no such subject). Nothing when *cancel became
// true while the server worked (the statement is cancelled on the server).
// The connection must be a PostgreSQL one (pg::Connection). Throws DataError.
std::optional<std::vector<int64_t>> searchOnServer(BackendConnection &connection, const SearchCond *cond,
                                                   std::optional<int64_t> branch = std::nullopt,
                                                   const std::atomic_bool *cancel = nullptr);

// Whether trigram indexes can serve a condition: the Likes that must hold
// for a row (one operand of an And, every operand of an Or) have a run of at
// least three characters without a wildcard (pg_trgm finds nothing shorter
// in its index). Where they cannot, a
// parallel sequential scan is the way.
struct SearchPlan
{
    bool useIndexes = false;
};
SearchPlan searchPlan(const SearchCond *cond);

// Runs a prepared query; used by searchOnServer() and by the benchmark.
std::optional<std::vector<int64_t>> runSearchQuery(BackendConnection &connection, const ServerQuery &query,
                                                   const std::atomic_bool *cancel = nullptr);

} // namespace qakb::pg
