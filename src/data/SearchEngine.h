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
// The parts: the connections and their shared snapshot (SnapshotGroup), the
// threads (SearchPool), the in-memory copy (MemoryCopy), the memory of the
// last plan (PlanCache) and the progress (SearchProgress).
//
// Faster still, the engine keeps a copy of rowid, P, Q and A of every row in
// memory (SearchCache), made by the first search that may load it, and
// evaluates a filter's tree over that copy on all workers (FilterEval). Most
// texts are kept there at one byte a character (CharCode), and while the copy
// serves the searches the connections do not map the file. The
// copy is checked before every search (PRAGMA data_version of the engine's
// first connection, which changes whenever any other connection commits,
// and the largest rowid) and made again after any change. A filter the
// evaluator does not handle, or a copy that may not be loaded now, goes
// through the SQL scan; both give the same rows.
//
// A folded search (Fold(Q) Like ..., see SearchFilter.h) is evaluated over a
// copy whose texts are folded as they are loaded, and as SQL through the
// connections' fold() function. Only one copy is kept: a search in the other
// spelling makes its copy in place of the one held. A filter comparing both
// the stored and the folded texts runs as SQL.
//
// The engine sees committed data only: a search made while the program's own
// connection holds an open transaction does not see that transaction's
// changes (the plain statement on that connection would).
#include "FilterParser.h"
#include "search/MemoryCopy.h"
#include "search/SearchPool.h"
#include "search/SearchProgress.h"
#include "search/SnapshotGroup.h"

#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace qakb {

class FilterEval;
struct SearchJob;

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

    int workers() const { return m_group.size(); }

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

    using CacheInfo = MemoryCopy::Info;
    CacheInfo cacheInfo() const { return m_copy.info(); }
    // Calls `use` with the in-memory copy of the texts as stored, made first
    // when it is missing, out of date or folded. False, without calling it,
    // when the load was cancelled.
    bool withCopy(const std::function<void(const SearchCache &)> &use, const std::atomic_bool *cancel = nullptr);
    // The longest LIKE pattern the connections take (SQLite's limit).
    int likePatternLimit() const { return m_group.likePatternLimit(); }
    // Drops the copy; the next search that may load it makes it again.
    void dropCache();
    // Drops the copy when no search has run for `idle`, without waiting for
    // one that runs now. True when a copy was dropped.
    bool dropCacheIfIdle(std::chrono::milliseconds idle);
    // Whether the connections map the file into memory (between searches):
    // only while the SQL scan serves the searches, not once the copy does.
    bool fileMapped() const { return m_group.mapped(); }
    // Whether the SQL scan reads the file through a mapping (the default:
    // pages read once stay at hand for the next scans) or with read calls,
    // which cost less for a process that scans once and ends.
    void setMapScans(bool mapped) { m_mapScans = mapped; }

    // Called with the fraction done (0..1) as chunks finish, possibly from
    // the worker threads and from several at once. It must not call back into
    // the engine. Not to be changed while a search runs.
    void setProgress(std::function<void(double)> callback);

private:
    void scanChunks(int worker, SearchJob &job, const QString &sql, const QVariantList &params,
                    std::vector<std::vector<qint64>> &rows);
    QVector<qint64> runLocked(const SqlFilter &filter, const std::atomic_bool *cancel, CacheUse cacheUse);
    QVector<qint64> runSql(const SqlFilter &filter, const std::atomic_bool *cancel);
    QVector<qint64> runInMemory(const FilterEval *eval, const std::atomic_bool *cancel);
    // Makes the in-memory copy anew in `spelling`; false when cancelled.
    bool loadCopy(SearchSpelling spelling, const std::atomic_bool *cancel);

    std::mutex m_runMutex; // one search at a time
    SnapshotGroup m_group;
    bool m_mapScans = true;
    SearchPool m_pool;
    MemoryCopy m_copy;
    PlanCache m_plans;
    SearchProgress m_progress;
    std::atomic<Path> m_lastPath{Path::None};
    std::chrono::steady_clock::time_point m_lastSearch = std::chrono::steady_clock::now(); // under m_runMutex
};

} // namespace qakb
