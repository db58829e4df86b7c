#include "data/search/SnapshotGroup.h"

#include <sqlite3.h>

#include <thread>

namespace qakb {

namespace {

// A writer that commits between the connections' starts makes them read
// different snapshots; after this many tries the search runs on one connection.
constexpr int kSnapshotTries = 20;
// Virtual machine steps between two looks at the stop flags.
constexpr int kStepsPerCheck = 4096;

int interrupt(void *connection)
{
    const SearchJob *job = static_cast<SnapshotGroup::Connection *>(connection)->job;
    return job && job->stopping() ? 1 : 0;
}

} // namespace

Statement &SnapshotGroup::Connection::prepareScan(const QString &sql)
{
    if (!scan || scanSql != sql) {
        scan.reset();
        scanSql.clear();
        scan.emplace(db.prepare(sql));
        scanSql = sql;
    }
    return *scan;
}

SnapshotGroup::SnapshotGroup(const QString &file, int count)
{
    for (int i = 0; i < std::max(1, count); ++i) {
        auto connection = std::make_unique<Connection>();
        try {
            connection->db.open(file, Database::Mode::ReadOnly);
        } catch (const DataError &e) {
            throw DataError(QStringLiteral("Cannot open %1 for searching: %2").arg(file, e.message()), e.code());
        }
        sqlite3_progress_handler(connection->db.handle(), kStepsPerCheck, &interrupt, connection.get());
        m_connections.push_back(std::move(connection));
    }
    setMapped(true);
    sqlite3 *db = first().handle();
    m_likeLimit = sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    Statement encoding = first().prepare(QStringLiteral("PRAGMA encoding"));
    m_utf8 = encoding.step() && encoding.text(0) == QLatin1String("UTF-8");
}

SnapshotGroup::~SnapshotGroup() = default;

qint64 SnapshotGroup::dataVersion()
{
    Statement st = first().cached(QStringLiteral("PRAGMA data_version"));
    if (!st.step())
        throw DataError(QStringLiteral("data version: no result"));
    return st.int64(0);
}

qint64 SnapshotGroup::single(const QString &sql, qint64 fallback)
{
    Statement st = first().cached(sql);
    return st.step() && !st.isNull(0) ? st.int64(0) : fallback;
}

int SnapshotGroup::begin(const std::atomic_bool *cancel)
{
    Database &head = first();
    for (int attempt = 0; attempt < kSnapshotTries; ++attempt) {
        const qint64 before = dataVersion();
        for (size_t i = 1; i < m_connections.size(); ++i) {
            Database &db = m_connections[i]->db;
            db.exec(QStringLiteral("BEGIN"));
            // Reads, and so fixes the snapshot.
            Statement version = db.cached(QStringLiteral("PRAGMA data_version"));
            version.step();
        }
        head.exec(QStringLiteral("BEGIN"));
        if (dataVersion() == before)
            return size();
        end();
        if (cancel && cancel->load())
            return 0;
        std::this_thread::yield();
    }
    head.exec(QStringLiteral("BEGIN"));
    dataVersion();
    return 1;
}

void SnapshotGroup::end()
{
    for (const auto &connection : m_connections) {
        sqlite3 *db = connection->db.handle();
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void SnapshotGroup::setMapped(bool mapped)
{
    if (mapped == m_mapped)
        return;
    // Mapped, pages are read straight from the file, not copied into a cache
    // of each connection; SQLite caps the size at what it was built with.
    // Unmapped, SQLite unmaps the file at once.
    const QString pragma = mapped ? QStringLiteral("PRAGMA mmap_size = 2147418112") : QStringLiteral("PRAGMA mmap_size = 0");
    for (const auto &connection : m_connections)
        connection->db.exec(pragma);
    m_mapped = mapped;
}

void SnapshotGroup::releaseMemory()
{
    for (const auto &connection : m_connections)
        sqlite3_db_release_memory(connection->db.handle());
}

SnapshotGroup::Scope::Scope(SnapshotGroup &group, const SearchJob &job) : m_group(group)
{
    for (const auto &connection : m_group.m_connections)
        connection->job = &job;
}

SnapshotGroup::Scope::~Scope()
{
    m_group.end();
    for (const auto &connection : m_group.m_connections)
        connection->job = nullptr;
}

bool PlanCache::usesIndex(Database &db, const QString &sql)
{
    if (sql == m_sql)
        return m_usesIndex;
    Statement plan = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    bool rowidRange = false;
    while (plan.step())
        rowidRange = rowidRange || plan.text(3).contains(QLatin1String("INTEGER PRIMARY KEY"));
    m_sql = sql;
    m_usesIndex = !rowidRange;
    return m_usesIndex;
}

} // namespace qakb
