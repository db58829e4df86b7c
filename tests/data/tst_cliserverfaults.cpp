// A server that goes away and comes back while the program works on it: a
// cluster of the test's own (scripts/test-postgres.sh start, then halt and
// resume, which ends every connection as a crash would). Browsing, a save and
// an import hit by the stop fail with a message that says the connection was
// lost, leave nothing half written, and the next action after the server is
// back works without opening anything anew. A client killed during an
// import leaves all of it or none; qakb-cli says in English what failed.
#include "PgTestServer.h"
#include "ProgramRun.h"
#include "TestFolder.h"
#include "fixtures.h"

#include "data/ImportSave.h"
#include "data/SubjectEditor.h"
#include "data/uDM.h"
#include "pg/PgConnection.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace qakb;

namespace {

const QString kScript = QStringLiteral(QAKB_FIXTURES_DIR "/../../scripts/test-postgres.sh");
const QString kProgram = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");
const QString kQ = QStringLiteral("\u067E\u0631\u0633\u0634:");
const QString kA = QStringLiteral("\u067E\u0627\u0633\u062E:");

} // namespace

class TestCliServerFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_state;
    bool m_started = false;

    bool server(const QString &action)
    {
        QProcess p;
        p.start(kScript, {action, m_state.path()});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("%s: %s", qPrintable(action), p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    // Runs the work with the server stopped, then starts it again.
    template<class F>
    DataError failureWhileHalted(F &&work)
    {
        if (!server(QStringLiteral("halt")))
            return DataError(QStringLiteral("the test server did not stop"));
        DataError caught(QStringLiteral("nothing failed"));
        try {
            work();
        } catch (const DataError &e) {
            caught = e;
        }
        server(QStringLiteral("resume"));
        return caught;
    }

    static qint64 count(TestFolder &f, const QString &sql, const QVariantList &params = {})
    {
        // The test's own connection went with the stop as well.
        return f.scalar(sql, params);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_state.isValid());
        QVERIFY(server(QStringLiteral("start")));
        m_started = true;
        QFile info(m_state.filePath(QStringLiteral("conninfo")));
        QVERIFY(info.open(QIODevice::ReadOnly));
        // The test folders' databases are made on this cluster.
        qputenv("QAKB_TEST_PG", info.readAll().trimmed());
    }

    void cleanupTestCase()
    {
        if (m_started)
            server(QStringLiteral("stop"));
    }

    void browsingReportsTheLossAndGoesOnWhenTheServerIsBack()
    {
        QAKB_OPEN_TEST_FOLDER(f, TestFolder::Backend::Server);
        const qint64 root = f.addSubject(0, 1, QStringLiteral("\u0639\u0644\u0648\u0645"));
        f.addSubject(root, 1, QStringLiteral("child"));
        f.addQuestion(root, QStringLiteral("q1"));
        TDM dm(f.path());
        dm.openDatabase();
        QVERIFY(dm.usesServer());
        dm.tbSubject->open();
        QCOMPARE(dm.tbSubject->recordCount(), 2);

        const DataError e = failureWhileHalted([&] { dm.tbSubject->refresh(); });
        QVERIFY2(e.isConnectionLost(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("connection")), qPrintable(e.message()));

        // Back: the same module reads again, and sees a write made meanwhile.
        f.addSubject(0, 2, QStringLiteral("later"));
        dm.tbSubject->refresh();
        QCOMPARE(dm.tbSubject->recordCount(), 3);
        QCOMPARE(dm.ShowTreePath(QString::number(root)), QStringLiteral("\u0639\u0644\u0648\u0645"));
        dm.tbMain->open();
        dm.tbMain->setFilter(QStringLiteral("P = %1").arg(root));
        dm.tbMain->refresh();
        QCOMPARE(dm.tbMain->asString(QStringLiteral("Q")), QStringLiteral("q1"));
    }

    void aSaveHitByTheStopWritesNothing()
    {
        QAKB_OPEN_TEST_FOLDER(f, TestFolder::Backend::Server);
        const qint64 root = f.addSubject(0, 1, QStringLiteral("root"));
        TDM dm(f.path());
        dm.openDatabase();
        SubjectEditor editor(dm.database());
        editor.insert(root, QStringLiteral("before"));

        const DataError e = failureWhileHalted([&] { editor.insert(root, QStringLiteral("during")); });
        QVERIFY2(e.isConnectionLost(), qPrintable(e.message()));
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Subject WHERE Title = 'during'")), 0);

        // A save begun with a write and cut before its commit leaves none of it.
        {
            Database::Transaction tx(dm.database());
            Statement st = dm.database().prepare(QStringLiteral("UPDATE Subject SET Title = 'half' WHERE SubID = ?"));
            st.bind(1, root);
            st.step();
            QVERIFY(server(QStringLiteral("halt")));
            try {
                tx.commit();
                QFAIL("a commit went through with the server stopped");
            } catch (const DataError &cut) {
                QVERIFY2(cut.isConnectionLost(), qPrintable(cut.message()));
            }
        }
        QVERIFY(server(QStringLiteral("resume")));
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Subject WHERE Title = 'half'")), 0);

        editor.insert(root, QStringLiteral("after"));
        editor.rename(root, QStringLiteral("renamed"));
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Subject WHERE Parent = ?"), {root}), 2);
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Subject WHERE Title = 'renamed'")), 1);
    }

    void anImportCutInTheMiddleLeavesNoneOfIt()
    {
        QAKB_OPEN_TEST_FOLDER(f, TestFolder::Backend::Server);
        const qint64 subject = f.addSubject(0, 1, QStringLiteral("import"));
        TDM dm(f.path());
        dm.openDatabase();
        Database &db = dm.database();
        // The stop comes after half the pairs were written.
        bool halted = false;
        try {
            Database::Transaction tx(db);
            ImportSaver saver(db, subject);
            for (int i = 0; i < 200; ++i) {
                if (i == 100) {
                    QVERIFY(server(QStringLiteral("halt")));
                    halted = true;
                }
                saver.save("t", QStringLiteral("q%1").arg(i).toUtf8(), "a");
            }
            tx.commit();
            QFAIL("the import went on with the server stopped");
        } catch (const DataError &caught) {
            QVERIFY2(caught.isConnectionLost(), qPrintable(caught.message()));
        }
        QVERIFY(halted);
        QVERIFY(server(QStringLiteral("resume")));
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {subject}), 0);
        // The next import goes in whole.
        {
            Database::Transaction tx(db);
            ImportSaver saver(db, subject);
            saver.addQuestion("one", "one");
            saver.setAnswer("first");
            saver.addQuestion("two", "two");
            saver.setAnswer("second");
            QCOMPARE(saver.finish(), 2);
            tx.commit();
        }
        QCOMPARE(count(f, QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {subject}), 2);
    }

    // The command line on a stopped server: a message in English, status 1;
    // the same command works once the server is back.
    void theCommandLineSaysWhatFailed()
    {
        QAKB_OPEN_TEST_FOLDER(f, TestFolder::Backend::Server);
        f.addSubject(0, 1, QStringLiteral("root"));
        QVERIFY(server(QStringLiteral("halt")));
        const ProgramRun down = runProgram(kProgram, {QStringLiteral("--data"), f.path(), QStringLiteral("subjects")});
        QVERIFY(server(QStringLiteral("resume")));
        QCOMPARE(down.status, 1);
        QVERIFY2(down.err.contains("Cannot connect to the server"), down.err.constData());
        const ProgramRun up = runProgram(kProgram, {QStringLiteral("--data"), f.path(), QStringLiteral("subjects")});
        QVERIFY2(up.status == 0, up.err.constData());
        QVERIFY2(up.out.contains("root"), up.out.constData());
    }

    // qakb-cli import on a server, killed once the server holds its open
    // transaction and again a moment later: all of the pairs or none.
    void importKilledIsAllOrNothing()
    {
        QAKB_OPEN_TEST_FOLDER(f, TestFolder::Backend::Server);
        const qint64 subject = f.addSubject(0, 1, QStringLiteral("target"));
        const int pairs = 3000;
        QByteArray big;
        const QByteArray filler = QString(200, QChar(0x0628)).toUtf8();
        for (int i = 0; i < pairs; ++i)
            big += (kQ + QStringLiteral(" killed %1 ").arg(i)).toUtf8() + filler + "\n" + kA.toUtf8() + " " + filler
                + "\n";
        QTemporaryDir files;
        QFile file(files.filePath(QStringLiteral("big.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(big) == big.size());
        file.close();

        int landedInside = 0;
        for (const int extraMs : {0, 150, -1}) {
            const qint64 before = count(f, QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {subject});
            QProcess p;
            p.start(kProgram, {QStringLiteral("--data"), f.path(), QStringLiteral("import"), QStringLiteral("--subject"),
                               QString::number(subject), file.fileName()});
            QVERIFY(p.waitForStarted(-1));
            if (extraMs >= 0) {
                // Until the import's transaction is open on the server.
                while (p.state() == QProcess::Running
                       && count(f, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                  "current_database() AND xact_start IS NOT NULL AND pid <> "
                                                  "pg_backend_pid() AND query LIKE 'INSERT INTO Main%'"))
                           == 0)
                    QTest::qWait(2);
                QTest::qWait(extraMs);
                if (p.state() == QProcess::Running) {
                    ++landedInside;
                    p.kill();
                }
            }
            p.waitForFinished(-1);
            const qint64 added = count(f, QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {subject}) - before;
            QVERIFY2(added == 0 || added == pairs,
                     qPrintable(QStringLiteral("%1 of %2 pairs saved").arg(added).arg(pairs)));
            if (extraMs < 0) {
                QCOMPARE(p.exitCode(), 0);
                QCOMPARE(added, qint64(pairs));
            }
        }
        QVERIFY(landedInside >= 1);
    }
};

QTEST_GUILESS_MAIN(TestCliServerFaults)
#include "tst_cliserverfaults.moc"
