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
// threads (SearchPool), the memory of the last plan (PlanCache) and the
// progress (SearchProgress).
//
// Faster still, the engine maps the search file beside the database
// (SearchLayers) when it describes the database as it is, and evaluates a
// filter's tree over its coded texts on all workers (SearchEval; FilterEval
// translates the tree). The file is mapped, never copied: its pages belong
// to the system's cache. Before every search the engine compares the file's
// stamp with the database as it is now and maps the file anew when it was
// made again. When the file is missing, out of date or damaged, the search
// runs as SQL and the engine makes the file on a thread of its own
// (writeSearchFile()), one at a time, so that a later search uses it. A
// filter the file does not answer (other columns, values of another kind, a
// spelling the file does not hold) runs as SQL; both give the same rows.
//
// The engine sees committed data only: a search made while the program's own
// connection holds an open transaction does not see that transaction's
// changes (the plain statement on that connection would).
#include "core/FilterParser.h"
#include "match/SearchEval.h"
#include "match/SearchPool.h"
#include "data/search/SearchProgress.h"
#include "data/search/SnapshotGroup.h"

#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace qakb {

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

    // What a search may do with the search file.
    enum class FileUse {
        Make,      // use it; when it is missing or out of date, make it in the background for a later search
        IfCurrent, // use it only when it is there and up to date
        Never,     // always the SQL scan
    };
    enum class Path { None, File, Sql };

    // The rowids the filter selects, in rowid order. Calls from several
    // threads are served one after the other. When *cancel becomes true the
    // search stops early and returns an empty list (a load under way is
    // dropped). A filter the database rejects (a column Main does not have,
    // say) throws DataError.
    QVector<qint64> run(const SqlFilter &filter, const std::atomic_bool *cancel = nullptr,
                        FileUse fileUse = FileUse::Make);
    // The same without waiting: false at once, and *rows untouched, while
    // another thread's search holds the engine.
    bool tryRun(const SqlFilter &filter, QVector<qint64> *rows, FileUse fileUse = FileUse::IfCurrent);

    // How the last search that ran to its end found its rows.
    Path lastPath() const { return m_lastPath; }

    struct FileInfo
    {
        bool mapped = false;    // the search file is mapped
        qint64 rows = 0;        // its rows (the base's and the delta's)
        qint64 bytes = 0;       // its size
        int maps = 0;           // times a file was mapped
        int writes = 0;         // writes of the file started by this engine
        SearchFileState state = SearchFileState::Missing; // found by the last search that looked
    };
    FileInfo fileInfo() const;
    // Waits until the search file this engine is making, if any, is made.
    void waitForFileWrite();

    // The longest LIKE pattern the connections take (SQLite's limit).
    int likePatternLimit() const { return m_group.likePatternLimit(); }
    // Unmaps the search file; the next search that may use it maps it again.
    void dropCache();
    // Unmaps the search file when no search has run for `idle`, without
    // waiting for one that runs now. True when it was unmapped.
    bool dropCacheIfIdle(std::chrono::milliseconds idle);
    // Whether the connections map the database into memory (between
    // searches): only while the SQL scan serves the searches, not once the
    // search file does.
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
    QVector<qint64> runLocked(const SqlFilter &filter, const std::atomic_bool *cancel, FileUse fileUse);
    QVector<qint64> runSql(const SqlFilter &filter, const std::atomic_bool *cancel);
    // The filter over the search file: false when the file does not answer
    // it (then *rows is untouched).
    bool runOnFile(const SqlFilter &filter, const std::atomic_bool *cancel, FileUse fileUse, QVector<qint64> &rows);
    // Maps the search file when it is current and not mapped yet; unmaps
    // one that is no longer current. The file's state.
    SearchFileState refreshFile();
    // Makes the search file on the writer's thread unless one is being made.
    void startFileWrite();
    void readDeclared();

    QString m_dbFile;
    std::mutex m_runMutex; // one search at a time
    SnapshotGroup m_group;
    bool m_mapScans = true;
    SearchPool m_pool;
    SearchLayers m_layers;
    searchfile::Stamp m_layersStamp; // the database's stamp the mapped file was made under
    SearchDeclared m_declared;
    int m_maps = 0;
    SearchFileState m_fileState = SearchFileState::Missing;
    mutable std::mutex m_infoMutex; // guards what fileInfo() reads from other threads
    // The writer's thread: one write at a time; after a write that failed
    // (a folder that cannot take the file) none again.
    std::unique_ptr<QThread> m_writer;
    std::atomic_bool m_writing{false};
    std::atomic_bool m_cancelWrite{false};
    std::atomic_bool m_writeFailed{false};
    std::atomic_int m_writes{0};
    std::chrono::steady_clock::time_point m_lastWrite;
    PlanCache m_plans;
    SearchProgress m_progress;
    std::atomic<Path> m_lastPath{Path::None};
    std::chrono::steady_clock::time_point m_lastSearch = std::chrono::steady_clock::now(); // under m_runMutex
};

} // namespace qakb
