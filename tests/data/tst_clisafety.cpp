// The command-line tool on folders it must refuse, killed half way, and
// asked for a password on a terminal.
#include "DamagedFolder.h"
#include "data/Database.h"
#include "data/KnowledgeBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kCli = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QStringList &args, const QByteArray &input = {}, int umaskBits = -1)
{
    QProcess p;
    if (umaskBits >= 0)
        p.setChildProcessModifier([umaskBits] { ::umask(mode_t(umaskBits)); });
    p.start(kCli, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

qint64 scalar(const QString &file, const QString &sql)
{
    qakb::Database db;
    db.open(file, qakb::Database::Mode::ReadOnly);
    qakb::Statement st = db.prepare(sql);
    return st.step() ? st.int64(0) : -1;
}

QString integrity(const QString &file)
{
    qakb::Database db;
    db.open(file, qakb::Database::Mode::ReadOnly);
    qakb::Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    return st.step() ? st.text(0) : QString();
}

// What a data folder holds after a run that may have been killed: nothing
// of a database, or a complete folder.
void verifyCompleteOrAbsent(const QString &folder, qint64 questions)
{
    const QString db = folder + QStringLiteral("/Database/Data.db");
    if (!QFile::exists(db))
        return;
    QCOMPARE(integrity(db), QStringLiteral("ok"));
    QVERIFY(qakb::missingFolderFiles(folder).isEmpty());
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Main")), questions);
    QVERIFY(scalar(db, QStringLiteral("SELECT count(*) FROM Users")) == 1);
    QVERIFY(scalar(db, QStringLiteral("SELECT count(*) FROM tbGraphic")) > 0);
}

// Runs the tool on a pseudo-terminal, answers each prompt with a line and
// returns everything the terminal showed, and the exit status.
QPair<int, QByteArray> runOnTerminal(const QStringList &args, const QList<QByteArray> &answers)
{
    QList<QByteArray> argBytes;
    for (const QString &a : args)
        argBytes << QFile::encodeName(a);
    const QByteArray program = QFile::encodeName(kCli);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {-1, QByteArray("forkpty failed")};
    if (pid == 0) {
        QVector<char *> argv{const_cast<char *>(program.constData())};
        for (QByteArray &a : argBytes)
            argv << a.data();
        argv << nullptr;
        execv(program.constData(), argv.data());
        _exit(127);
    }
    QByteArray shown;
    int next = 0;
    char buf[512];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        shown.append(buf, n);
        // Answer each prompt once it has appeared.
        static const QByteArray prompts[] = {"New password for ", "Repeat the new password: "};
        if (next < answers.size() && next < 2 && shown.contains(prompts[next])
            && shown.indexOf(": ", shown.indexOf(prompts[next])) >= 0) {
            const QByteArray line = answers.at(next++) + '\n';
            if (write(master, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

} // namespace

class TestCliSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedFolderIsLeftAsItWas_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QStringList>("command");
        const QVector<QStringList> commands = {{"subjects"},
                                               {"path", "1"},
                                               {"look", "Login"},
                                               {"search", "a"},
                                               {"passwd", "modir"}};
        for (const testing::DamageCase &c : testing::damageCases()) {
            for (const QStringList &cmd : commands)
                QTest::addRow("%s, %s", c.name, qPrintable(cmd.first())) << int(c.damage) << cmd;
        }
    }
    void refusedFolderIsLeftAsItWas()
    {
        QFETCH(int, damage);
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        testing::makeDamagedFolder(dir.path(), testing::Damage(damage));
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);
        const Result r = run(QStringList{"--data", dir.path()} + command, "new-password\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(dir.path().toUtf8()), r.err.constData());
        QVERIFY2(!r.err.contains("Expression tree") && !r.err.contains("malformed\n"), r.err.constData());
        QCOMPARE(testing::checksum(file), before);
        QVERIFY(!QFile::exists(file + "-wal"));
        QVERIFY(!QFile::exists(file + "-shm"));
    }

    void readingCommandsNeverWrite()
    {
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init", "--sample"}).status, 0);
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);
        for (const QStringList &cmd : {QStringList{"subjects"}, QStringList{"path", "3"}, QStringList{"look", "Arm1"},
                                       QStringList{"search", "--place", "2", "ا"}}) {
            const Result r = run(QStringList{"--data", dir.path()} + cmd);
            QVERIFY2(r.status == 0, r.err.constData());
            QCOMPARE(testing::checksum(file), before);
            QVERIFY(!QFile::exists(file + "-wal"));
        QVERIFY(!QFile::exists(file + "-shm"));
        }
    }

    void initPrintsThePasswordOfACompleteFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("kb");
        const Result r = run({"--data", folder, "init"});
        QCOMPARE(r.status, 0);
        const QString password = QJsonDocument::fromJson(r.out).object().value("generatedPassword").toString();
        QVERIFY(password.size() >= 12);
        verifyCompleteOrAbsent(folder, 0);
        QVERIFY(QFile::exists(folder + "/Database/Data.db"));
        // Nothing of the build is left beside or inside the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"kb"});
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Database", "Files"}));
    }

    void killedBuildLeavesACompleteFolderOrNone_data()
    {
        QTest::addColumn<bool>("existingFolder");
        QTest::addColumn<int>("delayMs");
        for (int delay : {5, 40, 120, 300, 600, 1000}) {
            QTest::addRow("new folder, killed after %d ms", delay) << false << delay;
            QTest::addRow("folder beside the program, killed after %d ms", delay) << true << delay;
        }
    }
    void killedBuildLeavesACompleteFolderOrNone()
    {
        QFETCH(bool, existingFolder);
        QFETCH(int, delayMs);
        QTemporaryDir dir;
        const QString folder = dir.filePath("kb");
        if (existingFolder) {
            QDir().mkpath(folder);
            QFile program(folder + "/qakb");
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("a program that must stay");
        }
        const QStringList args{"--data", folder, "generate", "--subjects", "100", "--questions", "15000"};
        QProcess p;
        p.start(kCli, args);
        QVERIFY(p.waitForStarted());
        QTest::qWait(delayMs);
        p.kill();
        p.waitForFinished(-1);
        const bool finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        verifyCompleteOrAbsent(folder, 15000);
        if (finished)
            QVERIFY(QFile::exists(folder + "/Database/Data.db"));
        if (existingFolder)
            QVERIFY(QFile::exists(folder + "/qakb"));

        // A second run finishes the job, or says the folder is done.
        const Result again = run(args);
        if (QFile::exists(folder + "/Database/Data.db") && (finished || again.status != 0)) {
            QCOMPARE(again.status, 1);
            QVERIFY(again.err.contains("already exists"));
        } else {
            QCOMPARE(again.status, 0);
        }
        verifyCompleteOrAbsent(folder, 15000);
        QVERIFY(QFile::exists(folder + "/Database/Data.db"));
        // No build folder outlives a run that ended.
        const QStringList leftovers =
            QDir(dir.path()).entryList({"*qakb-init*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            + QDir(folder).entryList({"*qakb-init*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
    }

    // Someone who can write the folder that holds a data folder (a shared
    // group folder, /tmp) plants links where builds are made and cleaned up.
    // Neither the clean-up nor the build follows them.
    void plantedLinksAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("linkName");
        QTest::newRow("at the clean-up name of a dead build") << ".data.qakb-init-999999";
        QTest::newRow("at a dead build's name with a random part") << ".data.qakb-init-999999-Ab3dEf";
        QTest::newRow("at a build name of a later process") << "";
    }
    void plantedLinksAreNeverFollowed()
    {
        QFETCH(QString, linkName);
        QTemporaryDir dir;
        const QString victim = dir.filePath("victim");
        QVERIFY(QDir().mkpath(victim + "/inner"));
        QFile keep(victim + "/inner/precious.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("must stay");
        keep.close();
        const QString parent = dir.filePath("shared");
        QVERIFY(QDir().mkpath(parent));
        QStringList links;
        if (!linkName.isEmpty()) {
            links << linkName;
        } else {
            // The names earlier versions built under, for the next process ids.
            const int next = int(QCoreApplication::applicationPid()) + 1;
            for (int pid = next; pid < next + 400; ++pid)
                links << QStringLiteral(".data.qakb-init-%1").arg(pid);
        }
        for (const QString &l : links)
            QVERIFY(QFile::link(victim, parent + "/" + l));

        const Result r = run({"--data", parent + "/data", "init", "--sample"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(QFile::exists(victim + "/inner/precious.txt"));
        QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"inner"});
        const QFileInfo data(parent + "/data");
        QVERIFY(data.isDir() && !data.isSymLink());
        QVERIFY(QFileInfo(parent + "/data/Database/Data.db").isFile());
        for (const QString &l : links)
            QVERIFY2(QFileInfo(parent + "/" + l).isSymLink(), qPrintable(l));
    }

    // What a killed build left is removed by the next writing command in the
    // folder, with what it holds; a link inside it is removed, not followed.
    // A build whose process runs, and a folder of another user, stay.
    void deadBuildsAreRemovedByWritingCommands_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("init of another folder") << QStringList{"init"};
        QTest::newRow("passwd") << QStringList{"passwd", "modir"};
        QTest::newRow("look --set") << QStringList{"look", "Arm1", "--set", "Height=12"};
    }
    void deadBuildsAreRemovedByWritingCommands()
    {
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        QCOMPARE(run({"--data", data, "init"}).status, 0);
        const QString victim = dir.filePath("victim");
        QVERIFY(QDir().mkpath(victim));
        QFile keep(victim + "/precious.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QString dead = dir.filePath(".data.qakb-init-999999-q1w2e3");
        const QString deadInside = data + "/.qakb-init-999998-x9y8z7";
        const QString alive = dir.filePath(QStringLiteral(".data.qakb-init-%1-aaaaaa").arg(QCoreApplication::applicationPid()));
        const QString lookalike = dir.filePath(".data.qakb-initial-999999");
        for (const QString &d : {dead, deadInside, alive, lookalike})
            QVERIFY(QDir().mkpath(d + "/Database"));
        QVERIFY(QFile::link(victim, dead + "/Database/link"));
        QVERIFY(QFile::link(victim, deadInside + "/link"));

        const QString target = command.first() == "init" ? dir.filePath("other") : data;
        const Result r = run(QStringList{"--data", target} + command, "new-password\n");
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!QFileInfo::exists(dead));
        if (command.first() != "init")
            QVERIFY(!QFileInfo::exists(deadInside));
        QVERIFY(QFileInfo(alive).isDir());
        QVERIFY(QFileInfo(lookalike).isDir());
        QVERIFY(QFile::exists(victim + "/precious.txt"));
    }

    // The database holds the administrator's hash and the knowledge base:
    // a new folder is its owner's alone, whatever the umask.
    void newFoldersArePrivate_data()
    {
        QTest::addColumn<int>("umaskBits");
        QTest::addColumn<bool>("existingFolder");
        for (int u : {0000, 0022, 0077}) {
            QTest::addRow("umask %03o, new folder", u) << u << false;
            QTest::addRow("umask %03o, folder beside the program", u) << u << true;
        }
    }
    void newFoldersArePrivate()
    {
        QFETCH(int, umaskBits);
        QFETCH(bool, existingFolder);
        QTemporaryDir dir;
        const QString folder = dir.filePath("kb");
        if (existingFolder) {
            QVERIFY(QDir().mkpath(folder));
            QFile program(folder + "/qakb");
            QVERIFY(program.open(QIODevice::WriteOnly));
        }
        const Result r = run({"--data", folder, "init", "--sample"}, {}, umaskBits);
        QVERIFY2(r.status == 0, r.err.constData());
        auto mode = [](const QString &path) {
            struct stat st;
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QStringList folders{folder + "/Database", folder + "/Files"};
        if (!existingFolder)
            folders << folder;
        for (const QString &f : folders)
            QVERIFY2(mode(f) == 0700, qPrintable(QStringLiteral("%1: %2").arg(f).arg(mode(f), 0, 8)));
        QStringList files{folder + "/Database/Data.db"};
        for (const QString &f : qakb::dataFolderFiles())
            files << folder + "/" + f;
        for (const QString &f : files)
            QVERIFY2(mode(f) == 0600, qPrintable(QStringLiteral("%1: %2").arg(f).arg(mode(f), 0, 8)));
        // What a writing command adds keeps to the same.
        QCOMPARE(run({"--data", folder, "passwd", "modir"}, "another-pass\n", umaskBits).status, 0);
        QCOMPARE(mode(folder + "/Database/Data.db"), 0600);
    }

    // A database with one damaged b-tree page reads, but no command writes
    // to it: each refuses with the damage named and leaves every byte.
    void damagedPageIsNeverWritten_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("import") << QStringList{"import", "--subject", "1", "PAIRS"};
        QTest::newRow("passwd") << QStringList{"passwd", "modir"};
        QTest::newRow("look --set") << QStringList{"look", "Arm1", "--set", "Height=12"};
    }
    void damagedPageIsNeverWritten()
    {
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        testing::makeFolderWithDamagedPage(dir.path());
        const QString pairs = dir.filePath("pairs.txt");
        QFile f(pairs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("پرسش: یک پرسش\nپاسخ: یک پاسخ\n");
        f.close();
        command.replaceInStrings("PAIRS", pairs);
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);
        const Result r = run(QStringList{"--data", dir.path()} + command, "new-password\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("is damaged") && r.err.contains("Restore it from a backup"), r.err.constData());
        QVERIFY2(r.err.contains("Fragmentation"), r.err.constData());
        QCOMPARE(testing::checksum(file), before);
        // Reading goes on: the damage is in a page no listing needs.
        QCOMPARE(run({"--data", dir.path(), "subjects"}).status, 0);
        QCOMPARE(testing::checksum(file), before);
    }

    // The search file holds the texts: it takes the database's owner, group
    // and mode, and where the searcher cannot give it the group, nobody of
    // the searcher's group gets what the database's group had.
    void searchFileTakesTheDatabasesAccess_data()
    {
        QTest::addColumn<bool>("asOtherUser");
        QTest::newRow("written by the superuser") << false;
        QTest::newRow("written by a user outside the database's group") << true;
    }
    void searchFileTakesTheDatabasesAccess()
    {
        QFETCH(bool, asOtherUser);
        if (::geteuid() != 0)
            QSKIP("giving files to other owners and groups needs the superuser");
        constexpr uid_t owner = 4242;
        constexpr gid_t group = 4343;
        constexpr gid_t searcherGroup = 4545;
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init", "--sample"}).status, 0);
        const QByteArray db = QFile::encodeName(dir.filePath("Database/Data.db"));
        for (const QString &d : {dir.path(), dir.filePath("Database"), dir.filePath("Files")})
            QCOMPARE(::chmod(QFile::encodeName(d).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(dir.filePath("Database")).constData(), owner, group), 0);
        QCOMPARE(::chown(db.constData(), owner, group), 0);
        QCOMPARE(::chmod(db.constData(), 0640), 0);
        // Settled: the search file is written for a database left alone.
        const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, db.constData(), old, 0), 0);

        QProcess p;
        if (asOtherUser) {
            p.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(searcherGroup) != 0 || ::setuid(owner) != 0)
                    ::_exit(99);
            });
        }
        p.start(kCli, {"--data", dir.path(), "search", "--count", "ا"});
        QVERIFY(p.waitForFinished(-1));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        struct stat st;
        QVERIFY2(::stat((db + ".search").constData(), &st) == 0, "no search file was written");
        QCOMPARE(st.st_uid, owner);
        if (asOtherUser) {
            QCOMPARE(st.st_gid, searcherGroup);
            QCOMPARE(int(st.st_mode & 0777), 0600);
        } else {
            QCOMPARE(st.st_gid, group);
            QCOMPARE(int(st.st_mode & 0777), 0640);
        }
    }

    // Import refuses what could fill the memory or never end, and changes
    // nothing: a block past the limit (named with its file and line), a pipe
    // and a device.
    void endlessOrHugeInputIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a 65 MB block without a line break") << "huge" << "line 2: a question or answer longer than 64 MB";
        QTest::newRow("a pipe") << "fifo" << "not a regular file";
        QTest::newRow("/dev/zero") << "zero" << "not a regular file";
    }
    void endlessOrHugeInputIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init", "--sample"}).status, 0);
        QString input = dir.filePath("input.txt");
        if (kind == "huge") {
            QFile f(input);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("پرسش: یک پرسش کوتاه\nپاسخ: ");
            const QByteArray mb(1 << 20, 'a');
            for (int i = 0; i < 65; ++i)
                QCOMPARE(f.write(mb), mb.size());
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else {
            input = "/dev/zero";
        }
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);
        const Result r = run({"--data", dir.path(), "import", "--subject", "1", input});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(input.toUtf8()) && r.err.contains(expected.toUtf8()), r.err.constData());
        QVERIFY(r.err.contains("nothing was imported"));
        QCOMPARE(testing::checksum(file), before);
    }

    // Pipes and devices planted where the program reads files whole: each
    // is taken as a file that cannot be read, never waited on or read for
    // ever.
    void plantedPipesAndDevicesAreNotRead_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("status");
        QTest::newRow("a pipe as the search file") << "Database/Data.db.search" << QStringList{"search", "--count", "ا"} << 0;
        QTest::newRow("a pipe as the database") << "Database/Data.db" << QStringList{"search", "ا"} << 1;
        QTest::newRow("/dev/zero as the font settings") << "Files/Font.ini" << QStringList{"rtf", "--question", "1", "OUT"} << 0;
        QTest::newRow("a pipe as the font settings") << "Files/Font.ini" << QStringList{"pdf", "--question", "1", "OUT"} << 0;
        QTest::newRow("/dev/zero as the password file") << "" << QStringList{"init", "--admin-password-file", "/dev/zero"} << 1;
    }
    void plantedPipesAndDevicesAreNotRead()
    {
        QFETCH(QString, place);
        QFETCH(QStringList, command);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString data = dir.filePath("kb");
        if (command.first() != "init") {
            QCOMPARE(run({"--data", data, "init", "--sample"}).status, 0);
            const QByteArray at = QFile::encodeName(data + "/" + place);
            ::unlink(at.constData());
            if (QTest::currentDataTag() == QByteArray("/dev/zero as the font settings"))
                QVERIFY(QFile::link("/dev/zero", QFile::decodeName(at)));
            else
                QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        }
        command.replaceInStrings("OUT", dir.filePath("out"));
        const Result r = run(QStringList{"--data", data} + command);
        QVERIFY2(r.status == status, r.err.constData());
    }

    void halfMadeFolderIsRefusedUntilForced()
    {
        QTemporaryDir dir;
        testing::makeDamagedFolder(dir.path(), testing::Damage::MissingFiles);
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);

        Result r = run({"--data", dir.path(), "init"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("half made") && r.err.contains("init --force"));
        QCOMPARE(testing::checksum(file), before);

        r = run({"--data", dir.path(), "init", "--force"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(testing::checksum(file) != before);
        verifyCompleteOrAbsent(dir.path(), 0);
        QCOMPARE(run({"--data", dir.path(), "subjects"}).status, 0);

        // --force never replaces a complete folder.
        const QByteArray complete = testing::checksum(file);
        r = run({"--data", dir.path(), "init", "--force"});
        QCOMPARE(r.status, 1);
        QCOMPARE(testing::checksum(file), complete);
    }

    void passwordFromAPipe_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a line") << QByteArray("new pass\n") << true;
        QTest::newRow("a line with CR LF") << QByteArray("new pass\r\n") << true;
        QTest::newRow("no line end") << QByteArray("new pass") << true;
        QTest::newRow("empty line") << QByteArray("\n") << false;
        QTest::newRow("nothing at all") << QByteArray() << false;
        QTest::newRow("spaces only") << QByteArray("   \n") << false;
        QTest::newRow("tabs and spaces") << QByteArray(" \t \n") << false;
    }
    void passwordFromAPipe()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init"}).status, 0);
        const QString file = dir.filePath("Database/Data.db");
        const qint64 users = scalar(file, "SELECT count(*) FROM Users");
        const QString stored = [&] {
            qakb::Database db;
            db.open(file, qakb::Database::Mode::ReadOnly);
            qakb::Statement st = db.prepare("SELECT Password FROM Users");
            return st.step() ? st.text(0) : QString();
        }();
        const Result r = run({"--data", dir.path(), "passwd", "modir"}, input);
        QCOMPARE(r.status, accepted ? 0 : 1);
        QCOMPARE(scalar(file, "SELECT count(*) FROM Users"), users);
        qakb::Database db;
        db.open(file, qakb::Database::Mode::ReadOnly);
        qakb::Statement st = db.prepare("SELECT Password FROM Users");
        QVERIFY(st.step());
        QCOMPARE(st.text(0) != stored, accepted);
        QVERIFY(!st.text(0).contains("new pass"));
    }

    void passwordOnATerminalIsAskedTwiceWithoutEcho()
    {
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init"}).status, 0);
        const auto [status, shown] =
            runOnTerminal({"--data", dir.path(), "passwd", "modir"}, {"hidden-Pass-1", "hidden-Pass-1"});
        QVERIFY2(status == 0, shown.constData());
        QVERIFY(shown.contains("New password for modir: "));
        QVERIFY(shown.contains("Repeat the new password: "));
        QVERIFY2(!shown.contains("hidden-Pass-1"), shown.constData()); // never echoed
        QVERIFY(shown.contains("\"changed\": true"));

        const auto [differ, shown2] =
            runOnTerminal({"--data", dir.path(), "passwd", "modir"}, {"one-Pass", "other-Pass"});
        QCOMPARE(differ, 1);
        QVERIFY(shown2.contains("differ"));
        QVERIFY(!shown2.contains("one-Pass"));

        const auto [blank, shown3] = runOnTerminal({"--data", dir.path(), "passwd", "modir"}, {"   "});
        QCOMPARE(blank, 1);
        QVERIFY(shown3.contains("white space"));
    }

    void subjectLoopsAreListedAndReported()
    {
        QTemporaryDir dir;
        QCOMPARE(run({"--data", dir.path(), "init"}).status, 0);
        {
            qakb::Database db;
            db.open(dir.filePath("Database/Data.db"));
            db.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (1, 1, 1, 'self')");
            db.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (2, 3, 1, 'two')");
            db.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (3, 2, 1, 'three')");
            db.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (4, 3, 2, 'under the loop')");
        }
        const Result r = run({"--data", dir.path(), "subjects"});
        QCOMPARE(r.status, 0);
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        QStringList seen;
        for (const QJsonValue &v : rows)
            seen << QStringLiteral("%1:%2").arg(v["SubID"].toInt()).arg(v["depth"].toInt());
        // Index order puts 1 (Parent 1) before 3 (Parent 2) and 2 (Parent 3):
        // the loop 2 <-> 3 is cut at 3, the first of them.
        QCOMPARE(seen, (QStringList{"1:0", "3:0", "2:1", "4:1"}));
        QVERIFY(r.err.contains("subject 3 is part of a loop"));
        QVERIFY(r.err.contains("subject 1 is part of a loop"));
        QVERIFY(!r.err.contains("subject 2 ") && !r.err.contains("subject 4 "));

        const Result path = run({"--data", dir.path(), "path", "2"});
        QCOMPARE(QJsonDocument::fromJson(path.out).object().value("path").toString(), QStringLiteral("three/two"));
    }
};

QTEST_GUILESS_MAIN(TestCliSafety)
#include "tst_clisafety.moc"
