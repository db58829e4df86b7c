// Backups and restores of a data folder on real files: whole tables compared
// after a round trip, the number kept, files refused with their reason and
// nothing changed, processes killed half way, a full disk, and links planted
// where the backup writes.
#include "data/Backup.h"
#include "seed/DataFolder.h"
#include "data/KnowledgeBase.h"
#include "ProgramRun.h"
#include "data/Schema.h"
#include "data/SubjectEditor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qakb;

namespace {

const QStringList kTables = {"Subject", "Main", "Users", "tbRec", "tbGraphic", "tbPic", "tbMenu"};

// Every row of every table, in rowid order, as text.
QStringList dumpTables(const QString &file)
{
    Database db;
    db.open(file, Database::Mode::ReadOnly);
    QStringList out;
    for (const QString &table : kTables) {
        Statement st = db.prepare(QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table));
        while (st.step()) {
            QStringList row{table};
            for (int i = 0; i < st.columnCount(); ++i)
                row << (st.isNull(i) ? QStringLiteral("<null>") : st.value(i).toString());
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

QString integrity(const QString &file)
{
    Database db;
    db.open(file, Database::Mode::ReadOnly);
    Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    return st.step() ? st.text(0) : QString();
}

QByteArray checksum(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot
                                                              | QDir::System);
}

void makeFolder(const QString &folder, int questions = 0)
{
    seed::InitOptions options;
    options.sample = questions == 0;
    options.adminPassword = QStringLiteral("pw");
    if (questions > 0)
        options.fill = [questions](Database &db) { return seed::fillSynthetic(db, questions / 20, questions, 7); };
    seed::initDataFolder(folder, options);
}

void execOn(const QString &file, const QString &sql)
{
    Database db;
    db.open(file, Database::Mode::ReadWrite);
    db.exec(sql);
}

// A pid no process has: a child that has ended.
pid_t deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A small tmpfs mounted on a folder and filled up; needs the superuser.
class FullFolder
{
public:
    explicit FullFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
            m_whyNot = QStringLiteral("cannot mount a small tmpfs (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        QFile filler(path + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0 && filler.flush()) {
        }
        while (filler.write("f", 1) > 0 && filler.flush()) {
        }
    }
    ~FullFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool usable() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_whyNot;
};

QString cli()
{
    return QStringLiteral(QAKB_BIN_DIR "/qakb-cli");
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripGivesBackEveryTable()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        const QString file = store.databaseFile();
        const QStringList before = dumpTables(file);
        QVERIFY(before.size() > 50);

        const QString backup = store.backup();
        QVERIFY(QFileInfo(backup).fileName().contains(QRegularExpression("^Data-\\d{8}-\\d{6}\\.db$")));
        QCOMPARE(QFileInfo(backup).path(), store.backupFolder());
        QCOMPARE(modeOf(store.backupFolder()), 0700);
        QCOMPARE(modeOf(backup), 0600);
        QCOMPARE(integrity(backup), QStringLiteral("ok"));
        QCOMPARE(dumpTables(backup), before);
        // The backup stands alone: no log beside it, none needed.
        QVERIFY(!QFileInfo::exists(backup + "-wal"));
        QCOMPARE(hiddenEntries(store.backupFolder()), QStringList());

        // Changes after the backup: a branch deleted, a question added.
        {
            Database db;
            db.open(file, Database::Mode::ReadWrite);
            SubjectEditor(db).deleteBranch(1);
            db.exec("INSERT INTO Main (P, Q, Q2, A) VALUES (2, 'new', 'new', 'a')");
        }
        const QStringList changed = dumpTables(file);
        QVERIFY(changed != before);

        const QString safety = store.restore(backup);
        QCOMPARE(dumpTables(file), before);
        QCOMPARE(integrity(file), QStringLiteral("ok"));
        QCOMPARE(modeOf(file), 0600);
        // The state that was replaced was backed up first.
        QCOMPARE(dumpTables(safety), changed);
        QVERIFY(!QFileInfo::exists(file + "-wal") || QFileInfo(file + "-wal").size() == 0);
        // No build folder is left, beside the database or among the backups.
        QCOMPARE(hiddenEntries(QFileInfo(file).path()), QStringList());
        QCOMPARE(hiddenEntries(store.backupFolder()), QStringList());
        // The program opens the restored file for writing.
        Database db;
        openKnowledgeBase(db, file, Access::ReadWrite);
        checkIntact(db);
    }

    void commandLineRoundTrip()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        const QStringList before = dumpTables(store.databaseFile());
        const QString target = dir.filePath("copy.db");
        ProgramRun r = runProgram(cli(), {"--data", dir.path(), "backup", target});
        QVERIFY2(r.status == 0, r.err.constData());
        QJsonObject out = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(out.value("backup").toString(), target);
        QCOMPARE(qint64(out.value("bytes").toDouble()), QFileInfo(target).size());
        // A file that exists is not written over.
        r = runProgram(cli(), {"--data", dir.path(), "backup", target});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("exists already"), r.err.constData());

        execOn(store.databaseFile(), "DELETE FROM Main");
        r = runProgram(cli(), {"--data", dir.path(), "restore", target});
        QVERIFY2(r.status == 0, r.err.constData());
        out = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(out.value("restored").toString(), target);
        QVERIFY(QFileInfo::exists(out.value("backup").toString()));
        QCOMPARE(dumpTables(store.databaseFile()), before);
        // Without a FILE the backup goes among the folder's own.
        r = runProgram(cli(), {"--data", dir.path(), "backup"});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(QFileInfo(QJsonDocument::fromJson(r.out).object().value("backup").toString()).path(),
                 store.backupFolder());
    }

    void theNewestAreKept_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("kept");
        QTest::newRow("no settings file") << QByteArray() << 10;
        QTest::newRow("three") << QByteArray("[Backup]\r\nKeep=3\r\n") << 3;
        QTest::newRow("one") << QByteArray("[Backup]\nKeep = 1\n") << 1;
        QTest::newRow("not a number") << QByteArray("[Backup]\nKeep=many\n") << 10;
        QTest::newRow("zero") << QByteArray("[Backup]\nKeep=0\n") << 10;
        QTest::newRow("negative") << QByteArray("[Backup]\nKeep=-4\n") << 10;
        QTest::newRow("other section") << QByteArray("[Fonts]\nKeep=2\n") << 10;
        QTest::newRow("binary junk") << QByteArray("\x00\xff[Backup\n=", 10) << 10;
    }
    void theNewestAreKept()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, kept);
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        if (!ini.isNull()) {
            QFile f(store.settingsFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        QCOMPARE(store.backupsKept(), kept);
        // Fourteen older backups, two of the same second numbered, and a file
        // of another name that is no backup.
        QDir().mkpath(store.backupFolder());
        QStringList older;
        for (int day = 1; day <= 12; ++day)
            older << QStringLiteral("Data-202601%1-120000.db").arg(day, 2, 10, QLatin1Char('0'));
        older << "Data-20260112-120000-2.db" << "Data-20260112-120000-3.db";
        for (const QString &name : older)
            QFile::copy(store.databaseFile(), store.backupFolder() + "/" + name);
        QFile::copy(store.databaseFile(), store.backupFolder() + "/notes.db");

        const QString made = store.backup();
        const QStringList left = store.backups();
        QCOMPARE(left.size(), kept);
        QCOMPARE(left.first(), QFileInfo(made).fileName());
        // The newest stay, numbered ones after their unnumbered one.
        const QStringList newestFirst = QStringList{"Data-20260112-120000-3.db", "Data-20260112-120000-2.db",
                                                    "Data-20260112-120000.db", "Data-20260111-120000.db"};
        for (int i = 1; i < kept && i - 1 < newestFirst.size(); ++i)
            QCOMPARE(left.at(i), newestFirst.at(i - 1));
        QVERIFY(QFileInfo::exists(store.backupFolder() + "/notes.db"));
    }

    void aDayWithoutABackupIsNoticed()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(store.noBackupToday(now));
        store.backup();
        QVERIFY(!store.noBackupToday(now));
        QVERIFY(store.noBackupToday(now.addDays(1)));
    }

    void badFilesAreRefusedAndNothingChanges_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("words");
        QTest::newRow("missing") << "missing" << int(RefusedError::Missing) << "does not exist";
        QTest::newRow("empty") << "empty" << int(RefusedError::Empty) << "is empty";
        QTest::newRow("text file") << "text" << int(RefusedError::NotSqlite) << "not an SQLite database";
        QTest::newRow("cut short") << "truncated" << int(RefusedError::Truncated) << "cut short";
        QTest::newRow("damaged pages") << "damaged" << int(RefusedError::Damaged) << "damaged";
        QTest::newRow("another program's database") << "foreign" << int(RefusedError::Foreign)
                                                    << "not a knowledge base";
        QTest::newRow("our tables, no version") << "noversion" << int(RefusedError::Foreign) << "no schema version";
        QTest::newRow("a newer version") << "newer" << int(RefusedError::Newer) << "newer version";
    }
    void badFilesAreRefusedAndNothingChanges()
    {
        QFETCH(QString, kind);
        QFETCH(int, reason);
        QFETCH(QString, words);
        QTemporaryDir dir;
        makeFolder(dir.path(), 2000);
        SqliteBackupStore store(dir.path());
        const QString bad = dir.filePath("bad.db");
        const QString good = store.backup(dir.filePath("good.db"));
        if (kind == "empty" || kind == "text") {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write(QByteArray(8192, 'x'));
        } else if (kind == "foreign") {
            // Another program's database that even carries our version number.
            Database db;
            db.open(bad, Database::Mode::Create);
            db.exec("CREATE TABLE Contacts (Name TEXT)");
            db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        } else if (kind != "missing") {
            QVERIFY(QFile::copy(good, bad));
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (kind == "truncated") {
                f.resize(f.size() / 2);
            } else if (kind == "damaged") {
                // Pages in the middle overwritten: the header and schema stay sound.
                f.seek(f.size() / 2);
                f.write(QByteArray(f.size() / 4, 'Z'));
            }
            f.close();
            if (kind == "noversion")
                execOn(bad, "PRAGMA user_version = 0");
            if (kind == "newer")
                execOn(bad, "PRAGMA user_version = 999");
        }
        const QByteArray before = checksum(store.databaseFile());
        const QByteArray badBefore = checksum(bad);
        const QStringList backupsBefore = store.backups();
        try {
            store.restore(bad);
            QFAIL("the file was accepted");
        } catch (const RefusedError &e) {
            QCOMPARE(int(e.reason()), reason);
            QCOMPARE(e.file(), bad);
            QVERIFY2(e.message().contains(words), qPrintable(e.message()));
        }
        QCOMPARE(checksum(store.databaseFile()), before);
        QCOMPARE(checksum(bad), badBefore);
        QCOMPARE(store.backups(), backupsBefore);
        QCOMPARE(hiddenEntries(QFileInfo(store.databaseFile()).path()), QStringList());

        // The command line refuses it with the same reason, status 1.
        const ProgramRun r = runProgram(cli(), {"--data", dir.path(), "restore", bad});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(words.toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(checksum(store.databaseFile()), before);
    }

    void restoreWaitsWhileTheDatabaseIsOpen()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        const QString backup = store.backup();
        execOn(store.databaseFile(), "DELETE FROM Main");
        const QStringList changed = dumpTables(store.databaseFile());
        // The program's connection, with a log that holds pages.
        Database program;
        openKnowledgeBase(program, store.databaseFile(), Access::ReadWrite);
        program.exec("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'x', 'x', 'y')");
        QVERIFY(QFileInfo(store.databaseFile() + "-wal").size() > 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseInUse, store.restore(backup));
        program.exec("DELETE FROM Main");
        QCOMPARE(dumpTables(store.databaseFile()), changed);
        // The command line says so and changes nothing either.
        const ProgramRun r = runProgram(cli(), {"--data", dir.path(), "restore", backup});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("is open"), r.err.constData());
        // A prepared restore waits for the connection to close.
        PreparedRestore prepared = store.prepareRestore(backup);
        QVERIFY_THROWS_EXCEPTION(DatabaseInUse, store.completeRestore(prepared));
        program.close();
        store.completeRestore(prepared);
        QCOMPARE(dumpTables(store.databaseFile()), dumpTables(backup));
        QCOMPARE(integrity(store.databaseFile()), QStringLiteral("ok"));
    }

    void aPreparedRestoreNeverCompletedLeavesNothing()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        const QString backup = store.backup();
        const QByteArray before = checksum(store.databaseFile());
        {
            PreparedRestore prepared = store.prepareRestore(backup);
            QVERIFY(prepared.isValid());
            QCOMPARE(hiddenEntries(QFileInfo(store.databaseFile()).path()).size(), 1);
        }
        QCOMPARE(hiddenEntries(QFileInfo(store.databaseFile()).path()), QStringList());
        QCOMPARE(checksum(store.databaseFile()), before);
    }

    void aLinkAtTheBackupFolderIsNotFollowed()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        QTemporaryDir elsewhere;
        SqliteBackupStore store(dir.path());
        QVERIFY(QFile::link(elsewhere.path(), store.backupFolder()));
        try {
            store.backup();
            QFAIL("a backup was written through the link");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("not a folder"), qPrintable(e.message()));
        }
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(QFileInfo(store.backupFolder()).isSymLink());
        // A file standing there is refused the same way.
        QVERIFY(QFile::remove(store.backupFolder()));
        QFile f(store.backupFolder());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY_THROWS_EXCEPTION(DataError, store.backup());
    }

    void linksAtTheNamesOfTheBuildAreNotFollowed()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        QTemporaryDir elsewhere;
        SqliteBackupStore store(dir.path());
        QDir().mkpath(store.backupFolder());
        // A link named as a stopped backup's build folder, and links at the
        // names a backup made in the next seconds takes.
        const QString buildName = QStringLiteral(".backup.qakb-init-%1-abcdef").arg(deadPid());
        QVERIFY(QFile::link(elsewhere.path(), store.backupFolder() + "/" + buildName));
        const QString victim = elsewhere.filePath("victim");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s)
            QVERIFY(QFile::link(victim, store.backupFolder() + "/" + SqliteBackupStore::backupName(now.addSecs(s))));
        const QString made = store.backup();
        QVERIFY(!QFileInfo(made).isSymLink());
        QVERIFY2(QFileInfo(made).fileName().contains(QRegularExpression("-\\d+\\.db$")), qPrintable(made));
        QCOMPARE(integrity(made), QStringLiteral("ok"));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"victim"});
        QVERIFY(QFileInfo(store.backupFolder() + "/" + buildName).isSymLink());
        // A FILE given on the command line that is a link is not written through.
        const QString link = dir.filePath("link.db");
        QVERIFY(QFile::link(victim, link));
        QVERIFY_THROWS_EXCEPTION(DataError, store.backup(link));
        QVERIFY(f.seek(0));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    void aStoppedBackupsBuildIsRemovedNextTime()
    {
        QTemporaryDir dir;
        makeFolder(dir.path());
        SqliteBackupStore store(dir.path());
        QDir().mkpath(store.backupFolder());
        const QString stale = store.backupFolder() + QStringLiteral("/.backup.qakb-init-%1-x1y2z3").arg(deadPid());
        QVERIFY(QDir().mkpath(stale));
        QFile half(stale + "/Data.db");
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.write(QByteArray(5000, 'h'));
        half.close();
        // One of a process still running stays.
        const QString running = store.backupFolder() + QStringLiteral("/.backup.qakb-init-%1-q1w2e3").arg(::getpid());
        QVERIFY(QDir().mkpath(running));
        store.backup();
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(running));
        QCOMPARE(store.backups().size(), 1);
    }

    // A child backs up and is killed at a random moment, many times: no
    // file under a backup's name is ever partial, the database stays whole,
    // and the next backup removes what the killed ones left.
    void killedDuringBackup()
    {
        QTemporaryDir dir;
        makeFolder(dir.path(), 20000);
        SqliteBackupStore store(dir.path());
        const QString file = store.databaseFile();
        const QStringList tables = dumpTables(file);
        QElapsedTimer clock;
        clock.start();
        store.backup(dir.filePath("timing.db"));
        const qint64 took = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QHash<QString, QByteArray> checked; // backup name -> digest of its bytes when it was checked
        for (int round = 0; round < 12; ++round) {
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    SqliteBackupStore(dir.path()).backup();
                } catch (...) {
                }
                ::_exit(0);
            }
            ::usleep(useconds_t(QRandomGenerator::global()->bounded(took * 3 / 2)));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            // Every backup there is whole; one checked in an earlier round
            // must still hold the same bytes (a killed run never touches it).
            for (const QString &name : store.backups()) {
                const QString path = store.backupFolder() + "/" + name;
                const QByteArray digest = checksum(path);
                if (checked.contains(name)) {
                    QCOMPARE(digest, checked.value(name));
                    continue;
                }
                QCOMPARE(integrity(path), QStringLiteral("ok"));
                QCOMPARE(dumpTables(path), tables);
                checked.insert(name, digest);
            }
        }
        QCOMPARE(integrity(file), QStringLiteral("ok"));
        QCOMPARE(dumpTables(file), tables);
        store.backup();
        QCOMPARE(hiddenEntries(store.backupFolder()), QStringList());
    }

    // A child restores and is killed at a random moment: the database is
    // the old state or the new one, whole.
    void killedDuringRestore()
    {
        QTemporaryDir dir;
        makeFolder(dir.path(), 20000);
        SqliteBackupStore store(dir.path());
        const QString file = store.databaseFile();
        const QString oldBackup = store.backup(dir.filePath("old.db"));
        const QStringList oldState = dumpTables(file);
        execOn(file, "DELETE FROM Main WHERE rowid % 3 = 0; UPDATE Subject SET Title = Title || '*'");
        const QStringList newState = dumpTables(file);
        const QString newBackup = store.backup(dir.filePath("new.db"));
        QElapsedTimer clock;
        clock.start();
        store.restore(oldBackup);
        const qint64 took = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QCOMPARE(dumpTables(file), oldState);
        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < 12; ++round) {
            // Each round restores the state it is not in.
            const bool toNew = dumpTables(file) == oldState;
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    SqliteBackupStore(dir.path()).restore(toNew ? newBackup : oldBackup);
                } catch (...) {
                }
                ::_exit(0);
            }
            ::usleep(useconds_t(QRandomGenerator::global()->bounded(took * 3 / 2)));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            QCOMPARE(integrity(file), QStringLiteral("ok"));
            const QStringList now = dumpTables(file);
            QVERIFY(now == oldState || now == newState);
            (now == oldState ? sawOld : sawNew)++;
            // The program opens whatever is there.
            Database db;
            openKnowledgeBase(db, file, Access::ReadWrite);
        }
        qInfo("old state %d times, new state %d times", sawOld, sawNew);
        store.backup();
        QCOMPARE(hiddenEntries(store.backupFolder()), QStringList());
    }

    // Backups taken while another process commits pairs of rows: each is one
    // moment's state (whole pairs only) and sound.
    void backupsWhileAWriterCommits()
    {
        QTemporaryDir dir;
        makeFolder(dir.path(), 2000);
        SqliteBackupStore store(dir.path());
        const QString file = store.databaseFile();
        const pid_t writer = ::fork();
        if (writer == 0) {
            Database db;
            db.open(file, Database::Mode::ReadWrite);
            for (int i = 0;; ++i) {
                db.exec("BEGIN");
                db.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'w', 'w', '%1')").arg(i));
                db.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'w', 'w', '%1')").arg(i));
                db.exec("COMMIT");
            }
        }
        QStringList counts;
        for (int i = 0; i < 8; ++i) {
            const QString made = store.backup(dir.filePath(QStringLiteral("b%1.db").arg(i)));
            QCOMPARE(integrity(made), QStringLiteral("ok"));
            Database db;
            db.open(made, Database::Mode::ReadOnly);
            Statement n = db.prepare("SELECT count(*), count(DISTINCT A) FROM Main WHERE Q = 'w'");
            QVERIFY(n.step());
            QCOMPARE(n.int64(0), 2 * n.int64(1));
            counts << QString::number(n.int64(0));
            ::usleep(20000);
        }
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        qInfo("rows of the writer in the backups: %s", qPrintable(counts.join(' ')));
        QVERIFY(counts.last().toInt() > 0);
    }

    // A reader that keeps the log from being emptied: the backup copies the
    // pages of its own snapshot instead, the log's last commit included.
    void backupWhileAReaderHoldsTheLog()
    {
        QTemporaryDir dir;
        makeFolder(dir.path(), 2000);
        SqliteBackupStore store(dir.path());
        const QString file = store.databaseFile();
        Database program;
        openKnowledgeBase(program, file, Access::ReadWrite);
        program.exec("PRAGMA wal_autocheckpoint = 0");
        program.exec("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'in the log', 'x', 'y')");
        Database reader;
        reader.open(file, Database::Mode::ReadOnly);
        reader.exec("BEGIN");
        Statement hold = reader.prepare("SELECT count(*) FROM Main");
        QVERIFY(hold.step());
        program.exec("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'newer', 'x', 'y')");
        QVERIFY(QFileInfo(file + "-wal").size() > 0);
        const QString made = store.backup();
        QCOMPARE(integrity(made), QStringLiteral("ok"));
        QCOMPARE(dumpTables(made), dumpTables(file));
        hold.reset();
        reader.exec("COMMIT");
    }

    void aFullDiskLeavesNoPartialBackup()
    {
        QTemporaryDir dir;
        makeFolder(dir.path(), 2000);
        SqliteBackupStore store(dir.path());
        FullFolder full(store.backupFolder());
        if (!full.usable())
            QSKIP(qPrintable(full.whyNot()));
        try {
            store.backup();
            QFAIL("a backup was made on a full disk");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("No space left on device"), qPrintable(e.message()));
        }
        QCOMPARE(QDir(store.backupFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"filler"});

        // The import it protects does not go ahead: refused with the reason.
        const QString text = dir.filePath("in.txt");
        QFile in(text);
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(QStringLiteral("پرسش: a\nپاسخ: b\n").toUtf8());
        in.close();
        const QStringList before = dumpTables(store.databaseFile());
        ProgramRun r = runProgram(cli(), {"--data", dir.path(), "import", "--subject", "0", text});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("No backup could be made") && r.err.contains("No space left on device"),
                 r.err.constData());
        QCOMPARE(dumpTables(store.databaseFile()), before);
        // It goes ahead when told to do without.
        r = runProgram(cli(), {"--data", dir.path(), "import", "--subject", "0", "--no-backup", text});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(dumpTables(store.databaseFile()).size(), before.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
