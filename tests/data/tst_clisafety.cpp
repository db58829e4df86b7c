// The command-line tool on folders it must refuse, killed half way, and
// asked for a password on a terminal.
#include "DamagedFolder.h"
#include "Database.h"
#include "KnowledgeBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <pty.h>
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

Result run(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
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
