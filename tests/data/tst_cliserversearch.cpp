// qakb-cli search on a knowledge base on the real test server: the same
// command line prints the same bytes as on a data folder holding the same
// base, and gives the same status and message when it is refused; a folder
// whose Files/Server.ini names the server is searched there, not in the
// search file left beside its old database.
#include "pg/PgConnection.h"
#include "pg/PgSchema.h"
#include "PgTestServer.h"
#include "ProgramRun.h"

#include <QtTest>

using namespace qakb;

namespace {

const QString kProgram = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestCliServerSearch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<PgTestDatabase> m_db;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("kb"));
        const ProgramRun made = runProgram(kProgram, {QStringLiteral("--data"), m_folder, QStringLiteral("generate"),
                                                      QStringLiteral("--subjects"), QStringLiteral("40"),
                                                      QStringLiteral("--questions"), QStringLiteral("1500"),
                                                      QStringLiteral("--seed"), QStringLiteral("7")});
        QVERIFY2(made.status == 0, made.err.constData());
        m_db = std::make_unique<PgTestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        const ProgramRun copied = runProgram(kProgram, {QStringLiteral("copy"), m_folder, m_db->url()});
        QVERIFY2(copied.status == 0, copied.err.constData());
        QVERIFY2(!copied.err.contains("warning"), copied.err.constData());
    }

    // A copy to a server leaves it indexed for search, as init does.
    void copyAndInitMakeTheSearchIndexes()
    {
        pg::Connection c;
        c.open(m_db->conninfo());
        QVERIFY(pg::hasSearchIndexes(c));
        PgTestDatabase made;
        QVERIFY2(made.isValid(), qPrintable(made.error()));
        const ProgramRun init = runProgram(kProgram, {"--server", made.url(), "init", "--sample"});
        QVERIFY2(init.status == 0, init.err.constData());
        pg::Connection d;
        d.open(made.conninfo());
        QVERIFY(pg::hasSearchIndexes(d));
    }

    void sameOutputAsTheFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("common term") << QStringList{u("است")};
        QTest::newRow("two letters, both places") << QStringList{"--place", "2", u("ژو")};
        QTest::newRow("answer, in a branch") << QStringList{"--place", "1", "--branch", "2", u("است")};
        QTest::newRow("operators") << QStringList{"--place", "2", u("است+ای×که-نه")};
        QTest::newRow("underscore and percent") << QStringList{"--place", "2", u("م_ر×50%")};
        QTest::newRow("count only") << QStringList{"--count", "--place", "2", u("ا")};
        QTest::newRow("folded, arabic letters") << QStringList{"--fold", "--place", "2", u("\u0643\u064A")};
        QTest::newRow("folded, in a branch") << QStringList{"--fold", "--branch", "3", u("ی")};
        QTest::newRow("leading operator after --") << QStringList{"--", u("-است")};
        QTest::newRow("backslash and quote") << QStringList{"--place", "2", u("\\'")};
        QTest::newRow("no hits") << QStringList{u("zzqq")};
        QTest::newRow("branch naming no subject") << QStringList{"--branch", "999999", u("است")};
        QTest::newRow("empty text") << QStringList{""};
        QTest::newRow("bad place") << QStringList{"--place", "7", u("است")};
        QTest::newRow("term folding to nothing") << QStringList{"--fold", u("\u064B")};
    }

    void sameOutputAsTheFolder()
    {
        QFETCH(QStringList, args);
        const ProgramRun local = runProgram(kProgram, QStringList{"--data", m_folder, "search"} + args);
        const ProgramRun server = runProgram(kProgram, QStringList{"--server", m_db->url(), "search"} + args);
        QCOMPARE(server.status, local.status);
        QCOMPARE(server.out, local.out);
        if (local.status == 0) {
            QVERIFY(local.out.startsWith('{'));
        } else {
            // The same reason; a data error names the server instead of the folder.
            QVERIFY(!server.err.isEmpty());
            if (local.status == 2)
                QCOMPARE(server.err, local.err);
        }
    }

    // The folder's Files/Server.ini sends the search to the server even where
    // a current search file lies beside the folder's own database.
    void folderNamingTheServerIsSearchedThere()
    {
        const QString before = QString::fromUtf8(
            runProgram(kProgram, {"--data", m_folder, "search", "--count", "--place", "2", u("است")}).out);
        QVERIFY(before.contains(QLatin1String("\"count\"")));
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        QVERIFY(runProgram(kProgram, {"copy", m_folder, db.url()}).status == 0);
        pg::Connection c;
        c.open(db.conninfo());
        c.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 2 = 0"));

        const QStringList args{"search", "--place", "2", u("است")};
        const ProgramRun fromFile = runProgram(kProgram, QStringList{"--data", m_folder} + args);
        // The folder as it is, its search file current, now naming the server.
        QFile ini(m_folder + QStringLiteral("/Files/Server.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Server]\r\nUrl=%1\r\n").arg(db.url()).toUtf8());
        ini.close();
        const ProgramRun viaFolder = runProgram(kProgram, QStringList{"--data", m_folder} + args);
        QVERIFY(ini.remove());
        const ProgramRun viaServer = runProgram(kProgram, QStringList{"--server", db.url()} + args);
        QVERIFY2(viaFolder.status == 0, viaFolder.err.constData());
        QCOMPARE(viaFolder.out, viaServer.out);
        QVERIFY(viaFolder.out != fromFile.out);
    }
};

QTEST_GUILESS_MAIN(TestCliServerSearch)
#include "tst_cliserversearch.moc"
