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
// The engine sees committed data only: a search made while the program's own
// connection holds an open transaction does not see that transaction's
// changes (the plain statement on that connection would).
#include "FilterParser.h"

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

    // The rowids the filter selects, in rowid order. Calls from several
    // threads are served one after the other. When *cancel becomes true the
    // search stops early and returns an empty list. A filter the database
    // rejects (a column Main does not have, say) throws DataError.
    QVector<qint64> run(const SqlFilter &filter, const std::atomic_bool *cancel = nullptr);

    // Called with the fraction done (0..1) as chunks finish, possibly from
    // the worker threads and from several at once. It must not call back into
    // the engine. Not to be changed while a search runs.
    void setProgress(std::function<void(double)> callback);

private:
    struct Worker;
    struct Job;

    int beginSnapshot(const std::atomic_bool *cancel);
    void endSnapshot();
    bool usesIndex(const QString &sql);
    void scanChunks(int worker, Job &job);
    void threadMain(int worker);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::function<void(double)> m_progress;
    std::mutex m_runMutex; // one search at a time
    QString m_planSql;
    bool m_planUsesIndex = false;

    // Threads for the workers after the first; the first scans on the
    // calling thread.
    std::vector<std::thread> m_threads;
    std::mutex m_poolMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Job *m_job = nullptr;
    int m_jobWorkers = 0;
    int m_busy = 0;
    quint64 m_generation = 0;
    bool m_quit = false;
};

} // namespace qakb
