#include "SearchEngine.h"

#include "Database.h"
#include "FastLike.h"
#include "FilterEval.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>

namespace qakb {

namespace {

// Chunks per worker: enough that a fast worker takes over the work of a slow
// one and that progress and cancelling come in small steps.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunks = 16;
// A writer that commits between the workers' starts makes them read different
// snapshots; after this many tries the search runs on one connection.
constexpr int kSnapshotTries = 20;
// Virtual machine steps between two looks at the cancel flag.
constexpr int kStepsPerCheck = 4096;
// Text bytes below which a part of a search is not worth waking another
// worker for.
constexpr quint64 kMinWorkPerUnit = 256 * 1024;
// The share of the progress bar a load of the in-memory copy takes.
constexpr double kLoadShare = 0.8;

// SQLite counts every allocation of the process under one global mutex unless
// told otherwise before it starts. A scan allocates for many rows (a text
// that spills onto overflow pages is copied together), so with the count on
// the workers mostly wait for each other. The count only feeds
// sqlite3_memory_used() and the soft heap limit, which this program does not
// use. Done while static objects are built, before any connection exists;
// SQLite refuses it harmlessly once it has started.
const bool kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    throw DataError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw DataError(message);
    }
}

// The single integer a statement returns; `fallback` when it returns NULL.
qint64 single(sqlite3 *db, const char *sql, qint64 fallback)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("search"));
    const int rc = sqlite3_step(stmt);
    const qint64 value =
        rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL ? sqlite3_column_int64(stmt, 0) : fallback;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db, QStringLiteral("search"));
    return value;
}

qint64 dataVersion(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("data version"));
    const int rc = sqlite3_step(stmt);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        fail(db, QStringLiteral("data version"));
    return version;
}

void bindValue(sqlite3 *db, sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (bindVariant(stmt, index, v) != SQLITE_OK)
        fail(db, QStringLiteral("bind"));
}

} // namespace

// One read-only connection and the statement it last prepared.
struct SearchEngine::Worker
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    QString stmtSql;
    sqlite3_stmt *loadStmt = nullptr; // reads a rowid range into the in-memory copy
    Job *job = nullptr; // the search under way, looked at by the progress handler

    ~Worker()
    {
        sqlite3_finalize(stmt);
        sqlite3_finalize(loadStmt);
        sqlite3_close_v2(db);
    }

    static int interrupt(void *self);

    sqlite3_stmt *prepare(const QString &sql)
    {
        if (stmt && stmtSql == sql)
            return stmt;
        sqlite3_finalize(stmt);
        stmt = nullptr;
        stmtSql.clear();
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK)
            fail(db, QStringLiteral("search"));
        stmtSql = sql;
        return stmt;
    }
};

// One search: the statement, the chunks of the rowid range and their rows.
//
// Chunks are dealt out in contiguous runs, one run per worker, so that a
// connection keeps reading the same part of the file from one search to the
// next and finds its pages already mapped; a worker that has finished its
// run takes chunks from the others' runs.
struct SearchEngine::Job
{
    struct Share
    {
        std::atomic_int next{0};
        int end = 0;
    };

    QString sql;
    QVariantList params;
    std::vector<std::pair<qint64, qint64>> ranges; // rowids first..last of each chunk
    std::vector<std::vector<qint64>> rows;         // per chunk
    std::unique_ptr<Share[]> shares;
    int shareCount = 0;
    std::atomic_int done{0};
    std::atomic_bool stop{false}; // failed: every worker stops
    const std::atomic_bool *cancel = nullptr;
    std::mutex errorMutex;
    std::exception_ptr error;

    int chunks() const { return int(ranges.size()); }
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    bool stopping() const { return stop.load(std::memory_order_relaxed) || cancelled(); }

    void deal(int workers)
    {
        shareCount = workers;
        shares.reset(new Share[size_t(workers)]);
        for (int w = 0; w < workers; ++w) {
            shares[w].next = chunks() * w / workers;
            shares[w].end = chunks() * (w + 1) / workers;
        }
    }

    // The next chunk for a worker, -1 when none is left.
    int take(int worker)
    {
        for (int k = 0; k < shareCount; ++k) {
            Share &share = shares[(worker + k) % shareCount];
            if (share.next.load(std::memory_order_relaxed) >= share.end)
                continue;
            const int chunk = share.next.fetch_add(1);
            if (chunk < share.end)
                return chunk;
        }
        return -1;
    }
};

int SearchEngine::Worker::interrupt(void *self)
{
    const Job *job = static_cast<Worker *>(self)->job;
    return job && job->stopping() ? 1 : 0;
}

SearchEngine::SearchEngine(const QString &dbFile, int workers)
{
    const QByteArray file = dbFile.toUtf8();
    for (int i = 0; i < std::max(1, workers); ++i) {
        auto worker = std::make_unique<Worker>();
        const int rc = sqlite3_open_v2(file.constData(), &worker->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            const QString message =
                worker->db ? QString::fromUtf8(sqlite3_errmsg(worker->db)) : QStringLiteral("out of memory");
            throw DataError(QStringLiteral("Cannot open %1 for searching: %2").arg(dbFile, message));
        }
        sqlite3_busy_timeout(worker->db, 5000);
        // The pragma puts back the built-in LIKE, so our own comes after it.
        exec(worker->db, "PRAGMA case_sensitive_like = ON");
        registerFastLike(worker->db);
        // Pages are read straight from the mapped file, not copied into a
        // cache of each connection. SQLite caps the size at what it was built with.
        exec(worker->db, "PRAGMA mmap_size = 2147418112");
        sqlite3_progress_handler(worker->db, kStepsPerCheck, &Worker::interrupt, worker.get());
        m_workers.push_back(std::move(worker));
    }
    sqlite3 *first = m_workers.front()->db;
    m_likeLimit = sqlite3_limit(first, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(first, "PRAGMA encoding", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            m_utf8 = name && std::strcmp(name, "UTF-8") == 0;
        }
        sqlite3_finalize(stmt);
    }
    for (int i = 1; i < int(m_workers.size()); ++i)
        m_threads.emplace_back([this, i] { threadMain(i); });
}

SearchEngine::JobScope::JobScope(SearchEngine *engine, Job &job) : m_engine(engine)
{
    for (const auto &worker : m_engine->m_workers)
        worker->job = &job;
}

SearchEngine::JobScope::~JobScope()
{
    m_engine->endSnapshot();
    for (const auto &worker : m_engine->m_workers)
        worker->job = nullptr;
}

SearchEngine::~SearchEngine()
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void SearchEngine::setProgress(std::function<void(double)> callback)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_progress = std::move(callback);
}

void SearchEngine::report(double done)
{
    if (m_progress)
        m_progress(m_progressBase + m_progressScale * done);
}

SearchEngine::CacheInfo SearchEngine::cacheInfo() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    CacheInfo info;
    info.loaded = m_cache != nullptr;
    info.rows = m_cache ? qint64(m_cache->rows()) : 0;
    info.bytes = m_cache ? qint64(m_cache->memoryBytes()) : 0;
    info.loads = m_cacheLoads;
    info.lastLoadMs = m_cacheLoadMs;
    return info;
}

void SearchEngine::dropCache()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_cache.reset();
}

// Runs task(0) on this thread and task(1) .. task(active - 1) on the pool
// threads, and waits for all of them.
void SearchEngine::runOnWorkers(int active, const std::function<void(int)> &task)
{
    {
        std::lock_guard<std::mutex> poolLock(m_poolMutex);
        m_task = &task;
        m_jobWorkers = active;
        m_busy = active - 1;
        ++m_generation;
    }
    if (active > 1)
        m_wake.notify_all();
    task(0);
    std::unique_lock<std::mutex> poolLock(m_poolMutex);
    m_idle.wait(poolLock, [&] { return m_busy == 0; });
    m_task = nullptr;
}

// A pool thread: scans with its worker's connection whenever a search that
// it takes part in starts.
void SearchEngine::threadMain(int index)
{
    quint64 seen = 0;
    std::unique_lock<std::mutex> lock(m_poolMutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
        if (m_quit)
            return;
        seen = m_generation;
        if (index >= m_jobWorkers)
            continue;
        const std::function<void(int)> *task = m_task;
        lock.unlock();
        (*task)(index);
        lock.lock();
        if (--m_busy == 0)
            m_idle.notify_all();
    }
}

// Starts a read transaction on every worker such that all see the same
// snapshot: the first worker's data version does not change between a look
// before the others start and its own start, so no write was committed in
// between. Returns the number of workers that may take part.
int SearchEngine::beginSnapshot(const std::atomic_bool *cancel)
{
    sqlite3 *first = m_workers.front()->db;
    for (int attempt = 0; attempt < kSnapshotTries; ++attempt) {
        const qint64 before = dataVersion(first);
        for (size_t i = 1; i < m_workers.size(); ++i) {
            exec(m_workers[i]->db, "BEGIN");
            dataVersion(m_workers[i]->db); // reads, and so fixes the snapshot
        }
        exec(first, "BEGIN");
        if (dataVersion(first) == before)
            return int(m_workers.size());
        endSnapshot();
        if (cancel && cancel->load())
            return 0;
        std::this_thread::yield();
    }
    exec(first, "BEGIN");
    dataVersion(first);
    return 1;
}

void SearchEngine::endSnapshot()
{
    for (const auto &worker : m_workers) {
        if (!sqlite3_get_autocommit(worker->db))
            sqlite3_exec(worker->db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

// True when SQLite answers the statement from an index rather than by walking
// the rowid range: then few rows are read and every chunk pays for the index
// look-ups again, so fewer chunks are better.
bool SearchEngine::usesIndex(const QString &sql)
{
    if (sql == m_planSql)
        return m_planUsesIndex;
    sqlite3 *db = m_workers.front()->db;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = QByteArrayLiteral("EXPLAIN QUERY PLAN ") + sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("search"));
    bool rowidRange = false;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char *detail = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3));
        rowidRange = rowidRange || (detail && std::strstr(detail, "INTEGER PRIMARY KEY"));
    }
    sqlite3_finalize(stmt);
    m_planSql = sql;
    m_planUsesIndex = !rowidRange;
    return m_planUsesIndex;
}

template<class ReadChunk>
void SearchEngine::runChunks(int index, Job &job, sqlite3_stmt *stmt, int firstParam, ReadChunk &&readChunk)
{
    Worker &worker = *m_workers[size_t(index)];
    for (;;) {
        if (job.stopping())
            return;
        const int chunk = job.take(index);
        if (chunk < 0)
            return;
        sqlite3_bind_int64(stmt, firstParam, job.ranges[size_t(chunk)].first);
        sqlite3_bind_int64(stmt, firstParam + 1, job.ranges[size_t(chunk)].second);
        const int rc = readChunk(chunk);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            if (job.stopping())
                return;
            if (rc == SQLITE_NOMEM)
                throw std::bad_alloc();
            fail(worker.db, QStringLiteral("search"));
        }
        const int done = job.done.fetch_add(1) + 1;
        report(double(done) / job.chunks());
    }
}

void SearchEngine::keepError(Job &job)
{
    std::lock_guard<std::mutex> lock(job.errorMutex);
    if (!job.error)
        job.error = std::current_exception();
    job.stop = true;
}

void SearchEngine::scanChunks(int index, Job &job)
{
    Worker &worker = *m_workers[size_t(index)];
    try {
        sqlite3_stmt *stmt = worker.prepare(job.sql);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (int i = 0; i < job.params.size(); ++i)
            bindValue(worker.db, stmt, i + 1, job.params.at(i));
        runChunks(index, job, stmt, int(job.params.size()) + 1, [&](int chunk) {
            std::vector<qint64> &rows = job.rows[size_t(chunk)];
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                rows.push_back(sqlite3_column_int64(stmt, 0));
            return rc;
        });
    } catch (...) {
        keepError(job);
    }
}

// Reads the rowid ranges of the job's chunks into parts of the copy.
void SearchEngine::loadChunks(int index, Job &job, std::vector<SearchCache::Part> &parts)
{
    Worker &worker = *m_workers[size_t(index)];
    try {
        if (!worker.loadStmt
            && sqlite3_prepare_v3(worker.db,
                                  "SELECT rowid, P, Q, A FROM \"Main\" WHERE rowid BETWEEN ? AND ? ORDER BY rowid",
                                  -1, SQLITE_PREPARE_PERSISTENT, &worker.loadStmt, nullptr)
                != SQLITE_OK)
            fail(worker.db, QStringLiteral("search"));
        sqlite3_stmt *stmt = worker.loadStmt;
        runChunks(index, job, stmt, 1, [&](int chunk) { return parts[size_t(chunk)].read(stmt, m_utf8); });
    } catch (...) {
        keepError(job);
    }
}

// True when the copy holds what the table holds now: no other connection has
// committed since it was made (our connections only read).
bool SearchEngine::cacheIsCurrent()
{
    if (!m_cache)
        return false;
    sqlite3 *first = m_workers.front()->db;
    return dataVersion(first) == m_cacheVersion
        && single(first, "SELECT max(rowid) FROM \"Main\"", 0) == m_cacheMaxRowid;
}

// Makes the copy from one snapshot on all workers. False when cancelled.
bool SearchEngine::loadCache(const std::atomic_bool *cancel)
{
    const auto started = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> info(m_infoMutex);
        m_cache.reset(); // never two copies at once
    }
    Job job;
    job.cancel = cancel;
    JobScope scope(this, job);

    int active = beginSnapshot(cancel);
    if (active == 0)
        return false;
    sqlite3 *first = m_workers.front()->db;
    const qint64 version = dataVersion(first);
    const qint64 low = single(first, "SELECT min(rowid) FROM \"Main\"", 0);
    const qint64 high = single(first, "SELECT max(rowid) FROM \"Main\"", -1);
    if (high >= low) {
        const __int128 span = __int128(high) - low + 1;
        const int chunks = int(std::min<__int128>(span, std::max(kMinChunks, kChunksPerWorker * active)));
        for (int i = 0; i < chunks; ++i)
            job.ranges.emplace_back(qint64(low + span * i / chunks), qint64(low + span * (i + 1) / chunks - 1));
    }
    std::vector<SearchCache::Part> parts(job.ranges.size());
    active = std::max(1, std::min(active, job.chunks()));
    job.deal(active);
    m_progressBase = 0;
    m_progressScale = kLoadShare;
    report(0.0);
    if (job.chunks() > 0)
        runOnWorkers(active, [&](int worker) { loadChunks(worker, job, parts); });
    if (job.cancelled())
        return false;
    if (job.error)
        std::rethrow_exception(job.error);

    auto cache = std::make_unique<SearchCache>(std::move(parts));
    for (const SearchCache::Column column : {SearchCache::Q, SearchCache::A}) {
        const char *type = nullptr;
        const char *collation = nullptr;
        if (sqlite3_table_column_metadata(first, "main", "Main", column == SearchCache::Q ? "Q" : "A", &type,
                                          &collation, nullptr, nullptr, nullptr)
            == SQLITE_OK) {
            // SQLite's affinity rules: INT first, then CHAR, CLOB or TEXT.
            const QByteArray declared = QByteArray(type ? type : "").toUpper();
            const bool text = !declared.contains("INT")
                && (declared.contains("CHAR") || declared.contains("CLOB") || declared.contains("TEXT"));
            cache->setDeclared(column, text, collation && qstricmp(collation, "BINARY") == 0);
        }
    }
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_cache = std::move(cache);
    m_cacheVersion = version;
    m_cacheMaxRowid = high >= low ? high : 0;
    ++m_cacheLoads;
    m_cacheLoadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return true;
}

// The filter over the copy, on all workers; eval null selects every row.
QVector<qint64> SearchEngine::runInMemory(const FilterEval *eval, const std::atomic_bool *cancel)
{
    const SearchCache &cache = *m_cache;
    report(0.0);
    // A condition bound to a few P values reads those rows only.
    std::vector<quint32> candidates;
    const bool bounded = eval && eval->candidateRows(candidates);
    const size_t rows = bounded ? candidates.size() : cache.rows();
    if (rows == 0) {
        report(1.0);
        return {};
    }
    // Parts of about equal work, several per worker so that a fast worker
    // helps a slow one; a few candidate rows are not worth waking the pool.
    // The work before each candidate, when there are candidates.
    std::vector<quint64> candidateWork;
    if (bounded) {
        candidateWork.reserve(rows + 1);
        candidateWork.push_back(0);
        for (quint32 row : candidates)
            candidateWork.push_back(candidateWork.back() + cache.workBefore(row + 1) - cache.workBefore(row));
    }
    const quint64 total = bounded ? candidateWork.back() : cache.workBefore(cache.rows());
    const int wanted = workers() == 1 ? kChunksPerWorker : std::max(kMinChunks, kChunksPerWorker * workers());
    const int units = int(std::max<quint64>(1, std::min({quint64(rows), quint64(wanted), total / kMinWorkPerUnit})));
    std::vector<size_t> bounds(size_t(units) + 1, rows);
    bounds[0] = 0;
    for (int u = 1; u < units; ++u) {
        const quint64 work = total * quint64(u) / quint64(units);
        const size_t at = bounded
            ? size_t(std::lower_bound(candidateWork.begin(), candidateWork.end(), work) - candidateWork.begin())
            : cache.rowAtWork(work);
        bounds[size_t(u)] = std::max(bounds[size_t(u) - 1], std::min(rows, at));
    }
    std::vector<std::vector<qint64>> found(static_cast<size_t>(units));
    std::atomic_int next{0};
    std::atomic_int done{0};
    std::atomic_bool stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto task = [&](int) {
        try {
            for (;;) {
                if (stop.load(std::memory_order_relaxed) || cancelled())
                    return;
                const int u = next.fetch_add(1);
                if (u >= units)
                    return;
                const size_t begin = bounds[size_t(u)];
                const size_t end = bounds[size_t(u) + 1];
                if (bounded)
                    eval->selectRows(candidates.data() + begin, end - begin, found[size_t(u)]);
                else if (eval)
                    eval->select(begin, end, found[size_t(u)]);
                else
                    found[size_t(u)].assign(cache.rowids().begin() + qptrdiff(begin), cache.rowids().begin() + qptrdiff(end));
                report(double(done.fetch_add(1) + 1) / units);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error)
                error = std::current_exception();
            stop = true;
        }
    };
    runOnWorkers(std::min(workers(), units), task);
    if (cancelled())
        return {};
    if (error)
        std::rethrow_exception(error);
    size_t count = 0;
    for (const auto &part : found)
        count += part.size();
    QVector<qint64> result;
    result.reserve(qsizetype(count));
    for (const auto &part : found)
        result.append(QVector<qint64>(part.begin(), part.end()));
    return result;
}

QVector<qint64> SearchEngine::run(const SqlFilter &filter, const std::atomic_bool *cancel, CacheUse cacheUse)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return runLocked(filter, cancel, cacheUse);
}

bool SearchEngine::tryRun(const SqlFilter &filter, QVector<qint64> *rows, CacheUse cacheUse)
{
    std::unique_lock<std::mutex> lock(m_runMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    *rows = runLocked(filter, nullptr, cacheUse);
    return true;
}

QVector<qint64> SearchEngine::runLocked(const SqlFilter &filter, const std::atomic_bool *cancel, CacheUse cacheUse)
{
    m_lastPath = Path::None;
    m_progressBase = 0;
    m_progressScale = 1;
    const bool evaluable = filter.isEmpty() || (filter.tree && FilterEval::supports(*filter.tree, m_likeLimit));
    if (cacheUse != CacheUse::Never && evaluable) {
        bool current = cacheIsCurrent();
        bool loaded = false;
        if (!current && cacheUse == CacheUse::Load) {
            if (!loadCache(cancel))
                return {};
            current = loaded = true;
        }
        if (current) {
            std::unique_ptr<FilterEval> eval;
            if (!filter.isEmpty())
                eval = FilterEval::compile(*filter.tree, *m_cache, m_likeLimit);
            m_progressBase = loaded ? kLoadShare : 0;
            m_progressScale = 1 - m_progressBase;
            if (filter.isEmpty() || eval) {
                QVector<qint64> rows = runInMemory(eval.get(), cancel);
                if (!(cancel && cancel->load()))
                    m_lastPath = Path::Memory;
                return rows;
            }
        }
    }
    QVector<qint64> rows = runSql(filter, cancel);
    if (!(cancel && cancel->load()))
        m_lastPath = Path::Sql;
    return rows;
}

QVector<qint64> SearchEngine::runSql(const SqlFilter &filter, const std::atomic_bool *cancel)
{
    Job job;
    job.cancel = cancel;
    job.params = filter.params;
    job.sql = filter.isEmpty()
        ? QStringLiteral("SELECT rowid FROM \"Main\" WHERE rowid BETWEEN ? AND ? ORDER BY rowid")
        : QStringLiteral("SELECT rowid FROM \"Main\" WHERE (%1) AND rowid BETWEEN ? AND ? ORDER BY rowid")
              .arg(filter.where);

    // The workers' progress handlers stop a statement as soon as the search
    // is cancelled or another worker failed.
    JobScope scope(this, job);

    int active = beginSnapshot(cancel);
    if (active == 0)
        return {};

    sqlite3 *first = m_workers.front()->db;
    qint64 low = 0;
    qint64 high = -1;
    {
        sqlite3_stmt *stmt = nullptr;
        // Two sub-queries: SQLite finds a lone min() or max() with one seek
        // but walks the whole table for both in one select.
        if (sqlite3_prepare_v2(first, "SELECT (SELECT min(rowid) FROM \"Main\"), (SELECT max(rowid) FROM \"Main\")",
                               -1, &stmt, nullptr)
            != SQLITE_OK)
            fail(first, QStringLiteral("search"));
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
            low = sqlite3_column_int64(stmt, 0);
            high = sqlite3_column_int64(stmt, 1);
        }
        sqlite3_finalize(stmt);
    }
    if (high < low)
        return {};

    // Equal spans of rowids.
    const __int128 span = __int128(high) - low + 1;
    const int wanted = usesIndex(job.sql) ? active : std::max(kMinChunks, kChunksPerWorker * active);
    const int chunks = int(std::min<__int128>(span, wanted));
    for (int i = 0; i < chunks; ++i)
        job.ranges.emplace_back(qint64(low + span * i / chunks), qint64(low + span * (i + 1) / chunks - 1));
    job.rows.resize(size_t(chunks));
    active = std::min(active, chunks);
    job.deal(active);
    report(0.0);
    runOnWorkers(active, [&](int worker) { scanChunks(worker, job); });

    if (job.cancelled())
        return {};
    if (job.error)
        std::rethrow_exception(job.error);

    size_t total = 0;
    for (const auto &rows : job.rows)
        total += rows.size();
    QVector<qint64> result;
    result.reserve(qsizetype(total));
    for (const auto &rows : job.rows)
        std::copy(rows.begin(), rows.end(), std::back_inserter(result));
    return result;
}

} // namespace qakb
