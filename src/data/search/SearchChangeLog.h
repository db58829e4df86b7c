#pragma once
// What the transactions of one connection changed of what the search file
// holds: the rowids of Main that were inserted, updated or deleted and
// whether Subject changed. Temporary triggers (they live in the connection's
// TEMP schema: the database's own schema is untouched) report every row to
// the log as it changes, whatever statement or command made the change, so
// that no writer of the program can be forgotten.
//
// As the first of the transactions it gathers commits (from inside the
// commit, before the change reaches the files) the log asks a hook whether
// the search file was current then.
//
// A rolled-back savepoint inside a committed transaction may leave rowids in
// the log that did not change in the end: the log is never short of a
// change, it may hold more.
#include <cstdint>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace qakb {

class Database;

struct SearchChanges
{
    std::vector<int64_t> rows; // ascending, each once
    bool subjects = false;
    // Commits gathered; what the hook said as the first one was made
    // (false without a hook).
    int transactions = 0;
    bool wasCurrent = false;
};

class SearchChangeLog
{
public:
    // Installs the triggers on the connection (open, outside a transaction,
    // with tables Main and Subject). Throws DataError.
    explicit SearchChangeLog(Database &db);
    ~SearchChangeLog();
    SearchChangeLog(const SearchChangeLog &) = delete;
    SearchChangeLog &operator=(const SearchChangeLog &) = delete;

    // Asked as the first transaction after a take() commits, before its
    // change reaches the files: was the search file current? It may read
    // the database's files but must not use the connection, nor open and
    // close the database's files (that would give up the connection's locks).
    void setBeforeFirstCommit(std::function<bool()> wasCurrent) { m_wasCurrent = std::move(wasCurrent); }

    // The changes of the transactions committed since the last take().
    SearchChanges take();

    // To be called as a transaction ends in a commit (before it reaches the
    // files), or in a rollback.
    void committing();
    void rolledBack();

private:
    static void note(sqlite3_context *context, int argc, sqlite3_value **argv);

    Database &m_db;
    std::function<bool()> m_wasCurrent;
    std::vector<int64_t> m_rows; // of the transaction in progress
    bool m_subjects = false;
    SearchChanges m_done;        // of the committed ones
};

} // namespace qakb
