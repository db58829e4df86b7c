// Keeping the search file current across the program's writes: what the
// change log notes of each kind of write (whatever statement or transaction
// made it, rolled back or not), the commit observer's calls, and the check
// that nobody else committed between a commit and the delta written after it.
#include "data/Database.h"
#include "data/search/SearchChangeLog.h"
#include "data/search/SearchFileKeeper.h"
#include "seed/DataFolder.h"
#include "data/search/SearchFileWriter.h"
#include "data/SubjectEditor.h"
#include "TestFolder.h"
#include "data/uDM.h"
#include "match/SearchEval.h"
#include "match/SearchLayers.h"
#include "match/SearchPool.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <cstring>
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

QString dbFileOf(TestFolder &f)
{
    return f.db().fileName();
}

// The rowids whose Q (column 0) or A is LIKE the pattern, through the search
// file and its delta; "stale" etc. when the file does not describe the
// database.
QString fileRows(const QString &dbFile, int column, const QString &pattern)
{
    SearchLayers layers;
    switch (openSearchLayers(QFile::encodeName(dbFile).toStdString(), layers)) {
    case SearchFileState::Current:
        break;
    case SearchFileState::Stale:
        return QStringLiteral("stale");
    case SearchFileState::Missing:
        return QStringLiteral("missing");
    case SearchFileState::Changing:
        return QStringLiteral("changing");
    case SearchFileState::Damaged:
        return QStringLiteral("damaged");
    }
    const SearchCond cond = SearchCond::like(column == 0 ? SearchCond::Q : SearchCond::A, pattern.toStdString());
    const auto eval = SearchEval::compile(&cond, layers, SearchDeclared(), int(layers.base->header().likeLimit));
    if (!eval)
        return QStringLiteral("not answered");
    SearchPool pool(2);
    SearchHits hits;
    if (eval->select(pool, 2, hits) != SearchEval::Result::Done)
        return QStringLiteral("damaged rows");
    return rowsText(hits.rowids(layers));
}

QString sqlRows(Database &db, int column, const QString &pattern)
{
    Statement st = db.prepare(QStringLiteral("SELECT rowid FROM Main WHERE %1 LIKE ? ORDER BY rowid")
                                  .arg(column == 0 ? QStringLiteral("Q") : QStringLiteral("A")));
    st.bind(1, pattern);
    std::vector<int64_t> rows;
    while (st.step())
        rows.push_back(st.int64(0));
    return rowsText(rows);
}

const char *const kPatterns[] = {"%", "%a%", "%سلام%", "%new%", "b%"};

// Every pattern through the file equals SQL on the database.
void compareWithDatabase(TestFolder &f)
{
    Database reader; // a connection of its own, as another process would read
    reader.open(dbFileOf(f), Database::Mode::ReadOnly);
    for (const char *pattern : kPatterns) {
        for (int column = 0; column < 2; ++column)
            QCOMPARE(fileRows(dbFileOf(f), column, QString::fromUtf8(pattern)),
                     sqlRows(reader, column, QString::fromUtf8(pattern)));
    }
}

// A folder like the program's: subjects, questions, the search file made and
// the connection keeping it current.
SearchFileKeeper *keptFolder(TestFolder &f)
{
    f.addSubject(0, 1, "root");                // 1
    f.addSubject(1, 1, "child");               // 2
    f.addQuestion(1, "alpha", "سلام دنیا");    // 1
    f.addQuestion(2, "beta", "answer b");      // 2
    f.addQuestion(2, "سلام", "a long answer"); // 3
    keepSearchFileCurrent(f.db());
    auto *keeper = dynamic_cast<SearchFileKeeper *>(f.db().commitObserver());
    if (writeSearchFile(dbFileOf(f)) != SearchFileWrite::Written)
        return nullptr;
    return keeper;
}

bool deltaThere(TestFolder &f)
{
    return QFileInfo::exists(dbFileOf(f) + QLatin1String(kSearchDeltaSuffix));
}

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

    void editsSeenThroughTheFile_data();
    void editsSeenThroughTheFile();
    void manySavesInARow();
    void programCommandsSeenThroughTheFile();
    void outsideWriteMakesTheFileStale();
    void otherCommitBeforeTheLock();
    void checkpointStampsAnew();
    void closingLeavesTheFileCurrent();
    void mergeMakesTheBaseAnew();
    void deltaOfAnotherBaseIsLeftOut();
    void damagedDeltaIsNeverBuiltOn();
    void killedMergeLeavesARightAnswer();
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
    QCOMPARE(f.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'qakb_history%'"), 0);

    Database other;
    other.open(f.db().fileName());
    Statement st = other.prepare("INSERT INTO Main (P, Q) VALUES (1, 'outside')");
    st.step();
    QVERIFY(r->runs.empty());
    // One log per connection.
    QVERIFY_THROWS_EXCEPTION(DataError, SearchChangeLog second(f.db()));
    // Dropping the observer drops the triggers with it.
    f.db().setCommitObserver(nullptr);
    QCOMPARE(f.scalar("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger'"), 0);
    f.addQuestion(1, "after");
}

void TestSearchKeeper::editsSeenThroughTheFile_data()
{
    QTest::addColumn<Write>("write");
    QTest::newRow("question added") << Write([](TestFolder &f) { f.addQuestion(2, "new one", "a new answer"); });
    QTest::newRow("question changed") << Write([](TestFolder &f) {
        Database::Transaction tx(f.db());
        f.exec("UPDATE Main SET Q = 'new text', A = 'سلام' WHERE rowid = 2");
        tx.commit();
    });
    QTest::newRow("question deleted") << Write([](TestFolder &f) { f.exec("DELETE FROM Main WHERE rowid = 1"); });
    QTest::newRow("every question deleted") << Write([](TestFolder &f) { f.exec("DELETE FROM Main"); });
    QTest::newRow("subject moved") << Write([](TestFolder &f) { SubjectEditor(f.db()).moveToRoot(2); });
    QTest::newRow("text out of the code") << Write([](TestFolder &f) { f.addQuestion(1, "ǅ new ☃", "b"); });
    QTest::newRow("question moved to a subject")
        << Write([](TestFolder &f) { f.exec("UPDATE Main SET P = 2 WHERE rowid = 1"); });
}

void TestSearchKeeper::editsSeenThroughTheFile()
{
    QFETCH(Write, write);
    TestFolder f;
    SearchFileKeeper *keeper = keptFolder(f);
    QVERIFY(keeper);
    compareWithDatabase(f);
    write(f);
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    QVERIFY(deltaThere(f));
    compareWithDatabase(f);
    // A second write over the delta.
    f.addQuestion(1, "after", "b after");
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);
}

void TestSearchKeeper::manySavesInARow()
{
    TestFolder f;
    SearchFileKeeper *keeper = keptFolder(f);
    QVERIFY(keeper);
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 0)
            f.addQuestion(1 + i % 2, QStringLiteral("new %1").arg(i), QStringLiteral("b %1").arg(i));
        else if (i % 3 == 1)
            f.exec("UPDATE Main SET Q = ? WHERE rowid = (SELECT max(rowid) FROM Main)", {QStringLiteral("a%1").arg(i)});
        else
            f.exec("DELETE FROM Main WHERE rowid = (SELECT min(rowid) FROM Main)");
        QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    }
    QCOMPARE(keeper->written(), 30);
    compareWithDatabase(f);
}

// The data module's datasets and commands, as the windows use them.
void TestSearchKeeper::programCommandsSeenThroughTheFile()
{
    TestFolder f;
    QVERIFY(keptFolder(f));
    f.db().setCommitObserver(nullptr); // the test's own connection keeps nothing
    TDM dm(f.path());
    dm.openDatabase();
    auto *keeper = dynamic_cast<SearchFileKeeper *>(dm.database().commitObserver());
    QVERIFY(keeper);
    qakb::Dataset &main = *dm.tbMain;
    main.setFilter(QString());
    main.open();

    main.insert();
    main.setValue("P", 2);
    main.setValue("Q", QStringLiteral("سلام new"));
    main.setValue("A", QStringLiteral("answer a"));
    main.post();
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);

    QVERIFY(main.locate("Q", "alpha"));
    main.edit();
    main.setValue("Q", QStringLiteral("a new alpha"));
    main.post();
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);

    QVERIFY(main.locate("Q", "beta"));
    main.remove();
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);

    SubjectEditor(dm.database()).moveToRoot(2);
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);
    QCOMPARE(keeper->written(), 4);
}

// Another client's write is not this program's to note: the file goes stale,
// and this program's next write leaves it so.
void TestSearchKeeper::outsideWriteMakesTheFileStale()
{
    TestFolder f;
    SearchFileKeeper *keeper = keptFolder(f);
    QVERIFY(keeper);
    f.addQuestion(1, "ours", "b");
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    {
        Database other;
        other.open(dbFileOf(f));
        Statement st = other.prepare("UPDATE Main SET Q = 'theirs' WHERE rowid = 1");
        st.step();
    }
    QCOMPARE(fileRows(dbFileOf(f), 0, "%"), QStringLiteral("stale"));
    f.addQuestion(1, "ours again", "b");
    QCOMPARE(keeper->lastResult(), SearchKeep::Stale);
    QCOMPARE(fileRows(dbFileOf(f), 0, "%"), QStringLiteral("stale"));
    // Made anew, it is kept again.
    QCOMPARE(writeSearchFile(dbFileOf(f)), SearchFileWrite::Written);
    f.addQuestion(1, "kept", "b");
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);
}

// Another connection commits between this connection's commit and the lock
// the keeper takes after it: the keeper must see it and leave the file stale.
void TestSearchKeeper::otherCommitBeforeTheLock()
{
    struct Interloper : CommitObserver
    {
        Interloper(std::unique_ptr<CommitObserver> inner, QString file) : keeper(std::move(inner)), file(file) {}
        void committing() override { keeper->committing(); }
        void rolledBack() override { keeper->rolledBack(); }
        void committed(Database &db) override
        {
            if (interfere) {
                Database other;
                other.open(file);
                Statement st = other.prepare("INSERT INTO Main (P, Q, A) VALUES (1, 'between', 'b')");
                st.step();
            }
            keeper->committed(db);
        }
        std::unique_ptr<CommitObserver> keeper;
        QString file;
        bool interfere = false;
    };
    TestFolder f;
    QVERIFY(keptFolder(f));
    f.db().setCommitObserver(nullptr);
    auto keeper = std::make_unique<SearchFileKeeper>(f.db());
    SearchFileKeeper *k = keeper.get();
    auto interloper = std::make_unique<Interloper>(std::move(keeper), dbFileOf(f));
    Interloper *i = interloper.get();
    f.db().setCommitObserver(std::move(interloper));

    f.addQuestion(1, "first", "b");
    QCOMPARE(k->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);
    i->interfere = true;
    f.addQuestion(1, "second", "b");
    QCOMPARE(k->lastResult(), SearchKeep::OtherWriter);
    QCOMPARE(fileRows(dbFileOf(f), 0, "%"), QStringLiteral("stale"));
}

void TestSearchKeeper::checkpointStampsAnew()
{
    TestFolder f;
    SearchFileKeeper *keeper = keptFolder(f);
    QVERIFY(keeper);
    f.addQuestion(1, "new", "b");
    compareWithDatabase(f);
    const qint64 walBefore = QFileInfo(dbFileOf(f) + "-wal").size();
    QVERIFY(walBefore > 0);
    keeper->checkpoint(f.db(), [&] {
        QCOMPARE(sqlite3_wal_checkpoint_v2(f.db().handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                 SQLITE_OK);
    });
    QCOMPARE(QFileInfo(dbFileOf(f) + "-wal").size(), 0);
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    compareWithDatabase(f);
    // Without a keeper the same checkpoint leaves the file stale.
    f.addQuestion(1, "newer", "b");
    f.db().setCommitObserver(nullptr);
    sqlite3_wal_checkpoint_v2(f.db().handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    QCOMPARE(fileRows(dbFileOf(f), 0, "%"), QStringLiteral("stale"));
}

// The program's last connection closes without moving the log into the file.
void TestSearchKeeper::closingLeavesTheFileCurrent()
{
    TestFolder f;
    QVERIFY(keptFolder(f));
    f.addQuestion(1, "last", "b");
    const QString file = dbFileOf(f);
    f.db().close();
    QVERIFY(QFileInfo(file + "-wal").size() > 0);
    Database reader;
    reader.open(file, Database::Mode::ReadOnly);
    QCOMPARE(fileRows(file, 0, "%"), sqlRows(reader, 0, "%"));
}

void TestSearchKeeper::mergeMakesTheBaseAnew()
{
    TestFolder f;
    QVERIFY(keptFolder(f));
    f.addQuestion(1, "new", "b");
    f.exec("DELETE FROM Main WHERE rowid = 2");
    QVERIFY(deltaThere(f));
    QCOMPARE(mergeSearchDelta(dbFileOf(f)), SearchFileWrite::Written);
    QVERIFY(!deltaThere(f));
    compareWithDatabase(f);
    QCOMPARE(mergeSearchDelta(dbFileOf(f)), SearchFileWrite::Current);
    // The keeper goes on over the new base.
    f.addQuestion(2, "after the merge", "b");
    QVERIFY(deltaThere(f));
    compareWithDatabase(f);
}

// A delta left by a writer stopped after making a new base: it belongs to
// the old base and is left out; the base alone answers.
void TestSearchKeeper::deltaOfAnotherBaseIsLeftOut()
{
    TestFolder f;
    QVERIFY(keptFolder(f));
    f.addQuestion(1, "new", "b");
    const QString delta = dbFileOf(f) + QLatin1String(kSearchDeltaSuffix);
    QVERIFY(QFile::copy(delta, delta + ".old"));
    QCOMPARE(mergeSearchDelta(dbFileOf(f)), SearchFileWrite::Written);
    QVERIFY(QFile::rename(delta + ".old", delta));
    compareWithDatabase(f);
    // The next write replaces it with one over the new base.
    f.exec("UPDATE Main SET Q = 'changed' WHERE rowid = 1");
    QCOMPARE(f.db().commitObserver() ? dynamic_cast<SearchFileKeeper *>(f.db().commitObserver())->lastResult()
                                     : SearchKeep::Failed,
             SearchKeep::Written);
    compareWithDatabase(f);
}

// A delta damaged after it was written: the next write must not build on
// what it misreads of it; the file is stale, never wrong.
void TestSearchKeeper::damagedDeltaIsNeverBuiltOn()
{
    TestFolder f;
    SearchFileKeeper *keeper = keptFolder(f);
    QVERIFY(keeper);
    {
        // Rows enough that the delta's rowids and the rows it hides lie in
        // blocks of their own.
        Database::Transaction tx(f.db());
        for (int i = 0; i < 5000; ++i)
            f.addQuestion(1, QStringLiteral("new %1").arg(i), "b");
        tx.commit();
    }
    QCOMPARE(keeper->lastResult(), SearchKeep::Written);
    const QString delta = dbFileOf(f) + QLatin1String(kSearchDeltaSuffix);
    {
        QFile file(delta);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A byte of the rowids, the first area of the body.
        SearchFileReader reader;
        QVERIFY(reader.open(QFile::encodeName(delta).toStdString()));
        const qint64 at = qint64(reader.header().rowids.offset);
        QVERIFY(file.seek(at));
        char byte = 0;
        QVERIFY(file.getChar(&byte));
        QVERIFY(file.seek(at));
        QVERIFY(file.putChar(char(byte ^ 0x40)));
    }
    f.exec("UPDATE Main SET Q = 'changed' WHERE rowid = 3");
    QCOMPARE(keeper->lastResult(), SearchKeep::Failed);
    const QString through = fileRows(dbFileOf(f), 0, "%");
    QVERIFY2(through == QLatin1String("stale"), qPrintable(through));
}

// A merge killed at any moment leaves the old base and its delta, or the new
// base: a search afterwards is right (or the file is stale, never wrong).
void TestSearchKeeper::killedMergeLeavesARightAnswer()
{
    TestFolder f;
    seed::fillSynthetic(f.db(), 20, 20000, 7);
    keepSearchFileCurrent(f.db());
    QCOMPARE(writeSearchFile(dbFileOf(f)), SearchFileWrite::Written);
    int current = 0;
    for (int round = 0; round < 6; ++round) {
        f.exec("UPDATE Main SET Q = ? WHERE rowid = ?", {QStringLiteral("round %1").arg(round), round + 1});
        QVERIFY(deltaThere(f));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--merge"), dbFileOf(f)});
        QVERIFY(child.waitForStarted());
        QTest::qWait(int(QRandomGenerator::global()->bounded(400)));
        child.kill();
        child.waitForFinished();
        const QString through = fileRows(dbFileOf(f), 0, "round%");
        if (through == QLatin1String("stale"))
            continue;
        Database reader;
        reader.open(dbFileOf(f), Database::Mode::ReadOnly);
        QCOMPARE(through, sqlRows(reader, 0, "round%"));
        ++current;
    }
    QVERIFY(current > 0);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--merge") == 0) {
        QCoreApplication app(argc, argv);
        return mergeSearchDelta(QString::fromLocal8Bit(argv[2])) == SearchFileWrite::Written ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestSearchKeeper test;
    return QTest::qExec(&test, argc, argv);
}



#include "tst_searchkeeper.moc"
