#pragma once
// A parallel search over the question table.
//
// run() returns exactly the rowids that
//   SELECT rowid FROM "Main" WHERE <filter> ORDER BY rowid
// returns, in that order, but scans the table on several read-only
// connections at once: the rowid range is cut into chunks, every chunk runs
// the same WHERE restricted to its range, and the chunks' rows are joined in
// range order. All connections read one and the same snapshot of the
// database, so a write committed by another connection during a search is
// either wholly in the result or wholly out of it.
//
// Every connection compares text with the case-sensitive LIKE of
// registerFastLike() and maps the file into memory, which makes a scan of a
// large table cheap enough to need no extra index.
//
// Faster still, the engine keeps a copy of rowid, P, Q and A of every row in
// memory (SearchCache), made by the first search that may load it, and
// evaluates a filter's tree over that copy on all workers (FilterEval). The
// copy is checked before every search (PRAGMA data_version of the engine's
// first connection, which changes whenever any other connection commits,
// and the largest rowid) and made again after any change. A filter the
// evaluator does not handle, or a copy that may not be loaded now, goes
// through the SQL scan; both give the same rows.
//
// The engine sees committed data only: a search made while the program's own
// connection holds an open transaction does not see that transaction's
// changes (the plain statement on that connection would).
#include "FilterParser.h"
#include "SearchCache.h"

#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qakb {

class SearchEngine
{
public:
    // dbFile: the knowledge base's database. Opens `workers` read-only
    // connections (at least one); throws DataError when the file cannot be
    // opened.
    explicit SearchEngine(const QString &dbFile, int workers = QThread::idealThreadCount());
    ~SearchEngine();
    SearchEngine(const SearchEngine &) = delete;
    SearchEngine &operator=(const SearchEngine &) = delete;

    int workers() const { return int(m_workers.size()); }

    // What a search may do with the in-memory copy.
    enum class CacheUse {
        Load,      // use it, making it first when it is missing or out of date
        IfCurrent, // use it only when it is there and up to date (no waiting for a load)
        Never,     // always the SQL scan
    };
    enum class Path { None, Memory, Sql };

    // The rowids the filter selects, in rowid order. Calls from several
    // threads are served one after the other. When *cancel becomes true the
    // search stops early and returns an empty list (a load under way is
    // dropped). A filter the database rejects (a column Main does not have,
    // say) throws DataError.
    QVector<qint64> run(const SqlFilter &filter, const std::atomic_bool *cancel = nullptr,
                        CacheUse cacheUse = CacheUse::Load);
    // The same without waiting: false at once, and *rows untouched, while
    // another thread's search holds the engine.
    bool tryRun(const SqlFilter &filter, QVector<qint64> *rows, CacheUse cacheUse = CacheUse::IfCurrent);

    // How the last search that ran to its end found its rows.
    Path lastPath() const { return m_lastPath; }

    struct CacheInfo
    {
        bool loaded = false;
        qint64 rows = 0;
        qint64 bytes = 0;    // memory held by the copy
        int loads = 0;       // copies made so far
        double lastLoadMs = 0;
    };
    CacheInfo cacheInfo() const;
    // Drops the copy; the next search that may load it makes it again.
    void dropCache();

    // Called with the fraction done (0..1) as chunks finish, possibly from
    // the worker threads and from several at once. It must not call back into
    // the engine. Not to be changed while a search runs.
    void setProgress(std::function<void(double)> callback);

private:
    struct Worker;
    struct Job;
    // Hands a job to every worker and, on leaving the scope, ends the shared
    // snapshot and takes the job back.
    class JobScope
    {
    public:
        JobScope(SearchEngine *engine, Job &job);
        ~JobScope();
        JobScope(const JobScope &) = delete;
        JobScope &operator=(const JobScope &) = delete;

    private:
        SearchEngine *m_engine;
    };

    int beginSnapshot(const std::atomic_bool *cancel);
    void endSnapshot();
    bool usesIndex(const QString &sql);
    // Takes the job's chunks one by one, binds each chunk's rowid range at
    // firstParam and reads it with readChunk (which returns SQLite's last code).
    template<class ReadChunk>
    void runChunks(int worker, Job &job, sqlite3_stmt *stmt, int firstParam, ReadChunk &&readChunk);
    static void keepError(Job &job);
    void scanChunks(int worker, Job &job);
    void loadChunks(int worker, Job &job, std::vector<SearchCache::Part> &parts);
    void threadMain(int worker);
    void runOnWorkers(int active, const std::function<void(int)> &task);
    void report(double done);

    QVector<qint64> runLocked(const SqlFilter &filter, const std::atomic_bool *cancel, CacheUse cacheUse);
    QVector<qint64> runSql(const SqlFilter &filter, const std::atomic_bool *cancel);
    QVector<qint64> runInMemory(const class FilterEval *eval, const std::atomic_bool *cancel);
    bool cacheIsCurrent();
    bool loadCache(const std::atomic_bool *cancel);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::function<void(double)> m_progress;
    std::mutex m_runMutex; // one search at a time
    QString m_planSql;
    bool m_planUsesIndex = false;
    double m_progressBase = 0;  // the part of the search the current step covers
    double m_progressScale = 1;
    std::atomic<Path> m_lastPath{Path::None};
    bool m_utf8 = true;
    int m_likeLimit = 0;

    std::unique_ptr<SearchCache> m_cache;
    qint64 m_cacheVersion = -1; // data_version of the first connection when the copy was made
    qint64 m_cacheMaxRowid = 0;
    int m_cacheLoads = 0;
    double m_cacheLoadMs = 0;
    mutable std::mutex m_infoMutex; // guards m_cache's pointer and the numbers for cacheInfo()

    // Threads for the workers after the first; the first scans on the
    // calling thread.
    std::vector<std::thread> m_threads;
    std::mutex m_poolMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const std::function<void(int)> *m_task = nullptr;
    int m_jobWorkers = 0;
    int m_busy = 0;
    quint64 m_generation = 0;
    bool m_quit = false;
};

} // namespace qakb
