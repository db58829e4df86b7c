// The knowledge base's schema on the real test server: the file's tables and
// columns, keys copied as they are, text ordered as SQLite orders it, and the
// schema version checked as the file's is (newer refused, older upgraded only
// by a writer, a foreign database refused).
#include "pg/PgSchema.h"
#include "PgTestServer.h"
#include "data/Schema.h"
#include "TestFolder.h"

#include <QtTest>

using namespace qakb;
using qakb::pg::Connection;

Q_DECLARE_METATYPE(qakb::RefusedError::Reason)

namespace {

QStringList strings(Connection &c, const QString &sql)
{
    pg::Statement st = c.statement(sql);
    QStringList out;
    while (st.step())
        out << (st.isNull(0) ? QStringLiteral("NULL") : st.text(0));
    return out;
}

QStringList strings(Database &db, const QString &sql)
{
    Statement st = db.prepare(sql);
    QStringList out;
    while (st.step())
        out << (st.isNull(0) ? QStringLiteral("NULL") : st.text(0));
    return out;
}

void makeKnowledgeBase(Connection &c)
{
    BackendTransaction tx(c);
    pg::createSchema(c);
    tx.commit();
}

// Upgrade steps of a later program, for the upgrade tests.
void addMenuHint(Connection &c)
{
    c.exec(QStringLiteral("ALTER TABLE tbMenu ADD COLUMN Hint text"));
}

void failingStep(Connection &c)
{
    c.exec(QStringLiteral("ALTER TABLE tbMenu ADD COLUMN Hint text"));
    c.exec(QStringLiteral("SELECT no_such_function()"));
}

} // namespace

class TestPgSchema : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgTestDatabase> m_db;
    Connection m_conn;

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<PgTestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn.open(m_db->conninfo());
    }

    void cleanup()
    {
        m_conn.close();
        m_db.reset();
    }

    void tablesAndColumnsAreTheFiles()
    {
        makeKnowledgeBase(m_conn);
        TestFolder file;
        for (const TableColumns &t : requiredTables()) {
            const QString table = QString::fromLatin1(t.table);
            QCOMPARE(m_conn.columns(table), file.db().columns(table));
        }
        QCOMPARE(pg::schemaVersion(m_conn), 1); // the server counts its own steps: no change history there yet
        // SQL written for the file reads the server's tables as they are.
        m_conn.exec(QStringLiteral("INSERT INTO tbGraphic (GName, \"Left\", \"Top\") VALUES ('x', 1, 2)"));
        pg::Statement st = m_conn.statement(QStringLiteral("SELECT GraphID, Visible, \"Left\" FROM tbGraphic"));
        QVERIFY(st.step());
        QCOMPARE(st.columnName(0), QStringLiteral("GraphID"));
        QCOMPARE(st.columnName(2), QStringLiteral("Left"));
        QCOMPARE(st.value(1), QVariant(qlonglong(1)));
    }

    void copyKeepsKeysAndValues()
    {
        TestFolder file;
        const qint64 root = file.addSubject(0, 1, QStringLiteral("فقه"));
        const qint64 child = file.addSubject(root, 1, QStringLiteral("نماز"));
        const qint64 removed = file.addSubject(root, 2, QStringLiteral("حذف شده"));
        file.exec(QStringLiteral("DELETE FROM Subject WHERE SubID = ?"), {removed});
        file.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (500, ?, 'q', NULL)"), {child});
        file.addQuestion(child, QStringLiteral("پرسش «دوم»"), QStringLiteral("پاسخ\r\nدو خط"));
        QByteArray picture;
        for (int i = 0; i < 3000; ++i)
            picture.append(char(i * 7));
        file.exec(QStringLiteral("INSERT INTO tbPic (rowid, PicID, Pic) VALUES (9, 4, ?)"), {picture});
        file.exec(QStringLiteral("INSERT INTO tbGraphic (GName, Hint, \"Left\", \"Top\") VALUES ('Logo', '', 3, 4)"));
        {
            BackendTransaction tx(m_conn);
            pg::createSchema(m_conn);
            const QHash<QString, qint64> rows = pg::copyFromFile(file.db(), m_conn);
            QCOMPARE(rows.value(QStringLiteral("Subject")), 2);
            QCOMPARE(rows.value(QStringLiteral("Main")), 2);
            tx.commit();
        }
        const QString sameOnBoth[] = {
            QStringLiteral("SELECT SubID || '|' || Parent || '|' || ItemOrder || '|' || Title FROM Subject ORDER BY SubID"),
            QStringLiteral("SELECT rowid || '|' || P || '|' || Q || '|' || coalesce(A, 'NULL') FROM Main ORDER BY rowid"),
            QStringLiteral("SELECT rowid || '|' || PicID || '|' || length(Pic) FROM tbPic ORDER BY rowid"),
            QStringLiteral("SELECT GraphID || '|' || GName || '|' || coalesce(Hint, 'NULL') || '|' || \"Left\" "
                           "FROM tbGraphic"),
        };
        for (const QString &sql : sameOnBoth)
            QCOMPARE(strings(m_conn, sql), strings(file.db(), sql));
        pg::Statement pic = m_conn.statement(QStringLiteral("SELECT Pic FROM tbPic"));
        QVERIFY(pic.step());
        QCOMPARE(pic.value(0).toByteArray(), picture);
        // New rows take keys past the copied ones, and past a subject key
        // the file gave once and lost to a delete: never used twice.
        pg::Statement subject = m_conn.statement(QStringLiteral(
            "INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (0, 9, 'new') RETURNING SubID"));
        QVERIFY(subject.step());
        QCOMPARE(subject.int64(0), removed + 1);
        pg::Statement question = m_conn.statement(QStringLiteral("INSERT INTO Main (P) VALUES (1) RETURNING rowid"));
        QVERIFY(question.step());
        QCOMPARE(question.int64(0), 502);
        pg::Statement menu = m_conn.statement(QStringLiteral("INSERT INTO tbMenu (Title) VALUES ('m') RETURNING MenuID"));
        QVERIFY(menu.step());
        QCOMPARE(menu.int64(0), 1);
    }

    void textIsOrderedAsTheFileOrdersIt()
    {
        makeKnowledgeBase(m_conn);
        TestFolder file;
        const QStringList titles{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a b"), QStringLiteral("ab"),
                                 QStringLiteral("ي"), QStringLiteral("ی"), QStringLiteral("ك"), QStringLiteral("ک"),
                                 QStringLiteral("آب"), QStringLiteral("اب"), QStringLiteral("é"), QStringLiteral("e\u0301"),
                                 QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("_"), QStringLiteral("")};
        for (const QString &t : titles) {
            file.addSubject(0, 1, t);
            auto insert = m_conn.prepare(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (0, 1, $1)"));
            insert->bind(1, t);
            insert->step();
        }
        const QString sql = QStringLiteral("SELECT Title FROM Subject ORDER BY Title, SubID");
        QCOMPARE(strings(m_conn, sql), strings(file.db(), sql));
        const QString like = QStringLiteral("SELECT Title FROM Subject WHERE Title LIKE 'b%' ORDER BY SubID");
        QCOMPARE(strings(m_conn, like), QStringList{QStringLiteral("b")});
    }

    void refusedAsAFileIsRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<RefusedError::Reason>("reason");
        QTest::addColumn<QString>("detail");
        QTest::newRow("empty database") << "" << RefusedError::ForeignServer << "qakb-cli --server URL init";
        QTest::newRow("another program's tables") << "CREATE TABLE invoices (id int)" << RefusedError::ForeignServer
                                                  << "no schema version";
        QTest::newRow("newer schema") << "KB; UPDATE qakb_schema SET version = 2" << RefusedError::Newer
                                      << "schema 2; this version reads schema 1";
        QTest::newRow("table missing") << "KB; DROP TABLE tbMenu" << RefusedError::ForeignServer << "no table tbMenu";
        QTest::newRow("column missing") << "KB; ALTER TABLE Main DROP COLUMN Mazhab" << RefusedError::ForeignServer
                                        << "table Main has no column Mazhab";
    }

    void refusedAsAFileIsRefused()
    {
        QFETCH(QString, setup);
        QFETCH(RefusedError::Reason, reason);
        QFETCH(QString, detail);
        if (setup.startsWith(QLatin1String("KB"))) {
            makeKnowledgeBase(m_conn);
            setup = setup.mid(3);
        }
        if (!setup.isEmpty())
            m_conn.exec(setup);
        const QStringList tablesBefore = strings(m_conn, QStringLiteral("SELECT tablename FROM pg_tables WHERE "
                                                                        "schemaname = 'public' ORDER BY 1"));
        for (const Access access : {Access::ReadOnly, Access::ReadWrite}) {
            try {
                pg::checkKnowledgeBase(m_conn, access);
                QFAIL("accepted");
            } catch (const RefusedError &e) {
                QCOMPARE(e.reason(), reason);
                QVERIFY2(e.detail().contains(detail), qPrintable(e.detail()));
                // The same message as for a file, naming the server's database.
                QCOMPARE(e.message(), RefusedError::englishText(reason, m_conn.describe(), e.detail()));
                QVERIFY2(e.message().contains(m_db->name()), qPrintable(e.message()));
            }
        }
        QCOMPARE(strings(m_conn, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1")),
                 tablesBefore);
    }

    void olderSchemaIsUpgradedOnlyByAWriter()
    {
        makeKnowledgeBase(m_conn);
        const QVector<pg::UpgradeStep> later{addMenuHint};
        try {
            pg::checkKnowledgeBase(m_conn, Access::ReadOnly, later);
            QFAIL("a reader upgraded the schema");
        } catch (const RefusedError &e) {
            QCOMPARE(e.reason(), RefusedError::Older);
            QCOMPARE(e.detail(), QStringLiteral("schema 1 of 2"));
        }
        QCOMPARE(pg::schemaVersion(m_conn), 1);
        QVERIFY(!m_conn.columns(QStringLiteral("tbMenu")).contains(QStringLiteral("Hint")));

        pg::checkKnowledgeBase(m_conn, Access::ReadWrite, later);
        QCOMPARE(pg::schemaVersion(m_conn), 2);
        QVERIFY(m_conn.columns(QStringLiteral("tbMenu")).contains(QStringLiteral("Hint")));
        // Done once: a second writer finds nothing to do.
        pg::checkKnowledgeBase(m_conn, Access::ReadWrite, later);
        QCOMPARE(pg::schemaVersion(m_conn), 2);
    }

    void failedUpgradeStepChangesNothing()
    {
        makeKnowledgeBase(m_conn);
        QVERIFY_THROWS_EXCEPTION(DataError, pg::checkKnowledgeBase(m_conn, Access::ReadWrite, {failingStep}));
        QCOMPARE(m_conn.transactionDepth(), 0);
        QCOMPARE(pg::schemaVersion(m_conn), 1);
        QVERIFY(!m_conn.columns(QStringLiteral("tbMenu")).contains(QStringLiteral("Hint")));
        pg::checkKnowledgeBase(m_conn, Access::ReadOnly);
    }

    void schemaIsMadeOnlyWhereNoneIs_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("a knowledge base already") << "KB" << "already holds a knowledge base";
        QTest::newRow("a table of the same name") << "CREATE TABLE main (x int)" << "already has a table named Main";
    }

    void schemaIsMadeOnlyWhereNoneIs()
    {
        QFETCH(QString, setup);
        QFETCH(QString, inMessage);
        if (setup == QLatin1String("KB"))
            makeKnowledgeBase(m_conn);
        else
            m_conn.exec(setup);
        const QStringList before = strings(m_conn, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                                                  "'public' ORDER BY 1"));
        try {
            makeKnowledgeBase(m_conn);
            QFAIL("a second schema was made");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(inMessage), qPrintable(e.message()));
        }
        QCOMPARE(strings(m_conn, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1")),
                 before);
    }
};

QTEST_GUILESS_MAIN(TestPgSchema)
#include "tst_pgschema.moc"
