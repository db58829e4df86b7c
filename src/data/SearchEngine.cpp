#include "data/SearchEngine.h"

#include "data/Database.h"
#include "data/FilterEval.h"
#include "data/search/SearchFileWriter.h"
#include "data/search/SearchJob.h"

#include <sqlite3.h>

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>

namespace qakb {

namespace {

// Chunks per worker: enough that a fast worker takes over the work of a slow
// one and that progress and cancelling come in small steps.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunks = 16;
// After a write of the search file that could not be made now (the
// database changed lately), the next one no sooner than this.
constexpr std::chrono::seconds kWriteRetry{5};

std::string localPath(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    return std::string(name.constData(), size_t(name.size()));
}

// Gives memory about to be written its pages in one call where the system
// can: taking them one first touch at a time costs far more, a search's
// hundreds of thousands of rows included.
void populate(void *data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(data) + bytes) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_POPULATE_WRITE); // else touched as written
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace

SearchEngine::SearchEngine(const QString &dbFile, int workers)
    : m_dbFile(dbFile), m_group(dbFile, workers), m_pool(m_group.size())
{
    readDeclared();
}

SearchEngine::~SearchEngine()
{
    m_cancelWrite = true;
    if (m_writer)
        m_writer->wait();
}

void SearchEngine::readDeclared()
{
    sqlite3 *first = m_group.first().handle();
    for (const SearchCond::Column column : {SearchCond::Q, SearchCond::A}) {
        const char *type = nullptr;
        const char *collation = nullptr;
        if (sqlite3_table_column_metadata(first, "main", "Main", column == SearchCond::Q ? "Q" : "A", &type,
                                          &collation, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            continue;
        // SQLite's affinity rules: INT first, then CHAR, CLOB or TEXT.
        const QByteArray declared = QByteArray(type ? type : "").toUpper();
        m_declared.textAffinity[column] = !declared.contains("INT")
            && (declared.contains("CHAR") || declared.contains("CLOB") || declared.contains("TEXT"));
        m_declared.binaryCollation[column] = collation && qstricmp(collation, "BINARY") == 0;
    }
}

void SearchEngine::setProgress(std::function<void(double)> callback)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_progress.setCallback(std::move(callback));
}

SearchEngine::FileInfo SearchEngine::fileInfo() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    FileInfo info;
    info.mapped = m_layers.isOpen();
    if (info.mapped) {
        info.rows = qint64(m_layers.base->rows()) + (m_layers.delta ? qint64(m_layers.delta->rows()) : 0);
        info.bytes = qint64(m_layers.base->header().fileSize)
            + (m_layers.delta ? qint64(m_layers.delta->header().fileSize) : 0);
    }
    info.maps = m_maps;
    info.writes = m_writes.load();
    info.state = m_fileState;
    return info;
}

void SearchEngine::waitForFileWrite()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (m_writer)
        m_writer->wait();
}

void SearchEngine::dropCache()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_layers.clear();
}

bool SearchEngine::dropCacheIfIdle(std::chrono::milliseconds idle)
{
    std::unique_lock<std::mutex> lock(m_runMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_layers.isOpen() || std::chrono::steady_clock::now() - m_lastSearch < idle)
        return false;
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_layers.clear();
    return true;
}

SearchFileState SearchEngine::refreshFile()
{
    const std::string db = localPath(m_dbFile);
    if (m_layers.isOpen()) {
        searchfile::Stamp now;
        if (DatabaseStamp::take(db, now) == DatabaseStamp::Result::Ok && now == m_layersStamp)
            return SearchFileState::Current;
    }
    SearchLayers layers;
    const SearchFileState state = openSearchLayers(db, layers);
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_fileState = state;
    m_layers = std::move(layers);
    if (state == SearchFileState::Current) {
        m_layersStamp = m_layers.tables().header().stamp;
        ++m_maps;
    }
    return state;
}

void SearchEngine::startFileWrite()
{
    if (m_writing || m_writeFailed)
        return;
    if (m_writes > 0 && std::chrono::steady_clock::now() - m_lastWrite < kWriteRetry)
        return;
    if (m_writer)
        m_writer->wait(); // ended: m_writing is false
    m_writing = true;
    ++m_writes;
    m_lastWrite = std::chrono::steady_clock::now();
    // A thread of Qt's: the writer reads the database through Qt's classes.
    m_writer.reset(QThread::create([this] {
        SearchFileWrite result = SearchFileWrite::Failed;
        try {
            result = writeSearchFile(m_dbFile, &m_cancelWrite);
        } catch (...) {
            // A database that cannot be read now: SQL serves the searches.
        }
        if (result == SearchFileWrite::Failed)
            m_writeFailed = true;
        m_writing = false;
    }));
    m_writer->start(QThread::LowPriority);
}

// Takes the job's chunks one by one and reads each with the search statement.
void SearchEngine::scanChunks(int worker, SearchJob &job, const QString &sql, const QVariantList &params,
                              std::vector<std::vector<qint64>> &rows)
{
    SnapshotGroup::Connection &connection = m_group.at(worker);
    try {
        Statement &stmt = connection.prepareScan(sql);
        const int first = int(params.size()) + 1;
        for (;;) {
            if (job.stopping())
                return;
            const int chunk = job.take(worker);
            if (chunk < 0)
                return;
            stmt.reset();
            stmt.bindAll(params);
            stmt.bind(first, job.ranges[size_t(chunk)].first);
            stmt.bind(first + 1, job.ranges[size_t(chunk)].second);
            std::vector<qint64> &out = rows[size_t(chunk)];
            while (stmt.step())
                out.push_back(stmt.int64(0));
            stmt.reset(); // ends the statement's read before the snapshot ends
            m_progress.report(double(job.done.fetch_add(1) + 1) / job.chunks());
        }
    } catch (...) {
        job.keepError();
    }
}

bool SearchEngine::runOnFile(const SqlFilter &filter, const std::atomic_bool *cancel, FileUse fileUse,
                             QVector<qint64> &rows)
{
    std::optional<SearchCond> cond;
    if (!filter.isEmpty()) {
        if (!filter.tree)
            return false;
        cond = toSearchCond(*filter.tree);
        if (!cond)
            return false;
    }
    const SearchFileState state = refreshFile();
    if (state != SearchFileState::Current) {
        if (fileUse == FileUse::Make && state != SearchFileState::Changing)
            startFileWrite();
        return false;
    }
    const std::unique_ptr<SearchEval> eval =
        SearchEval::compile(cond ? &*cond : nullptr, m_layers, m_declared, m_group.likePatternLimit());
    if (!eval)
        return false;
    m_progress.report(0.0);
    SearchHits hits;
    const SearchEval::Result result =
        eval->select(m_pool, workers(), hits, cancel, [this](double done) { m_progress.report(done); },
                     SearchEval::HitUse::Rowids);
    if (result == SearchEval::Result::Damaged) {
        {
            std::lock_guard<std::mutex> info(m_infoMutex);
            m_layers.clear();
            m_fileState = SearchFileState::Damaged;
        }
        // The writer makes a file it finds damaged anew.
        if (fileUse == FileUse::Make)
            startFileWrite();
        return false;
    }
    rows.clear();
    if (result == SearchEval::Result::Cancelled)
        return true;
    rows.reserve(qsizetype(hits.count));
    populate(rows.data(), size_t(hits.count) * sizeof(qint64));
    rows.resize(qsizetype(hits.count));
    hits.copyRowids(m_layers, m_pool, workers(), rows.data());
    // Kept open for the searches to come: mapped in once this one is done
    // (not before: mapping in holds the process's address space, which
    // the rows' memory waits for).
    m_layers.base->mapInBackground();
    m_progress.report(1.0);
    m_lastPath = Path::File;
    return true;
}

QVector<qint64> SearchEngine::run(const SqlFilter &filter, const std::atomic_bool *cancel, FileUse fileUse)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return runLocked(filter, cancel, fileUse);
}

bool SearchEngine::tryRun(const SqlFilter &filter, QVector<qint64> *rows, FileUse fileUse)
{
    std::unique_lock<std::mutex> lock(m_runMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    *rows = runLocked(filter, nullptr, fileUse);
    return true;
}

QVector<qint64> SearchEngine::runLocked(const SqlFilter &filter, const std::atomic_bool *cancel, FileUse fileUse)
{
    struct Stamp
    {
        std::chrono::steady_clock::time_point &at;
        ~Stamp() { at = std::chrono::steady_clock::now(); }
    } stamp{m_lastSearch};
    m_lastPath = Path::None;
    m_progress.setStep(0, 1);
    QVector<qint64> rows;
    if (fileUse != FileUse::Never && runOnFile(filter, cancel, fileUse, rows))
        return rows;
    m_group.setMapped(m_mapScans && !m_layers.isOpen());
    rows = runSql(filter, cancel);
    // Beside the mapped search file, the database's mapped pages would only
    // double the memory.
    if (m_layers.isOpen())
        m_group.setMapped(false);
    if (!(cancel && cancel->load()))
        m_lastPath = Path::Sql;
    return rows;
}

QVector<qint64> SearchEngine::runSql(const SqlFilter &filter, const std::atomic_bool *cancel)
{
    SearchJob job;
    job.cancel = cancel;
    const QString sql = filter.isEmpty()
        ? QStringLiteral("SELECT rowid FROM \"Main\" WHERE rowid BETWEEN ? AND ? ORDER BY rowid")
        : QStringLiteral("SELECT rowid FROM \"Main\" WHERE (%1) AND rowid BETWEEN ? AND ? ORDER BY rowid")
              .arg(filter.where);

    // The connections' progress handlers stop a statement as soon as the
    // search is cancelled or another worker failed.
    SnapshotGroup::Scope scope(m_group, job);
    int active = m_group.begin(cancel);
    if (active == 0)
        return {};
    // Two sub-queries: SQLite finds a lone min() or max() with one seek but
    // walks the whole table for both in one select.
    qint64 low = 0;
    qint64 high = -1;
    {
        Statement bounds = m_group.first().cached(
            QStringLiteral("SELECT (SELECT min(rowid) FROM \"Main\"), (SELECT max(rowid) FROM \"Main\")"));
        if (bounds.step() && !bounds.isNull(0)) {
            low = bounds.int64(0);
            high = bounds.int64(1);
        }
    }
    if (high < low)
        return {};
    job.cut(low, high,
            m_plans.usesIndex(m_group.first(), sql) ? active : std::max(kMinChunks, kChunksPerWorker * active));
    std::vector<std::vector<qint64>> rows(job.ranges.size());
    active = std::min(active, job.chunks());
    job.deal(active);
    m_progress.report(0.0);
    m_pool.run(active, [&](int worker) { scanChunks(worker, job, sql, filter.params, rows); });

    if (job.cancelled())
        return {};
    if (job.error)
        std::rethrow_exception(job.error);

    size_t total = 0;
    for (const auto &part : rows)
        total += part.size();
    QVector<qint64> result;
    result.reserve(qsizetype(total));
    for (const auto &part : rows)
        std::copy(part.begin(), part.end(), std::back_inserter(result));
    return result;
}

} // namespace qakb
