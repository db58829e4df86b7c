#include "data/KnowledgeBase.h"

#include "data/search/SearchFileKeeper.h"

#include "match/DataFolderFiles.h"

#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

namespace qakb {

namespace {

// The size a log is cut back to after a checkpoint.
constexpr qint64 kLogSizeLimit = 64 << 20;

quint32 bigEndian(const QByteArray &b, int offset, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b.at(offset + i));
    return v;
}

struct Header
{
    qint64 fileSize = 0;
    bool writeAheadLog = false; // the file is in WAL mode
    bool logHoldsPages = false; // a non-empty -wal file lies beside it
    int schemaVersion = 0;      // as the header says; current unless the log holds pages
};

Header readHeader(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        throw RefusedError(RefusedError::Missing, file);
    if (!info.isFile())
        throw RefusedError(RefusedError::NotAFile, file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw RefusedError(RefusedError::Unreadable, file, f.errorString());
    Header h;
    h.fileSize = f.size();
    if (h.fileSize == 0)
        throw RefusedError(RefusedError::Empty, file);
    const QByteArray b = f.read(100);
    if (b.size() < 100 || !b.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        throw RefusedError(RefusedError::NotSqlite, file);
    quint32 pageSize = bigEndian(b, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        throw RefusedError(RefusedError::NotSqlite, file, QStringLiteral("page size %1").arg(pageSize));
    if (h.fileSize < qint64(pageSize))
        throw RefusedError(RefusedError::Truncated, file,
                           QStringLiteral("%1 bytes, less than one page of %2").arg(h.fileSize).arg(pageSize));
    // The page count in the header is valid while the change counter and
    // the version-valid-for number agree. With a write-ahead log beside the
    // file the log may still hold pages that belong at its end.
    const quint32 pages = bigEndian(b, 28, 4);
    const QFileInfo wal(file + QStringLiteral("-wal"));
    h.logHoldsPages = wal.exists() && wal.size() > 0;
    h.writeAheadLog = quint8(b.at(18)) == 2;
    h.schemaVersion = int(qint32(bigEndian(b, 60, 4)));
    if (!h.logHoldsPages && pages != 0 && bigEndian(b, 24, 4) == bigEndian(b, 92, 4)) {
        const qint64 expected = qint64(pages) * pageSize;
        if (h.fileSize < expected)
            throw RefusedError(RefusedError::Truncated, file,
                               QStringLiteral("%1 bytes of %2").arg(h.fileSize).arg(expected));
    }
    return h;
}

void checkVersion(const QString &file, int version, Access access)
{
    if (version > kSchemaVersion)
        throw RefusedError(RefusedError::Newer, file,
                           QStringLiteral("schema %1; this version reads schema %2").arg(version).arg(kSchemaVersion));
    if (version <= 0)
        throw RefusedError(RefusedError::Foreign, file, QStringLiteral("no schema version"));
    if (version < kSchemaVersion && access == Access::ReadOnly)
        throw RefusedError(RefusedError::Older, file,
                           QStringLiteral("schema %1 of %2").arg(version).arg(kSchemaVersion));
}

void checkTables(Database &db, const QString &file)
{
    QHash<QString, QSet<QString>> found;
    try {
        Statement tables = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (tables.step())
            found.insert(tables.text(0), {});
        Statement cols = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        for (auto it = found.begin(); it != found.end(); ++it) {
            cols.reset();
            cols.bind(1, it.key());
            while (cols.step())
                it.value().insert(cols.text(0));
        }
    } catch (const DataError &e) {
        throw RefusedError(RefusedError::Damaged, file, e.message());
    }
    for (const TableColumns &t : requiredTables()) {
        const QString table = QString::fromLatin1(t.table);
        if (!found.contains(table))
            throw RefusedError(RefusedError::Foreign, file, QStringLiteral("no table %1").arg(table));
        for (const QString &c : t.columns) {
            if (!found.value(table).contains(c))
                throw RefusedError(RefusedError::Foreign, file,
                                   QStringLiteral("table %1 has no column %2").arg(table, c));
        }
    }
}

// A log that a stopped writer left large (a killed import leaves every
// page it wrote there) is emptied into the file and cut back to nothing;
// later logs stay below the limit set here.
void emptyLargeLog(Database &db, const QString &file)
{
    db.exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogSizeLimit));
    const QFileInfo wal(file + QStringLiteral("-wal"));
    if (!wal.exists() || wal.size() <= kLogSizeLimit)
        return;
    // Readers of other processes may hold the log for a while: wait for
    // them only a moment, the next opening tries again.
    // The checkpoint changes the files but not what they hold: the keeper
    // stamps the search file anew when it was current before.
    const auto checkpoint = [&db] {
        sqlite3_busy_timeout(db.handle(), 250);
        sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db.handle(), 5000);
    };
    if (auto *keeper = dynamic_cast<SearchFileKeeper *>(db.commitObserver()))
        keeper->checkpoint(db, checkpoint);
    else
        checkpoint();
}

// A file as it was checked: a file made anew in its place (a deleted file's
// inode may be given to the next one) or changed since has another change time.
struct FileKey
{
    dev_t device;
    ino_t inode;
    time_t changedSec;
    long changedNsec;
    bool operator==(const FileKey &o) const
    {
        return device == o.device && inode == o.inode && changedSec == o.changedSec && changedNsec == o.changedNsec;
    }
};

std::mutex g_checkedMutex;
std::vector<FileKey> g_checked; // files found intact by this process

bool fileKey(const QString &file, FileKey &key)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    key = {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return true;
}

} // namespace

const QVector<TableColumns> &requiredTables()
{
    static const QVector<TableColumns> tables = {
        {"Subject", {"SubID", "Parent", "ItemOrder", "Title"}},
        {"Main", {"P", "Q", "Q2", "A", "Lang", "Mazhab"}},
        {"Users", {"UserID", "UserName", "Password"}},
        {"tbRec", {"Q2", "Q", "A"}},
        {"tbGraphic", {"GraphID", "GName", "Visible", "Visible2", "Hint", "Height", "Width", "Left", "Top", "Color1", "Color2"}},
        {"tbPic", {"PicID", "Pic"}},
        {"tbMenu", {"MenuID", "Title"}},
    };
    return tables;
}

namespace {

int stopWhenCancelled(void *flag)
{
    return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0;
}

} // namespace

void checkIntact(Database &db, const std::atomic_bool *cancel)
{
    const QString file = db.fileName();
    FileKey key{};
    const bool known = fileKey(file, key);
    if (known) {
        std::lock_guard<std::mutex> lock(g_checkedMutex);
        if (std::find(g_checked.begin(), g_checked.end(), key) != g_checked.end())
            return;
    }
    QString verdict;
    if (cancel)
        sqlite3_progress_handler(db.handle(), 10000, stopWhenCancelled, const_cast<std::atomic_bool *>(cancel));
    try {
        Statement st = db.prepare(QStringLiteral("PRAGMA quick_check(1)"));
        verdict = st.step() ? st.text(0) : QStringLiteral("no answer from the check");
    } catch (const DataError &e) {
        verdict = QString::fromUtf8(sqlite3_errmsg(db.handle()));
        if (e.code() == SQLITE_INTERRUPT) {
            sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
            throw CancelledError();
        }
    }
    if (cancel)
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    if (verdict != QLatin1String("ok")) {
        verdict.replace(QLatin1Char('\n'), QLatin1Char(' '));
        verdict.remove(QStringLiteral("*** in database main *** "));
        if (verdict.size() > 200)
            verdict = verdict.left(200) + QStringLiteral("...");
        throw RefusedError(RefusedError::Damaged, file, verdict.trimmed());
    }
    if (known) {
        std::lock_guard<std::mutex> lock(g_checkedMutex);
        g_checked.push_back(key);
    }
}

void checkIntactFile(const QString &file, const std::atomic_bool *cancel)
{
    Database db;
    try {
        db.open(file, Database::Mode::ReadOnly);
    } catch (const DataError &e) {
        throw RefusedError(e.isDamage() ? RefusedError::Damaged : RefusedError::Unreadable, file, e.message());
    }
    checkIntact(db, cancel);
}

RefusedError::RefusedError(Reason reason, const QString &file, const QString &detail)
    : DataError(englishText(reason, file, detail)), m_reason(reason), m_file(file), m_detail(detail)
{
}

QString RefusedError::persianMessage() const
{
    return persianText(m_reason, m_file, m_detail);
}

QString RefusedError::englishText(Reason reason, const QString &file, const QString &detail)
{
    switch (reason) {
    case Missing:
        return QStringLiteral("The database file %1 does not exist. Create a data folder with "
                              "'qakb-cli --data DIR init', or restore the file from a backup.")
            .arg(file);
    case NotAFile:
        return QStringLiteral("%1 is not a file; it cannot be opened as a database.").arg(file);
    case Unreadable:
        return QStringLiteral("Cannot read the database file %1 (%2). Check its permissions.").arg(file, detail);
    case Empty:
        return QStringLiteral("The database file %1 is empty (0 bytes); it is not a knowledge base. Restore it "
                              "from a backup, or move it away and create a new data folder with init.")
            .arg(file);
    case NotSqlite:
        return QStringLiteral("%1 is not a knowledge base: it is not an SQLite database%2. Restore it from a backup.")
            .arg(file, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    case Truncated:
        return QStringLiteral("The database file %1 is cut short (%2). Restore it from a backup.").arg(file, detail);
    case Damaged:
        return QStringLiteral("The database file %1 is damaged (%2). Restore it from a backup.").arg(file, detail);
    case Newer:
        return QStringLiteral("The database %1 was made by a newer version of the program (%2). Open it with "
                              "that version; it was left unchanged.")
            .arg(file, detail);
    case Older:
        return QStringLiteral("The database %1 was made by an older version of the program (%2). Open it once "
                              "with the program to bring it up to date.")
            .arg(file, detail);
    case Foreign:
        return QStringLiteral("%1 is an SQLite database but not a knowledge base (%2). It was left unchanged.")
            .arg(file, detail);
    case ForeignServer:
        return QStringLiteral("The database %1 on the server is not a knowledge base (%2). It was left unchanged.")
            .arg(file, detail);
    case IncompleteFolder:
        return QStringLiteral("The data folder %1 was left half made (missing: %2). Remove its Database and Files "
                              "folders and create it again, or run 'qakb-cli --data %1 init --force'.")
            .arg(file, detail);
    }
    return file;
}

namespace {

// A path as one word of a shell command the user can paste.
QString shellWord(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString RefusedError::persianText(Reason reason, const QString &file, const QString &detailIn)
{
    // Paths and the engine's words read left to right inside the Persian
    // sentence: each sits in a left-to-right isolate.
    auto isolate = [](const QString &text) { return QStringLiteral("\u2066%1\u2069").arg(text); };
    const QString name = QStringLiteral("\u00AB%1\u00BB").arg(isolate(file));
    const QString detail = detailIn.isEmpty() ? QString() : isolate(detailIn);
    switch (reason) {
    case Missing:
        // The data folder holds Database/Data.db: the command names the folder.
        // The path and the command stand on lines of their own: a long path
        // is never broken inside the sentence.
        return QStringLiteral("فایل پایگاه داده پیدا نشد:\n%1\nآن را از نسخه پشتیبان برگردانید، یا پوشه داده "
                              "تازه‌ای با پایگاه نمونه بسازید با این دستور:\n%2")
            .arg(isolate(file), isolate(QStringLiteral("qakb-cli --data %1 init --sample")
                                            .arg(shellWord(QDir::cleanPath(QFileInfo(file).absolutePath()
                                                                           + QStringLiteral("/.."))))));
    case NotAFile:
        return QStringLiteral("%1 فایل نیست و به عنوان پایگاه داده باز نمی‌شود.").arg(name);
    case Unreadable:
        return QStringLiteral("فایل پایگاه داده %1 خوانده نمی‌شود (%2). دسترسی به فایل را بررسی کنید.").arg(name, detail);
    case Empty:
        return QStringLiteral("فایل پایگاه داده %1 خالی است و پایگاه داده نیست. آن را از نسخه پشتیبان برگردانید "
                              "یا کنار بگذارید و پوشه داده تازه‌ای بسازید.")
            .arg(name);
    case NotSqlite:
        return QStringLiteral("فایل %1 پایگاه داده این برنامه نیست. آن را از نسخه پشتیبان برگردانید.").arg(name);
    case Truncated:
        return QStringLiteral("فایل پایگاه داده %1 ناقص است (%2). آن را از نسخه پشتیبان برگردانید.").arg(name, detail);
    case Damaged:
        return QStringLiteral("فایل پایگاه داده %1 آسیب دیده است (%2). آن را از نسخه پشتیبان برگردانید.").arg(name, detail);
    case Newer:
        return QStringLiteral("پایگاه داده %1 با نسخه تازه‌تری از برنامه ساخته شده است (%2). آن را با همان نسخه باز "
                              "کنید؛ فایل دست نخورده ماند.")
            .arg(name, detail);
    case Older:
        return QStringLiteral("پایگاه داده %1 با نسخه قدیمی‌تری از برنامه ساخته شده است (%2). یک بار آن را با خود "
                              "برنامه باز کنید تا به‌روز شود.")
            .arg(name, detail);
    case Foreign:
        return QStringLiteral("فایل %1 پایگاه داده این برنامه نیست (%2). فایل دست نخورده ماند.").arg(name, detail);
    case ForeignServer:
        return QStringLiteral("پایگاه داده %1 روی سرور پایگاه داده این برنامه نیست (%2). دست نخورده ماند.").arg(name, detail);
    case IncompleteFolder:
        return QStringLiteral("پوشه داده %1 نیمه‌کاره مانده است (نبودن %2). پوشه‌های Database و Files آن را پاک "
                              "کنید و دوباره بسازید، یا دستور %3 را اجرا کنید.")
            .arg(name, detail, isolate(QStringLiteral("qakb-cli --data %1 init --force").arg(file)));
    }
    return file;
}

void checkDatabaseHeader(const QString &file)
{
    readHeader(file);
}

void openKnowledgeBase(Database &db, const QString &file, Access access)
{
    const Header header = readHeader(file);
    // Without a log holding pages the header's version is the file's.
    if (!header.logHoldsPages)
        checkVersion(file, header.schemaVersion, access);
    // The connection that checks the file writes nothing. A read-only one
    // would leave empty -wal and -shm files beside a WAL-mode file, which a
    // read-write one removes when it closes; with a log that holds pages
    // those files are there already, and only a read-only connection is
    // sure not to move the log's pages into the file.
    const bool readOnly = header.logHoldsPages || (access == Access::ReadOnly && !header.writeAheadLog);
    try {
        db.open(file, readOnly ? Database::Mode::ReadOnly : Database::Mode::ReadWrite);
    } catch (const DataError &e) {
        throw RefusedError(e.isDamage() ? RefusedError::Damaged : RefusedError::Unreadable, file, e.message());
    }
    try {
        // The version as the connection sees it: the header in the file may
        // lag behind a write-ahead log.
        int version = 0;
        try {
            version = schemaVersion(db);
        } catch (const DataError &e) {
            throw RefusedError(RefusedError::Damaged, file, e.message());
        }
        checkVersion(file, version, access);
        checkTables(db, file);
        if (access == Access::ReadWrite && readOnly) {
            db.close();
            db.open(file, Database::Mode::ReadWrite);
        }
        if (access == Access::ReadWrite) {
            // An upgrade and the switch to write-ahead logging are the
            // writes an opening makes by itself: never to a damaged file.
            if (version < kSchemaVersion || !header.writeAheadLog)
                checkIntact(db);
            upgradeSchema(db);
            db.useWriteAheadLog();
            keepSearchFileCurrent(db);
            emptyLargeLog(db, file);
        }
    } catch (...) {
        db.close();
        throw;
    }
}

QStringList dataFolderFiles()
{
    QStringList files;
    for (const char *name : kDataFolderFiles)
        files << QLatin1String(name);
    return files;
}

QStringList missingFolderFiles(const QString &folder)
{
    QStringList missing;
    const QDir dir(folder);
    if (!QFileInfo(dir.filePath(QStringLiteral("Files"))).isDir())
        return {QStringLiteral("Files/")};
    for (const QString &f : dataFolderFiles()) {
        if (!QFileInfo::exists(dir.filePath(f)))
            missing << f;
    }
    return missing;
}

void checkDataFolder(const QString &folder)
{
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Database/Data.db"))))
        return; // nothing was made here; the database's own check speaks
    const QStringList missing = missingFolderFiles(folder);
    if (!missing.isEmpty())
        throw RefusedError(RefusedError::IncompleteFolder, QDir::cleanPath(folder), missing.join(QStringLiteral(", ")));
}

} // namespace qakb
