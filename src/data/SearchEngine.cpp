#include "SearchEngine.h"

#include "Database.h"
#include "FilterEval.h"
#include "search/SearchJob.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace qakb {

namespace {

// Chunks per worker: enough that a fast worker takes over the work of a slow
// one and that progress and cancelling come in small steps.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunks = 16;
// Text bytes below which a part of a search is not worth waking another
// worker for.
constexpr quint64 kMinWorkPerUnit = 256 * 1024;
// The share of the progress bar a load of the in-memory copy takes.
constexpr double kLoadShare = 0.8;

} // namespace

SearchEngine::SearchEngine(const QString &dbFile, int workers)
    : m_group(dbFile, workers), m_pool(m_group.size())
{
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::setProgress(std::function<void(double)> callback)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_progress.setCallback(std::move(callback));
}

bool SearchEngine::withCopy(const std::function<void(const SearchCache &)> &use, const std::atomic_bool *cancel)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    const SearchCache *held = m_copy.get();
    if (!held || held->spelling() != SearchSpelling::Exact || !m_copy.isCurrent(m_group)) {
        m_progress.setStep(0, 1);
        if (!loadCopy(SearchSpelling::Exact, cancel))
            return false;
    }
    use(*m_copy.get());
    return true;
}

bool SearchEngine::loadCopy(SearchSpelling spelling, const std::atomic_bool *cancel)
{
    // Read through the mapping: a load takes about two thirds of the time it
    // takes with read calls.
    m_group.setMapped(true);
    const bool done = m_copy.load(m_group, m_pool, m_progress, cancel, spelling);
    // The copy serves the searches from now on (or a cancelled load leaves
    // none): what the connections read for it is not needed again.
    m_group.setMapped(false);
    m_group.releaseMemory();
    return done;
}

void SearchEngine::dropCache()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_copy.drop();
}

bool SearchEngine::dropCacheIfIdle(std::chrono::milliseconds idle)
{
    std::unique_lock<std::mutex> lock(m_runMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_copy.get() || std::chrono::steady_clock::now() - m_lastSearch < idle)
        return false;
    m_copy.drop();
    return true;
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

// The filter over the copy, on all workers; eval null selects every row.
QVector<qint64> SearchEngine::runInMemory(const FilterEval *eval, const std::atomic_bool *cancel)
{
    const SearchCache &cache = *m_copy.get();
    m_progress.report(0.0);
    // A condition bound to a few P values reads those rows only.
    std::vector<quint32> candidates;
    const bool bounded = eval && eval->candidateRows(candidates);
    const size_t rows = bounded ? candidates.size() : cache.rows();
    if (rows == 0) {
        m_progress.report(1.0);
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
                m_progress.report(double(done.fetch_add(1) + 1) / units);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error)
                error = std::current_exception();
            stop = true;
        }
    };
    m_pool.run(std::min(workers(), units), task);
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
    struct Stamp
    {
        std::chrono::steady_clock::time_point &at;
        ~Stamp() { at = std::chrono::steady_clock::now(); }
    } stamp{m_lastSearch};
    m_lastPath = Path::None;
    m_progress.setStep(0, 1);
    const int likeLimit = m_group.likePatternLimit();
    const bool evaluable = filter.isEmpty() || (filter.tree && FilterEval::supports(*filter.tree, likeLimit));
    using TextsRead = FilterEval::TextsRead;
    const TextsRead reads = filter.tree ? FilterEval::textsRead(*filter.tree) : TextsRead::None;
    if (cacheUse != CacheUse::Never && evaluable && reads != TextsRead::Both) {
        // The copy of the spelling the filter compares; a filter that
        // compares no text takes the copy there is.
        const SearchCache *held = m_copy.get();
        const SearchSpelling spelling = reads == TextsRead::Folded ? SearchSpelling::Folded
            : reads == TextsRead::Exact || !held                   ? SearchSpelling::Exact
                                                                   : held->spelling();
        bool current = held && held->spelling() == spelling && m_copy.isCurrent(m_group);
        bool loaded = false;
        if (!current && cacheUse == CacheUse::Load) {
            m_progress.setStep(0, kLoadShare);
            if (!loadCopy(spelling, cancel))
                return {};
            current = loaded = true;
        }
        if (current) {
            std::unique_ptr<FilterEval> eval;
            if (!filter.isEmpty())
                eval = FilterEval::compile(*filter.tree, *m_copy.get(), likeLimit);
            const double base = loaded ? kLoadShare : 0;
            m_progress.setStep(base, 1 - base);
            if (filter.isEmpty() || eval) {
                QVector<qint64> rows = runInMemory(eval.get(), cancel);
                if (!(cancel && cancel->load()))
                    m_lastPath = Path::Memory;
                return rows;
            }
        }
    }
    m_progress.setStep(0, 1);
    m_group.setMapped(m_mapScans);
    QVector<qint64> rows = runSql(filter, cancel);
    // Beside a copy, the mapped pages would only double the memory.
    if (m_copy.get())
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
