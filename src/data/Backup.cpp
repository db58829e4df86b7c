#include "data/Backup.h"

#include "data/KnowledgeBase.h"
#include "data/PrivateFolder.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace qakb {

namespace {

const char kCopyName[] = "Data.db";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void failWith(const QString &what, const QString &path, int code)
{
    throw DataError(QStringLiteral("%1 %2: %3").arg(what, path, systemErrorText(code)));
}

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString fdPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// The backups folder: made 0700 when missing; an existing one must be a real
// folder of this user (never a link to one), and is made private again.
int openPrivateFolder(const QString &path)
{
    const QByteArray name = encoded(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        failWith(QStringLiteral("Cannot create the backup folder"), path, errno);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw DataError(QStringLiteral("%1 is not a folder (a link or a file stands there); no backup is "
                                           "written through it. Remove it and try again.")
                                .arg(path));
        failWith(QStringLiteral("Cannot open the backup folder"), path, errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        throw DataError(QStringLiteral("The backup folder %1 belongs to another user; no backup is written there.")
                            .arg(path));
    }
    if (::fchmod(fd, 0700) != 0) {
        const int code = errno;
        ::close(fd);
        failWith(QStringLiteral("Cannot set the permissions of"), path, code);
    }
    return fd;
}

int openFolder(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failWith(QStringLiteral("Cannot open the folder"), path, errno);
    return fd;
}

// Removes a build folder (flat: the copy and SQLite's side files).
void removeBuildFolder(int parentFd, const QString &name)
{
    const QByteArray n = encoded(name);
    const int fd = ::openat(parentFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            while (const dirent *e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlinkat(fd, e->d_name, 0);
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parentFd, n.constData(), AT_REMOVEDIR);
}

void closeQuietly(sqlite3 *db)
{
    if (db)
        sqlite3_close_v2(db);
}

QString sqliteText(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// A copy of a database being built in a private build folder of folderFd.
// Removed on destruction unless it took its final name.
class BuildCopy
{
public:
    BuildCopy(int folderFd, const QString &folderPath, const char *prefix) : m_folderFd(folderFd)
    {
        removeStaleBuildFolders(fdPath(folderFd));
        const QString made = makeBuildFolder(fdPath(folderFd), QString::fromLatin1(prefix));
        m_name = QFileInfo(made).fileName();
        try {
            open(folderPath);
        } catch (...) {
            removeBuildFolder(m_folderFd, m_name);
            throw;
        }
    }

    void open(const QString &folderPath)
    {
        m_dir.fd = ::openat(m_folderFd, encoded(m_name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_dir.fd < 0)
            failWith(QStringLiteral("Cannot open the build folder in"), folderPath, errno);
        m_file.fd = ::openat(m_dir.fd, kCopyName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_file.fd < 0 || ::fchmod(m_file.fd, 0600) != 0)
            failWith(QStringLiteral("Cannot create a copy in"), folderPath, errno);
        m_path = QDir(folderPath).filePath(m_name + QLatin1Char('/') + QLatin1String(kCopyName));
    }
    ~BuildCopy()
    {
        if (!m_name.isEmpty())
            removeBuildFolder(m_folderFd, m_name);
    }
    BuildCopy(const BuildCopy &) = delete;
    BuildCopy &operator=(const BuildCopy &) = delete;

    QString path() const { return m_path; }
    QString folderName() const { return m_name; }
    int fileFd() const { return m_file.fd; }

    // The file SQLite wrote is the one made above, and it holds the pages:
    // a folder swapped meanwhile would have sent SQLite's writes elsewhere.
    void verify(qint64 expectedBytes) const
    {
        struct stat mine, named;
        if (::fstat(m_file.fd, &mine) != 0
            || ::fstatat(m_dir.fd, kCopyName, &named, AT_SYMLINK_NOFOLLOW) != 0 || mine.st_ino != named.st_ino
            || mine.st_dev != named.st_dev || mine.st_size != expectedBytes)
            throw DataError(QStringLiteral("The copy in %1 is not the file that was made for it; nothing was kept.")
                                .arg(m_path));
    }

    // A copy made from a file in write-ahead-log mode says so in its header;
    // it stands alone, so it is marked as a file with a rollback journal.
    // Then the copy reaches the disk.
    void finish()
    {
        unsigned char versions[2];
        if (::pread(m_file.fd, versions, 2, 18) == 2 && versions[0] == 2 && versions[1] == 2) {
            const unsigned char legacy[2] = {1, 1};
            if (::pwrite(m_file.fd, legacy, 2, 18) != 2)
                failWith(QStringLiteral("Cannot write"), m_path, errno);
        }
        if (::fsync(m_file.fd) != 0)
            failWith(QStringLiteral("Cannot write"), m_path, errno);
    }

    // Gives the copy its final name in targetFd without replacing anything;
    // returns the name taken (name, else name with -2, -3, ...).
    QString commit(int targetFd, const QString &targetPath, const QString &name, bool numberIfTaken)
    {
        QString taken = name;
        for (int n = 2;; ++n) {
            if (::renameat2(m_dir.fd, kCopyName, targetFd, encoded(taken).constData(), RENAME_NOREPLACE) == 0)
                break;
            if (errno != EEXIST)
                failWith(QStringLiteral("Cannot put the backup in"), targetPath, errno);
            if (!numberIfTaken || n > 99)
                throw DataError(QStringLiteral("%1 exists already; the backup was not written over it.")
                                    .arg(QDir(targetPath).filePath(taken)));
            const QFileInfo info(name);
            taken = info.completeBaseName() + QStringLiteral("-%1.").arg(n) + info.suffix();
        }
        ::fsync(targetFd);
        return taken;
    }

    // The build folder outlives this object (a prepared restore owns it).
    void keep() { m_name.clear(); }

private:
    int m_folderFd;
    QString m_name;
    QString m_path;
    Fd m_dir;
    Fd m_file;
};

qint64 pragmaNumber(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Copies bytes of source into the open file out in a child process. The
// child opens and closes the database file: a close in this process would
// drop every lock SQLite holds on it here. Returns 0 or the error number.
int copyFileInChild(const QByteArray &source, int out, qint64 bytes)
{
    std::vector<char> buffer(1 << 20); // made before the fork: the child only makes system calls
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    if (child == 0) {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            ::_exit(errno & 0xff);
        loff_t inOff = 0, outOff = 0;
        bool plain = false;
        while (inOff < bytes) {
            ssize_t n = -1;
            if (!plain) {
                n = ::copy_file_range(in, &inOff, out, &outOff, size_t(bytes - inOff), 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    plain = true;
                    continue;
                }
            } else {
                n = ::pread(in, buffer.data(), std::min<size_t>(buffer.size(), size_t(bytes - inOff)), inOff);
                for (ssize_t done = 0; n > 0 && done < n;) {
                    const ssize_t w = ::pwrite(out, buffer.data() + done, size_t(n - done), outOff + done);
                    if (w <= 0)
                        ::_exit((w < 0 ? errno : ENOSPC) & 0xff);
                    done += w;
                }
                if (n > 0) {
                    inOff += n;
                    outOff += n;
                }
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ::_exit(errno & 0xff);
            if (n == 0)
                ::_exit(EIO); // the file is shorter than its pages
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return EIO;
    return WEXITSTATUS(status);
}

// The fast way for a database this program writes: its log emptied into the
// file, then, while a write transaction keeps every writer out and the log
// stays empty (so no checkpoint can touch the file either), the file is the
// whole state of one moment and is copied as it stands. False when the log
// could not be emptied (a reader held it): the caller copies page by page.
bool copyWhileLocked(sqlite3 *src, const QString &source, BuildCopy &copy, qint64 *bytes)
{
    sqlite3_busy_timeout(src, 1000);
    sqlite3_wal_checkpoint_v2(src, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(src, 5000);
    if (sqlite3_exec(src, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    struct Rollback
    {
        sqlite3 *db;
        ~Rollback() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
    } rollback{src};
    const qint64 pages = pragmaNumber(src, "PRAGMA page_count");
    const qint64 pageSize = pragmaNumber(src, "PRAGMA page_size");
    struct stat wal;
    const bool logEmpty = ::stat(encoded(source + QStringLiteral("-wal")).constData(), &wal) != 0 || wal.st_size == 0;
    if (!logEmpty || pages <= 0 || pageSize <= 0)
        return false;
    const int code = copyFileInChild(encoded(source), copy.fileFd(), pages * pageSize);
    if (code != 0)
        throw DataError(QStringLiteral("Cannot copy %1 to %2: %3").arg(source, copy.path(), systemErrorText(code)),
                        code == ENOSPC ? SQLITE_FULL : 0);
    *bytes = pages * pageSize;
    return true;
}

// Copies source into copy as the state of one moment: a database this
// program writes (sourceReadOnly false) the fast way above when it can, else,
// and any other file, through SQLite's online backup inside one read
// transaction of the source. Returns the size of the copy.
qint64 copyDatabase(const QString &source, bool sourceReadOnly, BuildCopy &copy, const BackupProgress &progress)
{
    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    struct Closer
    {
        sqlite3 *&a;
        sqlite3 *&b;
        ~Closer()
        {
            closeQuietly(a);
            closeQuietly(b);
        }
    } closer{src, dst};

    const int srcFlags = sourceReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(source.toUtf8().constData(), &src, srcFlags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw DataError(QStringLiteral("Cannot open %1: %2").arg(source, sqliteText(src)), sqlite3_errcode(src));
    sqlite3_busy_timeout(src, 5000);
    if (!sourceReadOnly) {
        qint64 bytes = 0;
        if (copyWhileLocked(src, source, copy, &bytes)) {
            if (progress)
                progress(1, 1);
            return bytes;
        }
    }
    if (sqlite3_open_v2(copy.path().toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        throw DataError(QStringLiteral("Cannot open %1: %2").arg(copy.path(), sqliteText(dst)));
    // The copy needs no journal: a copy stopped half way is thrown away whole.
    sqlite3_exec(dst, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    if (sqlite3_exec(src, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DataError(QStringLiteral("Cannot read %1: %2").arg(source, sqliteText(src)),
                        sqlite3_errcode(src) & 0xff);

    sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b)
        throw DataError(QStringLiteral("Cannot copy %1: %2").arg(source, sqliteText(dst)));
    int rc = SQLITE_OK;
    while (true) {
        rc = sqlite3_backup_step(b, 4096);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        const int total = sqlite3_backup_pagecount(b);
        if (progress && !progress(total - sqlite3_backup_remaining(b), total)) {
            sqlite3_backup_finish(b);
            throw BackupCancelled();
        }
    }
    const int pages = sqlite3_backup_pagecount(b);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        const int code = (sqlite3_errcode(dst) & 0xff) != SQLITE_OK ? sqlite3_errcode(dst) : rc;
        QString why = QString::fromUtf8(sqlite3_errstr(rc));
        if ((rc & 0xff) == SQLITE_FULL || (code & 0xff) == SQLITE_FULL)
            why = systemErrorText(ENOSPC);
        else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_IOERR)
            why = sqliteText(src);
        throw DataError(QStringLiteral("Cannot copy %1 to %2: %3").arg(source, copy.path(), why), rc & 0xff);
    }
    if (progress)
        progress(pages, pages);
    int pageSize = 0;
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(dst, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            pageSize = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
    if (sqlite3_close(dst) != SQLITE_OK)
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(copy.path(), sqliteText(dst)));
    dst = nullptr;
    return qint64(pages) * pageSize;
}

const QRegularExpression &backupPattern()
{
    static const QRegularExpression re(QStringLiteral("^Data-(\\d{8}-\\d{6})(?:-(\\d+))?\\.db$"));
    return re;
}

struct BackupEntry
{
    QString name;
    QString stamp;
    int number;
};

} // namespace

DatabaseInUse::DatabaseInUse(const QString &file)
    : DataError(QStringLiteral("The database %1 is open in the program or in another command; close it and "
                               "try again. Nothing was changed.")
                    .arg(file))
{
}

// ---------------------------------------------------------------------------
// PreparedRestore

PreparedRestore::PreparedRestore(PreparedRestore &&other) noexcept
{
    *this = std::move(other);
}

PreparedRestore &PreparedRestore::operator=(PreparedRestore &&other) noexcept
{
    if (this != &other) {
        discard();
        m_database = std::move(other.m_database);
        m_staging = std::move(other.m_staging);
        m_source = std::move(other.m_source);
        m_safety = std::move(other.m_safety);
        other.m_staging.clear();
    }
    return *this;
}

PreparedRestore::~PreparedRestore()
{
    discard();
}

void PreparedRestore::discard()
{
    if (m_staging.isEmpty())
        return;
    const QFileInfo staging(m_staging);
    Fd parent(::open(encoded(staging.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd >= 0)
        removeBuildFolder(parent.fd, staging.fileName());
    m_staging.clear();
}

// ---------------------------------------------------------------------------
// SqliteBackupStore

SqliteBackupStore::SqliteBackupStore(const QString &dataFolder) : m_folder(QDir::cleanPath(dataFolder)) {}

QString SqliteBackupStore::databaseFile() const
{
    return m_folder + QStringLiteral("/Database/Data.db");
}

QString SqliteBackupStore::backupFolder() const
{
    return m_folder + QStringLiteral("/Database/Backups");
}

QString SqliteBackupStore::settingsFile() const
{
    return m_folder + QStringLiteral("/Files/Backup.ini");
}

QString SqliteBackupStore::backupName(const QDateTime &when)
{
    return QStringLiteral("Data-%1.db").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

int SqliteBackupStore::backupsKept() const
{
    if (!isSmallRegularFile(settingsFile(), kSideFileLimit))
        return kDefaultKept;
    const QSettings ini(settingsFile(), QSettings::IniFormat);
    bool ok = false;
    const int kept = ini.value(QStringLiteral("Backup/Keep")).toString().trimmed().toInt(&ok);
    return ok && kept >= 1 && kept <= 1000 ? kept : kDefaultKept;
}

QString SqliteBackupStore::backup(const QString &target, const BackupProgress &progress)
{
    const QString source = databaseFile();
    checkDatabaseHeader(source);
    const bool own = target.isEmpty();
    const QString folder = own ? backupFolder() : QFileInfo(target).absolutePath();
    Fd folderFd(own ? openPrivateFolder(folder) : openFolder(folder));
    BuildCopy copy(folderFd.fd, folder, ".backup");
    copy.verify(0);
    const qint64 bytes = copyDatabase(source, false, copy, progress);
    copy.verify(bytes);
    copy.finish();
    const QString name = own ? backupName(QDateTime::currentDateTime()) : QFileInfo(target).fileName();
    const QString taken = copy.commit(folderFd.fd, folder, name, own);
    if (own)
        prune(backupsKept());
    return QDir(folder).filePath(taken);
}

QStringList SqliteBackupStore::backups() const
{
    QVector<BackupEntry> found;
    const QDir dir(backupFolder());
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = backupPattern().match(info.fileName());
        if (m.hasMatch() && !info.isSymLink())
            found.append({info.fileName(), m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    std::sort(found.begin(), found.end(), [](const BackupEntry &a, const BackupEntry &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    QStringList names;
    for (const BackupEntry &e : found)
        names << e.name;
    return names;
}

QStringList SqliteBackupStore::prune(int keep)
{
    const QStringList all = backups();
    QStringList removed;
    Fd folder(::open(encoded(backupFolder()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0)
        return removed;
    for (int i = std::max(keep, 1); i < all.size(); ++i) {
        if (::unlinkat(folder.fd, encoded(all.at(i)).constData(), 0) == 0)
            removed << all.at(i);
    }
    return removed;
}

bool SqliteBackupStore::noBackupToday(const QDateTime &now) const
{
    const QString today = now.toString(QStringLiteral("yyyyMMdd"));
    const QStringList all = backups();
    return all.isEmpty() || !all.first().startsWith(QStringLiteral("Data-") + today);
}

PreparedRestore SqliteBackupStore::prepareRestore(const QString &file, const BackupProgress &progress)
{
    checkDatabaseHeader(file);
    const QString databaseFolder = QFileInfo(databaseFile()).path();
    Fd folderFd(openFolder(databaseFolder));
    BuildCopy built(folderFd.fd, databaseFolder, ".restore");
    BuildCopy *copy = &built;
    try {
        copyDatabase(file, true, *copy, progress);
    } catch (const BackupCancelled &) {
        throw;
    } catch (const DataError &e) {
        throw RefusedError(e.isDamage() ? RefusedError::Damaged : RefusedError::Unreadable, file, e.message());
    }
    // The copy is what gets checked and what takes the database's place: a
    // file changed after its check can never slip in.
    try {
        Database db;
        openKnowledgeBase(db, copy->path(), Access::ReadWrite);
        checkIntact(db);
        // A writing opening keeps its log on closing (for the search file's
        // stamp); this copy must stand alone before it goes in place.
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        db.close();
    } catch (const RefusedError &e) {
        throw RefusedError(e.reason(), file, e.detail());
    }
    if (QFileInfo::exists(copy->path() + QStringLiteral("-wal")))
        throw DataError(QStringLiteral("The checked copy of %1 kept its log; nothing was changed.").arg(file));
    copy->finish();

    PreparedRestore prepared;
    prepared.m_database = databaseFile();
    prepared.m_staging = QDir(databaseFolder).filePath(copy->folderName());
    prepared.m_source = file;
    // From here the prepared restore owns the build folder.
    built.keep();
    if (QFileInfo::exists(databaseFile()))
        prepared.m_safety = backup({}, progress);
    return prepared;
}

namespace {

// A connection that holds the database file locked against every other one,
// out of write-ahead logging, so that no log or shared memory file is left
// beside it. Throws DatabaseInUse when another connection has it open.
class ExclusiveHold
{
public:
    explicit ExclusiveHold(const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            const QString why = sqliteText(m_db);
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw DataError(QStringLiteral("Cannot open %1: %2").arg(file, why));
        }
        sqlite3_busy_timeout(m_db, 1000);
        // Leaving write-ahead logging needs every other connection gone; it
        // moves the log's pages into the file and removes the log.
        QString mode;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode = DELETE", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0
            || sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK
            || QFileInfo::exists(file + QStringLiteral("-wal"))) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw DatabaseInUse(file);
        }
        // Shared memory of the log era, if SQLite left it: nobody uses it now.
        ::unlink(encoded(file + QStringLiteral("-shm")).constData());
    }
    ~ExclusiveHold()
    {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(m_db);
        }
    }
    ExclusiveHold(const ExclusiveHold &) = delete;
    ExclusiveHold &operator=(const ExclusiveHold &) = delete;

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

void SqliteBackupStore::completeRestore(PreparedRestore &prepared)
{
    if (!prepared.isValid())
        throw DataError(QStringLiteral("No restore is prepared"));
    const QString file = prepared.m_database;
    const QString folder = QFileInfo(file).path();
    Fd folderFd(openFolder(folder));
    const QFileInfo staging(prepared.m_staging);
    Fd stagingFd(::openat(folderFd.fd, encoded(staging.fileName()).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stagingFd.fd < 0)
        failWith(QStringLiteral("The checked copy is gone from"), folder, errno);
    std::unique_ptr<ExclusiveHold> hold;
    if (QFileInfo::exists(file))
        hold = std::make_unique<ExclusiveHold>(file);
    const QByteArray target = encoded(QFileInfo(file).fileName());
    if (::renameat(stagingFd.fd, kCopyName, folderFd.fd, target.constData()) != 0)
        failWith(QStringLiteral("Cannot put the restored database in"), folder, errno);
    if (::fsync(folderFd.fd) != 0)
        failWith(QStringLiteral("Cannot write"), folder, errno);
    hold.reset();
    prepared.discard();
}

QString SqliteBackupStore::restore(const QString &file, const BackupProgress &progress)
{
    // A database in use is refused only after the file's check, which
    // leaves it exactly as it was: taking hold of it is a write.
    PreparedRestore prepared = prepareRestore(file, progress);
    completeRestore(prepared);
    return prepared.safetyBackup();
}

} // namespace qakb
