// The libpq layer against the real test server: values bound and read back
// as SQLite's layer gives them, errors with the server's SQLSTATE, nested
// transactions, notices between two connections, a lost connection.
#include "pg/PgConnection.h"
#include "PgTestServer.h"

#include <QtTest>

using qakb::BackendTransaction;
using qakb::DataError;
namespace pg = qakb::pg;

Q_DECLARE_METATYPE(QMetaType::Type)

class TestPgConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgTestDatabase> m_db;
    pg::Connection m_conn;

    qint64 count(const QString &table)
    {
        pg::Statement st = m_conn.statement(QStringLiteral("SELECT count(*) FROM ") + table);
        st.step();
        return st.int64(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<PgTestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn.open(m_db->conninfo());
        QVERIFY(m_conn.serverVersion() >= 150000);
        m_conn.exec(QStringLiteral("CREATE TABLE t (id bigint PRIMARY KEY, i bigint, d double precision, "
                                   "s text, b bytea, f boolean)"));
    }

    void init() { m_conn.exec(QStringLiteral("DELETE FROM t")); }

    void valuesComeBackAsBound_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("bound");
        QTest::addColumn<QVariant>("expected");
        QByteArray allBytes;
        for (int i = 0; i < 256; ++i)
            allBytes.append(char(i));
        QTest::newRow("largest integer") << "i" << QVariant(qlonglong(9223372036854775807LL))
                                         << QVariant(qlonglong(9223372036854775807LL));
        QTest::newRow("smallest integer") << "i" << QVariant(qlonglong(-9223372036854775807LL - 1))
                                          << QVariant(qlonglong(-9223372036854775807LL - 1));
        QTest::newRow("int reads as 64-bit") << "i" << QVariant(int(-7)) << QVariant(qlonglong(-7));
        QTest::newRow("bool binds as integer") << "i" << QVariant(true) << QVariant(qlonglong(1));
        QTest::newRow("double keeps every digit") << "d" << QVariant(0.1 + 0.2) << QVariant(0.1 + 0.2);
        QTest::newRow("persian text") << "s" << QVariant(QStringLiteral("سلام «دنیا» ي ك \u200c"))
                                      << QVariant(QStringLiteral("سلام «دنیا» ي ك \u200c"));
        QTest::newRow("text with quote and backslash") << "s" << QVariant(QStringLiteral("it's \\%_ $1"))
                                                       << QVariant(QStringLiteral("it's \\%_ $1"));
        QTest::newRow("empty text is not null") << "s" << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
        QTest::newRow("null text is null") << "s" << QVariant(QString()) << QVariant();
        QTest::newRow("invalid is null") << "i" << QVariant() << QVariant();
        QTest::newRow("every byte value") << "b" << QVariant(allBytes) << QVariant(allBytes);
        QTest::newRow("empty blob") << "b" << QVariant(QByteArray("")) << QVariant(QByteArray(""));
        QTest::newRow("boolean reads as integer") << "f" << QVariant(QStringLiteral("true")) << QVariant(qlonglong(1));
    }

    void valuesComeBackAsBound()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, bound);
        QFETCH(QVariant, expected);
        auto insert = m_conn.prepare(QStringLiteral("INSERT INTO t (id, %1) VALUES ($1, $2)").arg(column));
        insert->bindAll({1, bound});
        QVERIFY(!insert->step());
        QCOMPARE(insert->changes(), 1);
        auto read = m_conn.prepare(QStringLiteral("SELECT %1 FROM t WHERE id = $1").arg(column));
        read->bind(1, 1);
        QVERIFY(read->step());
        const QVariant got = read->value(0);
        QCOMPARE(got.isValid(), expected.isValid());
        QCOMPARE(read->isNull(0), !expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(got.typeId(), expected.typeId());
            QCOMPARE(got, expected);
        }
        QVERIFY(!read->step());
    }

    void copyTakesEveryValueAsBound()
    {
        QByteArray allBytes;
        for (int i = 0; i < 256; ++i)
            allBytes.append(char(i));
        const QList<QVariantList> rows{
            {1, qlonglong(-9223372036854775807LL - 1), 0.1 + 0.2, QStringLiteral("tab\there\nnew line\r\nCRLF"), allBytes},
            {2, QVariant(), QVariant(), QString(), QVariant()},
            {3, 0, -1e300, QStringLiteral("\\N"), QByteArray("")},
            {4, true, 1.5, QString(QLatin1String("")), QByteArray("\\x00")},
            {5, 7, 2.0, QStringLiteral("back\\slash \\t «پرسش» \u200c"), QByteArray("\t\n")},
        };
        int next = 0;
        const qint64 taken = m_conn.copyIn(QStringLiteral("COPY t (id, i, d, s, b) FROM STDIN"), [&](QByteArray &chunk) {
            if (next == rows.size())
                return false;
            const QVariantList &row = rows.at(next++);
            for (int i = 0; i < row.size(); ++i) {
                if (i > 0)
                    chunk += '\t';
                pg::appendCopyText(chunk, row.at(i));
            }
            chunk += '\n';
            return true;
        });
        QCOMPARE(taken, rows.size());
        pg::Statement read = m_conn.statement(QStringLiteral("SELECT id, i, d, s, b FROM t ORDER BY id"));
        for (const QVariantList &row : rows) {
            QVERIFY(read.step());
            for (int i = 0; i < row.size(); ++i) {
                const QVariant expected = row.at(i).typeId() == QMetaType::Bool || row.at(i).typeId() == QMetaType::Int
                    ? QVariant(row.at(i).toLongLong())
                    : row.at(i);
                const bool null = !expected.isValid() || (expected.typeId() == QMetaType::QString && expected.toString().isNull());
                QCOMPARE(read.isNull(i), null);
                if (!null)
                    QCOMPARE(read.value(i), expected);
            }
        }
        QVERIFY(!read.step());
    }

    void copyStoppedByTheProgramLeavesNothing()
    {
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(DataError, m_conn.copyIn(QStringLiteral("COPY t (id) FROM STDIN"), [&](QByteArray &chunk) {
            chunk += QByteArray::number(++calls) + '\n';
            if (calls == 3)
                throw DataError(QStringLiteral("the source broke"));
            return true;
        }));
        QCOMPARE(count(QStringLiteral("t")), 0);
        // A row the server cannot take ends the COPY with its error.
        try {
            m_conn.copyIn(QStringLiteral("COPY t (id, i) FROM STDIN"), [](QByteArray &chunk) {
                chunk += "1\tnot a number\n";
                return false;
            });
            QFAIL("the server took text for a number");
        } catch (const DataError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("22P02"));
            QVERIFY2(e.message().startsWith(QStringLiteral("COPY t (id, i) FROM STDIN failed")), qPrintable(e.message()));
        }
        QCOMPARE(count(QStringLiteral("t")), 0);
    }

    void statementsRunAgainAfterReset()
    {
        auto insert = m_conn.prepare(QStringLiteral("INSERT INTO t (id, s) VALUES ($1, $2) RETURNING id * 10"));
        for (int id = 1; id <= 3; ++id) {
            insert->reset();
            insert->bindAll({id, QStringLiteral("row %1").arg(id)});
            QVERIFY(insert->step());
            QCOMPARE(insert->int64(0), id * 10);
        }
        // A parameter used twice, and one left unbound, which is NULL.
        auto read = m_conn.prepare(QStringLiteral("SELECT id, $2::text IS NULL FROM t WHERE id >= $1 AND s <> $3 "
                                                  "ORDER BY id"));
        read->bind(1, 2);
        read->bind(3, QStringLiteral("row 3"));
        QVERIFY(read->step());
        QCOMPARE(read->columnName(0), QStringLiteral("id"));
        QCOMPARE(read->int64(0), 2);
        QCOMPARE(read->int64(1), 1);
        QVERIFY(!read->step());
        QVERIFY(!read->step());
    }

    void questionMarksBecomeNumberedPlaceholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("in order") << "SELECT a FROM t WHERE b = ? AND c IN (?, ?)"
                                  << "SELECT a FROM t WHERE b = $1 AND c IN ($2, $3)";
        QTest::newRow("literal with doubled quote") << "SELECT 'it''s ?', ?" << "SELECT 'it''s ?', $1";
        QTest::newRow("quoted name") << "SELECT \"wh?t\"\"?\" FROM t WHERE x = ?"
                                     << "SELECT \"wh?t\"\"?\" FROM t WHERE x = $1";
        QTest::newRow("line comment") << "SELECT ? -- what ?\n, ?" << "SELECT $1 -- what ?\n, $2";
        QTest::newRow("nested block comment") << "SELECT /* a /* ? */ still ? */ ?" << "SELECT /* a /* ? */ still ? */ $1";
        QTest::newRow("dollar-quoted text") << "SELECT $$?$$, $tag$ ' ? $tag$, ?" << "SELECT $$?$$, $tag$ ' ? $tag$, $1";
        QTest::newRow("escape string") << "SELECT E'\\'?', ?" << "SELECT E'\\'?', $1";
        QTest::newRow("backslash in a plain literal") << "SELECT '\\', ?" << "SELECT '\\', $1";
        QTest::newRow("numbered already") << "SELECT $2, $1, 'a?'" << "SELECT $2, $1, 'a?'";
        QTest::newRow("persian text around") << "SELECT 'پرسش؟' || ?" << "SELECT 'پرسش؟' || $1";
        QTest::newRow("both forms") << "SELECT $1, ?" << "";
    }

    void questionMarksBecomeNumberedPlaceholders()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DataError, pg::numberPlaceholders(sql));
            return;
        }
        QCOMPARE(pg::numberPlaceholders(sql), expected);
    }

    void questionMarksRunOnTheServer()
    {
        auto st = m_conn.prepare(QStringLiteral("SELECT 'it''s ?' || ?, /* ? */ ?::text -- ?\n"));
        st->bindAll({QStringLiteral("x"), QStringLiteral("y")});
        QVERIFY(st->step());
        QCOMPARE(st->text(0), QStringLiteral("it's ?x"));
        QCOMPARE(st->text(1), QStringLiteral("y"));
    }

    void errorsCarryTheServersState_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("syntax") << "SELEC 1" << "42601" << "SELEC 1 failed: syntax error";
        QTest::newRow("no such table") << "SELECT * FROM nowhere" << "42P01" << "\"nowhere\" does not exist";
        QTest::newRow("duplicate key") << "INSERT INTO t (id) VALUES (1), (1)" << "23505"
                                       << "Key (id)=(1) already exists";
        QTest::newRow("division by zero") << "SELECT 1 / (SELECT count(*) FROM t)" << "22012" << "division by zero";
    }

    void errorsCarryTheServersState()
    {
        QFETCH(QString, sql);
        QFETCH(QString, sqlState);
        QFETCH(QString, inMessage);
        try {
            m_conn.exec(sql);
            QFAIL("no error");
        } catch (const DataError &e) {
            QCOMPARE(e.sqlState(), sqlState);
            QVERIFY2(e.message().contains(inMessage), qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral("[SQLSTATE %1]").arg(sqlState)));
            QVERIFY(!e.isConnectionLost());
        }
        // The connection goes on.
        QCOMPARE(count(QStringLiteral("t")), 0);
    }

    void readOnlyConnectionIsRefusedByTheServer()
    {
        pg::Connection reader;
        reader.open(m_db->conninfo(), true);
        try {
            reader.exec(QStringLiteral("INSERT INTO t (id) VALUES (5)"));
            QFAIL("the server took a write on a read-only connection");
        } catch (const DataError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("25006"));
        }
        QCOMPARE(count(QStringLiteral("t")), 0);
    }

    void innerRollbackKeepsOuterWork()
    {
        {
            BackendTransaction outer(m_conn);
            m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
            {
                BackendTransaction inner(m_conn);
                m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (2)"));
                // A failed statement spoils only the inner transaction.
                QVERIFY_THROWS_EXCEPTION(DataError, m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (1)")));
            }
            QCOMPARE(m_conn.transactionDepth(), 1);
            m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (3)"));
            {
                BackendTransaction inner(m_conn);
                m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (4)"));
                inner.commit();
            }
            outer.commit();
        }
        QCOMPARE(m_conn.transactionDepth(), 0);
        pg::Statement ids = m_conn.statement(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM t"));
        QVERIFY(ids.step());
        QCOMPARE(ids.text(0), QStringLiteral("1,3,4"));
    }

    void outerRollbackDropsEverything()
    {
        {
            BackendTransaction outer(m_conn);
            m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
            BackendTransaction inner(m_conn);
            m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (2)"));
            inner.commit();
        }
        QCOMPARE(count(QStringLiteral("t")), 0);
    }

    void commitAfterAnErrorIsRefused()
    {
        // Without a savepoint the server has given up the whole transaction:
        // its COMMIT is a rollback, which must not pass for success.
        m_conn.beginTransaction();
        m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
        QVERIFY_THROWS_EXCEPTION(DataError, m_conn.exec(QStringLiteral("INSERT INTO t (id) VALUES (1)")));
        try {
            m_conn.commitTransaction();
            QFAIL("commit of a failed transaction passed");
        } catch (const DataError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("25P02"));
        }
        QCOMPARE(m_conn.transactionDepth(), 0);
        QCOMPARE(count(QStringLiteral("t")), 0);
    }

    void noticesArriveOnlyWhenTheSenderCommits()
    {
        pg::Connection listener;
        listener.open(m_db->conninfo());
        listener.listen(QStringLiteral("qakb_changes"));
        {
            BackendTransaction tx(m_conn);
            m_conn.notify(QStringLiteral("qakb_changes"), QStringLiteral("rolled back"));
        }
        {
            BackendTransaction tx(m_conn);
            m_conn.notify(QStringLiteral("qakb_changes"), QStringLiteral("Subject 7"));
            m_conn.notify(QStringLiteral("other_channel"), QStringLiteral("not listened to"));
            QVERIFY(listener.notices().isEmpty());
            tx.commit();
        }
        // The notice is on its way once COMMIT returned: wait for it.
        QList<qakb::ChangeNotice> got;
        while (got.isEmpty())
            got = listener.waitForNotices(-1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().channel, QStringLiteral("qakb_changes"));
        QCOMPARE(got.first().payload, QStringLiteral("Subject 7"));
        pg::Statement pid = m_conn.statement(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid.step());
        QCOMPARE(got.first().senderProcess, pid.int64(0));
        QVERIFY(listener.socketDescriptor() >= 0);
    }

    void lostConnectionIsReportedAndReconnects()
    {
        pg::Connection victim;
        victim.open(m_db->conninfo());
        pg::Statement pid = victim.statement(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid.step());
        victim.beginTransaction();
        auto kill = m_conn.prepare(QStringLiteral("SELECT pg_terminate_backend($1, 0)"));
        kill->bind(1, pid.int64(0));
        QVERIFY(kill->step());
        QCOMPARE(kill->int64(0), 1);
        try {
            // The server may still be ending the process: ask until the
            // socket is found closed.
            for (;;)
                victim.exec(QStringLiteral("SELECT 1"));
        } catch (const DataError &e) {
            QVERIFY2(e.isConnectionLost(), qPrintable(e.sqlState() + QLatin1Char(' ') + e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("SELECT 1 failed")), qPrintable(e.message()));
        }
        victim.reconnect();
        QCOMPARE(victim.transactionDepth(), 0);
        pg::Statement again = victim.statement(QStringLiteral("SELECT 41 + 1"));
        QVERIFY(again.step());
        QCOMPARE(again.int64(0), 42);
    }

    void refusedConnectionSaysWhy()
    {
        pg::Connection c;
        try {
            c.open(m_db->conninfo() + QStringLiteral(" dbname=no_such_database"));
            QFAIL("connected to a database that does not exist");
        } catch (const DataError &e) {
            QVERIFY(e.isConnectionLost());
            QVERIFY2(e.message().startsWith(QStringLiteral("Cannot connect to the server: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("no_such_database")), qPrintable(e.message()));
        }
        QVERIFY(!c.isOpen());
    }

    void cleanupTestCase()
    {
        m_conn.close();
        m_db.reset();
    }
};

QTEST_GUILESS_MAIN(TestPgConnection)
#include "tst_pgconnection.moc"
