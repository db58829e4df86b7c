#include "MemoryCopy.h"

#include "SearchPool.h"
#include "SearchProgress.h"
#include "SnapshotGroup.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace qakb {

namespace {

// Chunks per worker: enough that a fast worker takes over the work of a slow
// one and that progress and cancelling come in small steps.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunks = 16;

const QString kMinRowid = QStringLiteral("SELECT min(rowid) FROM \"Main\"");
const QString kMaxRowid = QStringLiteral("SELECT max(rowid) FROM \"Main\"");

// Reads the rowid ranges of the job's chunks into parts of the copy.
void loadChunks(SnapshotGroup::Connection &connection, int worker, SearchJob &job,
                std::vector<SearchCache::Part> &parts, bool utf8, const SearchProgress &progress)
{
    try {
        Statement &stmt = connection.loadStatement();
        for (;;) {
            if (job.stopping())
                return;
            const int chunk = job.take(worker);
            if (chunk < 0)
                return;
            stmt.bind(1, job.ranges[size_t(chunk)].first);
            stmt.bind(2, job.ranges[size_t(chunk)].second);
            const int rc = parts[size_t(chunk)].read(stmt.handle(), utf8);
            stmt.reset();
            if (rc != SQLITE_DONE) {
                if ((rc & 0xff) == SQLITE_NOMEM)
                    throw std::bad_alloc();
                connection.db.fail(QStringLiteral("search"));
            }
            progress.report(double(job.done.fetch_add(1) + 1) / job.chunks());
        }
    } catch (...) {
        job.keepError();
    }
}

// Puts the parts' texts into one code made from all of them: first every
// worker counts the characters of its share of the parts, then every worker
// codes its share.
std::shared_ptr<const CharCode> recodeParts(SearchPool &pool, int active, SearchJob &job,
                                            std::vector<SearchCache::Part> &parts)
{
    std::vector<CharCode::Counts> counts(static_cast<size_t>(active));
    pool.run(active, [&](int worker) {
        try {
            for (size_t i = size_t(worker); i < parts.size() && !job.stopping(); i += size_t(active))
                parts[i].countChars(counts[size_t(worker)]);
        } catch (...) {
            job.keepError();
        }
    });
    if (job.cancelled() || job.error)
        return nullptr;
    for (size_t w = 1; w < counts.size(); ++w)
        counts.front().merge(counts[w]);
    auto code = std::make_shared<const CharCode>(counts.front());
    counts.clear();
    pool.run(active, [&](int worker) {
        try {
            for (size_t i = size_t(worker); i < parts.size() && !job.stopping(); i += size_t(active))
                parts[i].recode(*code);
        } catch (...) {
            job.keepError();
        }
    });
    return code;
}

} // namespace

bool MemoryCopy::isCurrent(SnapshotGroup &group) const
{
    return m_cache && group.dataVersion() == m_version && group.single(kMaxRowid, 0) == m_maxRowid;
}

void MemoryCopy::drop()
{
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_cache.reset();
}

MemoryCopy::Info MemoryCopy::info() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    Info info;
    info.loaded = m_cache != nullptr;
    info.rows = m_cache ? qint64(m_cache->rows()) : 0;
    info.bytes = m_cache ? qint64(m_cache->memoryBytes()) : 0;
    info.textBytes = m_cache ? qint64(m_cache->textBytes()) : 0;
    info.texts = m_cache ? qint64(m_cache->texts()) : 0;
    info.codedTexts = m_cache ? qint64(m_cache->codedTexts()) : 0;
    info.loads = m_loads;
    info.lastLoadMs = m_loadMs;
    return info;
}

bool MemoryCopy::load(SnapshotGroup &group, SearchPool &pool, SearchProgress &progress,
                      const std::atomic_bool *cancel)
{
    const auto started = std::chrono::steady_clock::now();
    drop(); // never two copies at once
    SearchJob job;
    job.cancel = cancel;
    SnapshotGroup::Scope scope(group, job);

    int active = std::min(group.begin(cancel), pool.workers());
    if (active == 0)
        return false;
    const qint64 version = group.dataVersion();
    const qint64 low = group.single(kMinRowid, 0);
    const qint64 high = group.single(kMaxRowid, -1);
    job.cut(low, high, std::max(kMinChunks, kChunksPerWorker * active));
    std::vector<SearchCache::Part> parts(job.ranges.size());
    active = std::max(1, std::min(active, job.chunks()));
    job.deal(active);
    progress.report(0.0);
    if (job.chunks() > 0)
        pool.run(active, [&](int worker) { loadChunks(group.at(worker), worker, job, parts, group.utf8(), progress); });
    if (job.cancelled())
        return false;
    if (job.error)
        std::rethrow_exception(job.error);
    std::shared_ptr<const CharCode> code = recodeParts(pool, active, job, parts);
    if (job.cancelled())
        return false;
    if (job.error)
        std::rethrow_exception(job.error);

    auto cache = std::make_unique<SearchCache>(std::move(parts), std::move(code));
    sqlite3 *first = group.first().handle();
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
    m_version = version;
    m_maxRowid = high >= low ? high : 0;
    ++m_loads;
    m_loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return true;
}

} // namespace qakb
