#pragma once
// The engine's read-only connections to the database, one per worker, and
// the shared snapshot a search reads through all of them.
//
// Every connection is one of our Database objects opened read-only: it
// compares text with the case-sensitive LIKE of registerFastLike() and, while
// the SQL scan needs it, maps the file into memory, which makes a scan of a
// large table cheap enough to need no extra index. Once the search file
// serves the searches the mapping is given up: its pages would stay resident
// in every connection that read them. Its progress handler stops a running
// statement as soon as the search it serves is stopped.
#include "data/Database.h"
#include "data/search/SearchJob.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace qakb {

class SnapshotGroup
{
public:
    struct Connection
    {
        Database db;
        std::optional<Statement> scan; // the last search statement prepared
        QString scanSql;
        const SearchJob *job = nullptr; // the search under way, looked at by the progress handler

        // The statement for `sql`, prepared once and kept while it is asked for again.
        Statement &prepareScan(const QString &sql);
    };

    // Opens `count` (at least one) read-only connections; throws DataError.
    SnapshotGroup(const QString &file, int count);
    ~SnapshotGroup();
    SnapshotGroup(const SnapshotGroup &) = delete;
    SnapshotGroup &operator=(const SnapshotGroup &) = delete;

    int size() const { return int(m_connections.size()); }
    Connection &at(int i) { return *m_connections[size_t(i)]; }
    Database &first() { return m_connections.front()->db; }
    bool utf8() const { return m_utf8; }
    int likePatternLimit() const { return m_likeLimit; }

    // Starts a read transaction on every connection such that all see the
    // same snapshot. Returns how many connections may take part (1 when a
    // writer kept committing in between), 0 when cancelled.
    int begin(const std::atomic_bool *cancel);
    // Ends the read transactions.
    void end();

    // Maps the file into memory on every connection, or drops the mapping
    // (then a connection reads pages into its own small cache). Only between
    // searches.
    void setMapped(bool mapped);
    bool mapped() const { return m_mapped; }
    // Frees what the connections' page caches hold. Only between searches.
    void releaseMemory();

    // PRAGMA data_version of the first connection: changes whenever another
    // connection commits.
    qint64 dataVersion();
    // A statement's single integer; `fallback` for NULL.
    qint64 single(const QString &sql, qint64 fallback);

    // Hands a job to every connection's progress handler for its lifetime and
    // ends the snapshot when it goes.
    class Scope
    {
    public:
        Scope(SnapshotGroup &group, const SearchJob &job);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SnapshotGroup &m_group;
    };

private:
    std::vector<std::unique_ptr<Connection>> m_connections;
    bool m_utf8 = true;
    bool m_mapped = false;
    int m_likeLimit = 0;
};

// Which statements SQLite answers from an index rather than by walking the
// rowid range, remembered for the statement last asked about.
class PlanCache
{
public:
    // True when SQLite answers the statement from an index: then few rows are
    // read and every chunk pays for the index look-ups again, so fewer chunks
    // are better.
    bool usesIndex(Database &db, const QString &sql);

private:
    QString m_sql;
    bool m_usesIndex = false;
};

} // namespace qakb
