// Keeping the search file current across the program's writes: what the
// change log notes of each kind of write (whatever statement or transaction
// made it, rolled back or not), the commit observer's calls, and the check
// that nobody else committed between a commit and the delta written after it.
#include "Database.h"
#include "SearchChangeLog.h"
#include "SearchFileKeeper.h"
#include "TestFolder.h"

#include <QtTest>

#include <functional>

using namespace qakb;

namespace {

// Hands every run of changes to the test.
class Recorder : public CommitObserver
{
public:
    explicit Recorder(Database &db) : log(db) {}
    void committing() override { log.committing(); }
    void rolledBack() override { log.rolledBack(); }
    void committed(Database &) override { runs.push_back(log.take()); }

    SearchChangeLog log;
    std::vector<SearchChanges> runs;
};

QString rowsText(const std::vector<int64_t> &rows)
{
    QStringList out;
    for (int64_t r : rows)
        out << QString::number(r);
    return out.join(QLatin1Char(','));
}

using Write = std::function<void(TestFolder &)>;

} // namespace

Q_DECLARE_METATYPE(Write)

class TestSearchKeeper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capturesEveryWrite_data();
    void capturesEveryWrite();
    void rolledBackWorkIsForgotten();
    void savepointRolledBackInsideACommit();
    void observerMayWriteWithoutBeingToldAgain();
    void logStaysInTheConnection();
};

// Rows 1, 2, 3 under subject 1; each write runs on that.
void TestSearchKeeper::capturesEveryWrite_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("subjects");
    QTest::addColumn<int>("commits");

    QTest::newRow("insert, autocommit") << Write([](TestFolder &f) { f.addQuestion(1, "new"); }) << "4" << false << 1;
    QTest::newRow("update in a transaction") << Write([](TestFolder &f) {
        Database::Transaction tx(f.db());
        f.exec("UPDATE Main SET Q = 'changed' WHERE rowid = 2");
        tx.commit();
    }) << "2" << false << 1;
    QTest::newRow("delete") << Write([](TestFolder &f) { f.exec("DELETE FROM Main WHERE rowid = 3"); }) << "3"
                            << false << 1;
    QTest::newRow("delete every row") << Write([](TestFolder &f) { f.exec("DELETE FROM Main"); }) << "1,2,3"
                                      << false << 1;
    QTest::newRow("rowid moved") << Write([](TestFolder &f) { f.exec("UPDATE Main SET rowid = 70 WHERE rowid = 1"); })
                                 << "1,70" << false << 1;
    QTest::newRow("replace") << Write([](TestFolder &f) {
        f.exec("INSERT OR REPLACE INTO Main (rowid, P, Q) VALUES (2, 1, 'again')");
    }) << "2" << false << 1;
    QTest::newRow("subject added") << Write([](TestFolder &f) { f.addSubject(1, 2, "child"); }) << "" << true << 1;
    QTest::newRow("subject moved") << Write([](TestFolder &f) { f.exec("UPDATE Subject SET Parent = 5"); }) << ""
                                   << true << 1;
    QTest::newRow("subject deleted") << Write([](TestFolder &f) { f.exec("DELETE FROM Subject"); }) << "" << true
                                     << 1;
    QTest::newRow("another table only") << Write([](TestFolder &f) {
        f.exec("INSERT INTO tbRec (Q) VALUES (1)");
    }) << "" << false << 1;
    QTest::newRow("two autocommits in one exec") << Write([](TestFolder &f) {
        f.db().exec("UPDATE Main SET Q = 'a' WHERE rowid = 3; UPDATE Main SET Q = 'b' WHERE rowid = 1");
    }) << "1,3" << false << 2;
    QTest::newRow("a statement left unfinished") << Write([](TestFolder &f) {
        Statement st = f.db().prepare("UPDATE Main SET Q = 'r' WHERE rowid = 2 RETURNING rowid");
        QVERIFY(st.step()); // the commit comes when the statement is reset
    }) << "2" << false << 1;
    QTest::newRow("nothing written") << Write([](TestFolder &f) { f.scalar("SELECT count(*) FROM Main"); }) << ""
                                     << false << 0;
}

void TestSearchKeeper::capturesEveryWrite()
{
    QFETCH(Write, write);
    QFETCH(QString, rows);
    QFETCH(bool, subjects);
    QFETCH(int, commits);

    TestFolder f;
    f.addSubject(0, 1, "root");
    for (const char *q : {"one", "two", "three"})
        f.addQuestion(1, q);
    auto recorder = std::make_unique<Recorder>(f.db());
    Recorder *r = recorder.get();
    f.db().setCommitObserver(std::move(recorder));

    write(f);
    if (commits == 0) {
        QVERIFY(r->runs.empty());
        return;
    }
    QCOMPARE(int(r->runs.size()), 1);
    QCOMPARE(rowsText(r->runs[0].rows), rows);
    QCOMPARE(r->runs[0].subjects, subjects);
    QCOMPARE(r->runs[0].transactions, commits);
}

void TestSearchKeeper::rolledBackWorkIsForgotten()
{
    TestFolder f;
    f.addQuestion(1, "one");
    auto recorder = std::make_unique<Recorder>(f.db());
    Recorder *r = recorder.get();
    f.db().setCommitObserver(std::move(recorder));
    {
        Database::Transaction tx(f.db());
        f.exec("UPDATE Main SET Q = 'lost' WHERE rowid = 1");
        f.addSubject(0, 1, "lost");
    }
    QVERIFY(r->runs.empty());
    // A failed statement in autocommit rolls itself back.
    QVERIFY_THROWS_EXCEPTION(DataError, f.exec("INSERT INTO Main (rowid, P, Q) VALUES (1, 1, 'taken')"));
    QVERIFY(r->runs.empty());
    f.addQuestion(1, "two");
    QCOMPARE(int(r->runs.size()), 1);
    QCOMPARE(rowsText(r->runs[0].rows), QStringLiteral("2"));
    QVERIFY(!r->runs[0].subjects);
}

void TestSearchKeeper::savepointRolledBackInsideACommit()
{
    TestFolder f;
    for (const char *q : {"one", "two"})
        f.addQuestion(1, q);
    auto recorder = std::make_unique<Recorder>(f.db());
    Recorder *r = recorder.get();
    f.db().setCommitObserver(std::move(recorder));
    {
        Database::Transaction outer(f.db());
        f.exec("UPDATE Main SET Q = 'kept' WHERE rowid = 1");
        {
            Database::Transaction inner(f.db());
            f.exec("UPDATE Main SET Q = 'undone' WHERE rowid = 2");
        }
        QVERIFY(r->runs.empty()); // not before the outer commit
        outer.commit();
    }
    QCOMPARE(int(r->runs.size()), 1);
    // Never short of a change; the undone row may be there too.
    const std::vector<int64_t> &rows = r->runs[0].rows;
    QVERIFY(std::find(rows.begin(), rows.end(), 1) != rows.end());
    QVERIFY(rows.size() <= 2);
    QCOMPARE(r->runs[0].transactions, 1);
}

// The keeper takes a transaction of its own from inside committed(): it must
// not be told of it again, nor loop.
void TestSearchKeeper::observerMayWriteWithoutBeingToldAgain()
{
    struct Writer : Recorder
    {
        using Recorder::Recorder;
        void committed(Database &db) override
        {
            Recorder::committed(db);
            db.exec("BEGIN IMMEDIATE; INSERT INTO tbRec (Q) VALUES (9); COMMIT");
        }
    };
    TestFolder f;
    auto writer = std::make_unique<Writer>(f.db());
    Writer *w = writer.get();
    f.db().setCommitObserver(std::move(writer));
    f.addQuestion(1, "one");
    QCOMPARE(int(w->runs.size()), 1);
    QCOMPARE(f.scalar("SELECT count(*) FROM tbRec"), 1);
    f.addQuestion(1, "two");
    QCOMPARE(int(w->runs.size()), 2);
    QCOMPARE(rowsText(w->runs[1].rows), QStringLiteral("2"));
    QCOMPARE(w->runs[1].transactions, 1);
}

// The triggers are the connection's own: the schema is as it was, and a
// second connection writes without them.
void TestSearchKeeper::logStaysInTheConnection()
{
    TestFolder f;
    const qint64 schemaBefore = f.scalar("PRAGMA schema_version");
    auto recorder = std::make_unique<Recorder>(f.db());
    Recorder *r = recorder.get();
    f.db().setCommitObserver(std::move(recorder));
    QCOMPARE(f.scalar("PRAGMA schema_version"), schemaBefore);
    QCOMPARE(f.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);

    Database other;
    other.open(f.db().fileName());
    Statement st = other.prepare("INSERT INTO Main (P, Q) VALUES (1, 'outside')");
    st.step();
    QVERIFY(r->runs.empty());
    // Dropping the observer drops the triggers with it.
    f.db().setCommitObserver(nullptr);
    QCOMPARE(f.scalar("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger'"), 0);
    f.addQuestion(1, "after");
}

QTEST_GUILESS_MAIN(TestSearchKeeper)
#include "tst_searchkeeper.moc"
