#include "SearchFileKeeper.h"

#include "SearchFile.h"

#include <QFile>
#include <sqlite3.h>

#include <sys/stat.h>

namespace qakb {

using namespace searchfile;

namespace {

// The bytes at the start of one of the connection's files, read through the
// descriptor SQLite holds (opening and closing another descriptor of the
// file would give up the process's locks on it).
bool readThroughConnection(sqlite3 *db, int op, void *into, int size)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    return file->pMethods->xRead(file, into, size, 0) == SQLITE_OK;
}

bool holdsChanges(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_size > 0;
}

// DatabaseStamp::take() of the connection's database, safe while the
// connection is inside a transaction.
DatabaseStamp::Result stampThroughConnection(sqlite3 *db, const std::string &dbFile, Stamp &out)
{
    if (holdsChanges(dbFile + "-wal") || holdsChanges(dbFile + "-journal"))
        return DatabaseStamp::Result::Changing;
    struct stat st;
    Stamp stamp;
    if (::stat(dbFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || !readThroughConnection(db, SQLITE_FCNTL_FILE_POINTER, stamp.header, sizeof stamp.header))
        return DatabaseStamp::Result::Missing;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
    stamp.mtimeSec = int64_t(st.st_mtim.tv_sec);
    stamp.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    stamp.ctimeSec = int64_t(st.st_ctim.tv_sec);
    stamp.ctimeNsec = int64_t(st.st_ctim.tv_nsec);
    out = stamp;
    return DatabaseStamp::Result::Ok;
}

} // namespace

SearchFileKeeper::SearchFileKeeper(Database &db)
    : m_db(db), m_dbFile(QFile::encodeName(db.fileName()).toStdString()), m_log(db)
{
    m_log.setBeforeFirstCommit([this] { return layersCurrent(); });
    m_dataVersion = dataVersion(db);
}

SearchFileKeeper::~SearchFileKeeper() = default;

qint64 SearchFileKeeper::dataVersion(Database &db)
{
    Statement st = db.cached(QStringLiteral("PRAGMA data_version"));
    return st.step() ? st.int64(0) : -1;
}

bool SearchFileKeeper::layersCurrent()
{
    Stamp now;
    if (stampThroughConnection(m_db.handle(), m_dbFile, now) != DatabaseStamp::Result::Ok)
        return false;
    SearchFileReader base;
    return base.open(m_dbFile + kSuffix) && base.header().stamp == now;
}

void SearchFileKeeper::committed(Database &db)
{
    const SearchChanges changes = m_log.take();
    if (changes.transactions == 0) {
        m_last = SearchKeep::Nothing;
        return;
    }
    try {
        m_last = keep(db, changes);
    } catch (const DataError &) {
        m_last = SearchKeep::Failed;
    } catch (const std::bad_alloc &) {
        m_last = SearchKeep::Failed;
    }
    if (m_last == SearchKeep::Written)
        ++m_written;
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
    Stamp stamp;
    if (stampThroughConnection(db.handle(), m_dbFile, stamp) != DatabaseStamp::Result::Ok)
        return SearchKeep::Failed;
    return SearchKeep::Failed; // the delta file comes with the search file's version 5
}

void keepSearchFileCurrent(Database &db)
{
    db.setCommitObserver(std::make_unique<SearchFileKeeper>(db));
}

} // namespace qakb
