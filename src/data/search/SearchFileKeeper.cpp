#include "data/search/SearchFileKeeper.h"

#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"
#include "match/SearchLayers.h"

#include <QFileInfo>

#include <QFile>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace qakb {

using namespace searchfile;

namespace {

// The stamp of the connection's database (DatabaseStamp keeps its own
// descriptor of the file open: safe inside a transaction).
bool stampNow(const std::string &dbFile, Stamp &out)
{
    return DatabaseStamp::take(dbFile, out) == DatabaseStamp::Result::Ok;
}

void sortUnique(std::vector<int64_t> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

SearchFileKeeper::SearchFileKeeper(Database &db)
    : m_db(db), m_dbFile(QFile::encodeName(db.fileName()).toStdString()), m_log(db)
{
    m_log.setBeforeFirstCommit([this] { return layersCurrent(); });
    // Closing, the connection leaves the write-ahead log as it is: moving
    // its pages into the file would change the files after the last
    // commit, which the search file's stamp describes.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_dataVersion = dataVersion(db);
}

SearchFileKeeper::~SearchFileKeeper()
{
    m_cancel = true;
    waitForMerge();
}

qint64 SearchFileKeeper::mergeBound(qint64 baseSize)
{
    return std::max<qint64>(qint64(64) << 10, std::min<qint64>(qint64(4) << 20, baseSize / 20));
}

bool SearchFileKeeper::merging() const
{
    return !m_mergeDone.load();
}

void SearchFileKeeper::waitForMerge()
{
    if (m_merge.joinable())
        m_merge.join();
}

void SearchFileKeeper::startMerge()
{
    if (merging())
        return;
    waitForMerge();
    m_mergeDone = false;
    const QString dbFile = m_db.fileName();
    m_merge = std::thread([this, dbFile] {
        rewriteSearchFile(dbFile, &m_cancel);
        m_mergeDone = true;
    });
}

qint64 SearchFileKeeper::dataVersion(Database &db)
{
    Statement st = db.cached(QStringLiteral("PRAGMA data_version"));
    return st.step() ? st.int64(0) : -1;
}

bool SearchFileKeeper::layersCurrent()
{
    Stamp now;
    SearchLayers layers;
    return stampNow(m_dbFile, now)
        && openSearchLayers(m_dbFile, now, layers) == SearchFileState::Current;
}

void SearchFileKeeper::committed(Database &db)
{
    const SearchChanges changes = m_log.take();
    if (changes.transactions == 0) {
        m_last = SearchKeep::Nothing;
        return;
    }
    finish(db, changes);
}

void SearchFileKeeper::finish(Database &db, const SearchChanges &changes)
{
    try {
        m_last = keep(db, changes);
    } catch (const DataError &) {
        m_last = SearchKeep::Failed;
    } catch (const std::bad_alloc &) {
        m_last = SearchKeep::Failed;
    }
    const SearchKeep before = m_previous;
    m_previous = m_last;
    if (m_last == SearchKeep::Written) {
        ++m_written;
        if (m_deltaSize > mergeBound(m_baseSize))
            startMerge();
    } else if (m_last == SearchKeep::Stale && before == SearchKeep::Written && !merging()) {
        // Current until now: a merge that ended between a save and its
        // delta left a base one save behind. Made anew in the background.
        startMerge();
    }
}

SearchKeep SearchFileKeeper::keep(Database &db, const SearchChanges &changes)
{
    if (!changes.wasCurrent) {
        m_dataVersion = dataVersion(db);
        return SearchKeep::Stale;
    }
    // The lock keeps every other writer out from here until the delta is
    // written; a writer that holds it long makes the file stale instead of
    // making the program wait.
    sqlite3_busy_timeout(db.handle(), 100);
    const int rc = sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db.handle(), 5000);
    if (rc != SQLITE_OK) {
        m_dataVersion = dataVersion(db);
        return SearchKeep::Busy;
    }
    struct EndTransaction
    {
        sqlite3 *db;
        ~EndTransaction() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
    } end{db.handle()};
    const qint64 before = m_dataVersion;
    m_dataVersion = dataVersion(db);
    if (m_dataVersion != before || before < 0)
        return SearchKeep::OtherWriter;
    Stamp now;
    if (!stampNow(m_dbFile, now))
        return SearchKeep::Failed;
    // No wait for the clock as a whole file's writer waits: every later
    // commit, by any SQLite client, changes what the stamp holds whatever
    // the times (the log grows or starts anew with new salts; without a
    // log the header's change counter moves).
    return writeDelta(changes, now);
}

SearchKeep SearchFileKeeper::writeDelta(const SearchChanges &changes, const Stamp &now)
{
    const std::string deltaPath = m_dbFile + kSearchDeltaSuffix;
    SearchFileReader base;
    if (!base.open(m_dbFile + kSuffix))
        return SearchKeep::Failed;
    if (base.header().stamp == now) { // made anew since: no delta needed
        QFile::remove(QString::fromStdString(deltaPath));
        m_deltaSize = 0;
        return SearchKeep::Written;
    }
    // The rows to read now: those changed, and those the delta held (they
    // are as the database has them: nobody else wrote since).
    std::vector<int64_t> rows = changes.rows;
    SearchFileReader old;
    // Every block of it checked: a rowid misread would lose a change.
    if (openSearchDelta(deltaPath, base, old)) {
        if (!old.checkAll())
            return SearchKeep::Failed;
        const int64_t *hidden = nullptr;
        size_t count = 0;
        old.hidden(hidden, count);
        rows.insert(rows.end(), hidden, hidden + count);
        for (size_t r = 0; r < old.rows(); ++r)
            rows.push_back(old.rowid(r));
        sortUnique(rows);
    }
    // Every base row that may differ is hidden (rowids the base lacks too:
    // they hide nothing).
    const SearchFileWrite written = writeSearchDelta(QString::fromStdString(m_dbFile), base, rows, rows, now);
    if (written != SearchFileWrite::Written)
        return SearchKeep::Failed;
    m_deltaSize = QFileInfo(QString::fromStdString(deltaPath)).size();
    m_baseSize = qint64(base.header().fileSize);
    return SearchKeep::Written;
}

void SearchFileKeeper::checkpoint(Database &db, const std::function<void()> &run)
{
    // Commits not yet reported go with it, as a commit's next report would.
    SearchChanges changes = m_log.take();
    if (changes.transactions == 0) {
        // The version first: a commit after it is seen below, one before it
        // leaves the file stale here.
        m_dataVersion = dataVersion(db);
        changes.transactions = 1;
        changes.wasCurrent = layersCurrent();
    }
    run();
    finish(db, changes);
}

SearchFileWrite mergeSearchDelta(const QString &dbFile, const std::atomic_bool *cancel)
{
    if (!QFileInfo::exists(dbFile + QLatin1String(kSearchDeltaSuffix)))
        return SearchFileWrite::Current;
    return rewriteSearchFile(dbFile, cancel);
}

SearchFileWrite rewriteSearchFile(const QString &dbFile, const std::atomic_bool *cancel)
{
    const QString deltaPath = dbFile + QLatin1String(kSearchDeltaSuffix);
    const SearchFileWrite result = writeSearchFile(dbFile, cancel);
    if (result != SearchFileWrite::Written && result != SearchFileWrite::Current)
        return result;
    // The delta of the old base; one a writer made over the new base since
    // stays.
    const QByteArray db = QFile::encodeName(dbFile);
    SearchFileReader base;
    SearchFileReader delta;
    if (base.open(std::string(db.constData()) + kSuffix)
        && !openSearchDelta(QFile::encodeName(deltaPath).toStdString(), base, delta))
        QFile::remove(deltaPath);
    return result;
}

void keepSearchFileCurrent(Database &db)
{
    db.setCommitObserver(std::make_unique<SearchFileKeeper>(db));
}

} // namespace qakb
