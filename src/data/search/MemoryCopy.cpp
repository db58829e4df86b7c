#include "MemoryCopy.h"

#include "SearchPool.h"
#include "SearchProgress.h"
#include "SnapshotGroup.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace qakb {

namespace {

// Chunks per worker: enough that a fast worker takes over the work of a slow
// one and that progress and cancelling come in small steps.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunks = 16;

const QString kMinRowid = QStringLiteral("SELECT min(rowid) FROM \"Main\"");
const QString kMaxRowid = QStringLiteral("SELECT max(rowid) FROM \"Main\"");

// Every this many chunks one is read first, as it is stored: their texts
// make the code the other chunks are put into as they are read.
constexpr int kSampleEvery = 8;

// The chunks `chunks` of the job, taken one by one by the workers, read into
// their parts in `spelling`, coded with `code` when there is one.
struct ChunkList
{
    std::vector<int> chunks;
    std::atomic_int next{0};
};

void loadChunks(SnapshotGroup::Connection &connection, SearchJob &job, ChunkList &list,
                std::vector<SearchCache::Part> &parts, bool utf8, SearchSpelling spelling, const CharCode *code,
                const SearchProgress &progress)
{
    try {
        Statement &stmt = connection.loadStatement();
        for (;;) {
            if (job.stopping())
                return;
            const int at = list.next.fetch_add(1);
            if (at >= int(list.chunks.size()))
                return;
            const int chunk = list.chunks[size_t(at)];
            stmt.bind(1, job.ranges[size_t(chunk)].first);
            stmt.bind(2, job.ranges[size_t(chunk)].second);
            const int rc = parts[size_t(chunk)].read(stmt.handle(), utf8, spelling, code);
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

// Runs task(worker, chunk) for each of the given chunks on the workers.
void forChunks(SearchPool &pool, int active, SearchJob &job, const std::vector<int> &chunks,
               const std::function<void(int, int)> &task)
{
    std::atomic_int next{0};
    pool.run(active, [&](int worker) {
        try {
            for (int at; !job.stopping() && (at = next.fetch_add(1)) < int(chunks.size());)
                task(worker, chunks[size_t(at)]);
        } catch (...) {
            job.keepError();
        }
    });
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
    info.spelling = m_cache ? m_cache->spelling() : SearchSpelling::Exact;
    info.lastLoadMs = m_loadMs;
    return info;
}

bool MemoryCopy::load(SnapshotGroup &group, SearchPool &pool, SearchProgress &progress,
                      const std::atomic_bool *cancel, SearchSpelling spelling)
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
    ChunkList sample;
    ChunkList rest;
    for (int i = 0; i < job.chunks(); ++i)
        (i % kSampleEvery == 0 ? sample : rest).chunks.push_back(i);
    auto failed = [&] {
        if (job.error && !job.cancelled())
            std::rethrow_exception(job.error);
        return job.cancelled();
    };
    progress.report(0.0);
    const bool utf8 = group.utf8();
    // The sample chunks as they are stored, and the code made from them.
    if (!sample.chunks.empty()) {
        pool.run(std::min(active, int(sample.chunks.size())), [&](int worker) {
            loadChunks(group.at(worker), job, sample, parts, utf8, spelling, nullptr, progress);
        });
    }
    if (failed())
        return false;
    std::vector<CharCode::Counts> counts(static_cast<size_t>(active));
    forChunks(pool, active, job, sample.chunks,
              [&](int worker, int chunk) { parts[size_t(chunk)].countChars(counts[size_t(worker)]); });
    if (failed())
        return false;
    for (size_t w = 1; w < counts.size(); ++w)
        counts.front().merge(counts[w]);
    auto code = std::make_shared<const CharCode>(counts.front());
    counts.clear();
    // The other chunks coded as they are read, and the sample recoded.
    if (!rest.chunks.empty()) {
        pool.run(std::min(active, int(rest.chunks.size())), [&](int worker) {
            loadChunks(group.at(worker), job, rest, parts, utf8, spelling, code.get(), progress);
        });
    }
    if (failed())
        return false;
    forChunks(pool, active, job, sample.chunks, [&](int, int chunk) { parts[size_t(chunk)].recode(*code); });
    if (failed())
        return false;

    auto cache = std::make_unique<SearchCache>(std::move(parts), spelling, std::move(code));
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
