// The search engine against the plain statement
//   SELECT rowid FROM Main WHERE <filter> ORDER BY rowid
// run with SQLite's own case-sensitive LIKE on a connection of its own, on a
// real database: every filter must give exactly the same rows in the same
// order, with any number of workers, also after other connections change the
// table and while they do.
#include "Dataset.h"
#include "SearchEngine.h"
#include "TestFolder.h"
#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"

#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace qakb;

namespace {

const QStringList kMainColumns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};
const QList<int> kWorkerCounts{1, 2, 4};

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The rows of the plain statement on a fresh connection that keeps SQLite's
// built-in LIKE.
QVector<qint64> plainRows(const QString &file, const SqlFilter &filter)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(file));
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    QString sql = QStringLiteral("SELECT rowid FROM Main");
    if (!filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter.where;
    sql += QStringLiteral(" ORDER BY rowid");
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        qFatal("%s: %s", utf8.constData(), sqlite3_errmsg(db));
    for (int i = 0; i < filter.params.size(); ++i) {
        const QVariant &v = filter.params.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        }
    }
    QVector<qint64> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.append(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

QString searchText(const QString &text, int place, const QString &branch = {})
{
    return searchFilterText(searchFilterLines(text, SearchPlace(place), branch));
}

} // namespace

class TestSearchEngine : public QObject
{
    Q_OBJECT

    // The fixture every filter case runs on, built once.
    std::unique_ptr<TestFolder> m_folder;
    QString m_file;
    QString m_branch;
    std::vector<std::unique_ptr<SearchEngine>> m_engines; // one per kWorkerCounts

    QString dbFile(TestFolder &f) { return f.path() + QStringLiteral("Database/Data.db"); }

    // Every engine gives the plain statement's rows for the filter text.
    void compareAll(const QString &file, const std::vector<std::unique_ptr<SearchEngine>> &engines,
                    const QString &filterText)
    {
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const QVector<qint64> expected = plainRows(file, filter);
        for (const auto &engine : engines) {
            const QVector<qint64> rows = engine->run(filter);
            if (rows != expected) {
                qWarning("workers %d, filter %s", engine->workers(), qPrintable(filterText));
                QCOMPARE(rows, expected);
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<TestFolder>();
        TestFolder &f = *m_folder;
        m_file = dbFile(f);
        // A branch 1 > (2 > 4, 3); subject 5 lies outside it.
        const qint64 s1 = f.addSubject(0, 1, "root");
        const qint64 s2 = f.addSubject(s1, 1, "a");
        const qint64 s3 = f.addSubject(s1, 2, "b");
        const qint64 s4 = f.addSubject(s2, 1, "c");
        const qint64 s5 = f.addSubject(0, 2, "other");
        m_branch = QStringLiteral("%1,%2,%4,%3").arg(s1).arg(s2).arg(s3).arg(s4);
        const QList<qint64> subjects{s1, s2, s3, s4, s5};

        QString longText;
        for (int i = 0; i < 4000; ++i)
            longText += u("متن بلند پاسخ با واژه‌های بسیار ");
        const QList<QPair<QVariant, QVariant>> texts{
            {u("Apple pie"), u("an apple a day")},
            {u("APPLE"), u("apple")},
            {u("apple"), u("Apple")},
            {u("50% off"), u("100%")},
            {u("a_b"), u("a-b")},
            {u("axb"), u("a%b")},
            {QVariant(), u("پاسخ بدون پرسش")},
            {u("پرسش بدون پاسخ"), QVariant()},
            {QVariant(), QVariant()},
            {u(""), u("")},
            {u(" "), u("  ")},
            {u("نماز و روزه"), u("در نماز")},
            {u("نم"), u("نمک")},
            {u("است"), u("این است که")},
            {u("اس ت"), u("استان")},
            {u("كتاب"), u("يك كتاب")},        // Arabic kaf and yeh
            {u("کتاب"), u("یک کتاب")},        // Persian kaf and yeh
            {u("ى آخر"), u("موسى")},          // alef maksura
            {u("a'b"), u("it's")},
            {u("سؤال؟"), u("پاسخ!")},
            {u("آب"), longText + u("تهِ متن")},
            {longText, u("کوتاه")},
            {u("ZWNJ می‌شود"), u("میشود")},
            {u("a\nb"), u("line\r\nbreak")},
            {u("(a)"), u("[b]")},
            {u("abc"), u("ABC abc")},
        };
        int n = 0;
        for (const auto &t : texts) {
            for (int copy = 0; copy < 3; ++copy)
                f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')"),
                       {subjects[n++ % subjects.size()], t.first, t.first, t.second});
        }
        // Gaps in the rowids, a run of them at the end.
        f.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 7 = 3 OR rowid BETWEEN 30 AND 40 OR rowid > 70"));
        for (int w : kWorkerCounts)
            m_engines.push_back(std::make_unique<SearchEngine>(m_file, w));
        // The rows spread over several chunks, and the searches find some.
        QVERIFY(f.scalar(QStringLiteral("SELECT count(*) FROM Main")) > 50);
        QCOMPARE(plainRows(m_file, parseFilter(searchText(u("apple"), 0), kMainColumns)).size(), 3);
    }

    void cleanupTestCase()
    {
        m_engines.clear();
        m_folder.reset();
    }

    void sameRowsAsPlainStatement_data()
    {
        QTest::addColumn<QString>("filterText");
        const QStringList terms{
            u("apple"), u("Apple"), u("APPLE"), u("pie"), u("%"), u("_"), u("a_b"), u("a%b"), u("50%"),
            u("نم"), u("است"), u("كتاب"), u("کتاب"), u("یک"), u("يك"), u("ى"), u("تهِ متن"), u("a'b"),
            u(" "), u("apple+pie"), u("apple-pie"), u("apple×نم"), u("نم×است-نماز"), u("+apple"),
            u("-apple"), u("apple×"), u("×"), u("apple--pie"), u("a++b"), u("abc×ABC+abc"),
            u("سؤال؟"), u("(a)"), u("a\nb"), u("می‌شود"), u("no such text"),
        };
        for (const QString &term : terms) {
            for (int place = 0; place < 3; ++place) {
                for (int branch = 0; branch < 2; ++branch) {
                    const QByteArray name = QStringLiteral("'%1' place %2%3")
                                                .arg(term)
                                                .arg(place)
                                                .arg(branch ? QStringLiteral(" in branch") : QString())
                                                .toUtf8();
                    QTest::newRow(name.constData()) << searchText(term, place, branch ? m_branch : QString());
                }
            }
        }
        // Filters the search window does not build, through the same engine.
        QTest::newRow("no filter: every row") << QString();
        QTest::newRow("Not over Or") << u("Not ((Q Like '%apple%') Or (A Like '%نم%'))");
        QTest::newRow("Is Null") << u("Q Is Null Or A Is Null");
        QTest::newRow("Not Like keeps NULL out") << u("Q Not Like '%a%'");
        QTest::newRow("comparison on P") << u("P >= 2 And P <> 4");
        QTest::newRow("Like without wildcards") << u("Q Like 'apple'");
        QTest::newRow("Like at the start") << u("A Like 'این%'");
        QTest::newRow("In over text") << u("Q In ('apple', 'APPLE', 'نم')");
    }

    void sameRowsAsPlainStatement()
    {
        QFETCH(QString, filterText);
        compareAll(m_file, m_engines, filterText);
    }

    // Other connections insert, update and delete rows between searches; each
    // search sees the table as it is now.
    void followsChangesOfOtherConnections()
    {
        TestFolder f;
        for (int i = 0; i < 40; ++i)
            f.addQuestion(i % 3, QStringLiteral("q%1 apple").arg(i), QStringLiteral("a%1").arg(i));
        std::vector<std::unique_ptr<SearchEngine>> engines;
        for (int w : kWorkerCounts)
            engines.push_back(std::make_unique<SearchEngine>(dbFile(f), w));
        const QStringList filters{searchText(u("apple"), 2), searchText(u("pear"), 0), searchText(u("a1"), 1, u("0,1"))};
        auto check = [&] {
            for (const QString &text : filters)
                compareAll(dbFile(f), engines, text);
        };
        check();
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, 'pear', 'a1000')"));
        check();
        f.exec(QStringLiteral("UPDATE Main SET Q = 'pear apple' WHERE rowid % 4 = 0"));
        check();
        f.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 5 = 1"));
        check();
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (1000000, 1, 'apple pear', 'a1')"));
        check();
        f.exec(QStringLiteral("DELETE FROM Main"));
        check();
        for (const auto &engine : engines)
            QVERIFY(engine->run(parseFilter(searchText(u("apple"), 2), kMainColumns)).isEmpty());
    }

    // A writer commits again and again while the engine searches. Each
    // commit turns every row's question into the term or every row's away
    // from it, so a search whose workers read different snapshots would find
    // only some of the rows.
    void workersShareOneSnapshotWhileAnotherConnectionWrites()
    {
        TestFolder f;
        const int rows = 400;
        {
            Database::Transaction tx(f.db());
            for (int i = 0; i < rows; ++i)
                f.addQuestion(1, QStringLiteral("needle"), QStringLiteral("x"));
            tx.commit();
        }
        SearchEngine engine(dbFile(f), 4);
        std::atomic_bool quit{false};
        std::atomic_int commits{0};
        std::thread writer([&] {
            Database db;
            db.open(dbFile(f));
            for (int i = 0; !quit; ++i) {
                db.exec(i % 2 ? QStringLiteral("UPDATE Main SET Q = 'needle'") : QStringLiteral("UPDATE Main SET Q = 'hay'"));
                ++commits;
            }
        });
        const SqlFilter filter = parseFilter(searchText(u("needle"), 0), kMainColumns);
        int searches = 0;
        int partial = 0;
        while (searches < 200 || commits < 20) {
            const int found = int(engine.run(filter).size());
            if (found != 0 && found != rows)
                ++partial;
            ++searches;
        }
        quit = true;
        writer.join();
        QCOMPARE(partial, 0);
    }

    // Rowids at both ends of their range: the chunks of the range must
    // neither overflow nor lose a row.
    void rowidsFarApart()
    {
        TestFolder f;
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (-9223372036854775808, 1, 'apple min', 'x')"));
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (-5, 1, 'Apple', 'است')"));
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (0, 2, 'apple zero', NULL)"));
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (4611686018427387904, 2, 'apple', 'x')"));
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (9223372036854775807, 1, 'apple max', 'نم')"));
        std::vector<std::unique_ptr<SearchEngine>> engines;
        for (int w : kWorkerCounts)
            engines.push_back(std::make_unique<SearchEngine>(dbFile(f), w));
        for (const QString &text : {searchText(u("apple"), 0), searchText(u("apple"), 2, u("1")), QString()})
            compareAll(dbFile(f), engines, text);
        QCOMPARE(engines.back()->run(parseFilter(searchText(u("apple"), 0), kMainColumns)).size(), 4);
    }

    void cancelStopsTheSearch()
    {
        SearchEngine &engine = *m_engines.back();
        const SqlFilter filter = parseFilter(searchText(u("apple"), 2), kMainColumns);
        QVERIFY(!engine.run(filter).isEmpty());

        std::atomic_bool cancel{true};
        QVERIFY(engine.run(filter, &cancel).isEmpty());

        // Cancelled from inside, once the first chunk is done.
        cancel = false;
        std::atomic_int calls{0};
        engine.setProgress([&](double done) {
            ++calls;
            if (done > 0)
                cancel = true;
        });
        QVERIFY(engine.run(filter, &cancel).isEmpty());
        QVERIFY(calls >= 2);
        engine.setProgress({});

        // The engine is ready for the next search.
        QCOMPARE(engine.run(filter), plainRows(m_file, filter));
    }

    void progressRisesToOne()
    {
        SearchEngine &engine = *m_engines.back();
        QVector<double> seen;
        std::mutex mutex;
        engine.setProgress([&](double done) {
            std::lock_guard<std::mutex> lock(mutex);
            seen << done;
        });
        engine.run(parseFilter(searchText(u("apple"), 2), kMainColumns));
        engine.setProgress({});
        QVERIFY(seen.size() >= 2);
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen.first(), 0.0);
        QCOMPARE(seen.last(), 1.0);
    }

    void emptyTable()
    {
        TestFolder f;
        SearchEngine engine(dbFile(f), 2);
        QVERIFY(engine.run(SqlFilter{}).isEmpty());
        QVERIFY(engine.run(parseFilter(searchText(u("a"), 2, u("1,2")), kMainColumns)).isEmpty());
    }

    void rejectedFilterThrowsAndTheEngineGoesOn()
    {
        SearchEngine &engine = *m_engines.back();
        QVERIFY_THROWS_EXCEPTION(DataError, engine.run(SqlFilter{QStringLiteral("Missing = ?"), {1}}));
        const SqlFilter filter = parseFilter(searchText(u("نم"), 1), kMainColumns);
        QCOMPARE(engine.run(filter), plainRows(m_file, filter));
    }

    void missingFileIsAnError()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(DataError, SearchEngine(dir.filePath(QStringLiteral("none.db")), 2));
    }

    // The dataset reads its view through the engine and shows the same rows.
    void datasetReadsItsViewThroughTheEngine()
    {
        Database db;
        db.open(m_file);
        Dataset plain(db, QStringLiteral("Main"));
        Dataset searched(db, QStringLiteral("Main"));
        int reads = 0;
        searched.setViewReader([&](const SqlFilter &filter) {
            ++reads;
            return m_engines.back()->run(filter);
        });
        const QString text = searchText(u("apple×نم"), 2, m_branch);
        plain.setFilter(text);
        searched.setFilter(text);
        plain.open();
        searched.open();
        QVERIFY(reads > 0);
        QVERIFY(plain.recordCount() > 0);
        QCOMPARE(searched.recordCount(), plain.recordCount());
        for (int i = 0; i < plain.recordCount(); ++i)
            QCOMPARE(searched.rowIdAt(i), plain.rowIdAt(i));
    }
};

QTEST_GUILESS_MAIN(TestSearchEngine)
#include "tst_searchengine.moc"
