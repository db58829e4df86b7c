// Search on the real test server against SQL on the file: the same base in a
// data folder and on the server, and every filter of the search tests (the
// search window's queries exact and folded, in a branch or not, and the
// filters it does not build) gives the same rowids in the same order, with
// the server's fold function and with the fold sent inline, with and without
// trigram indexes. Also: the change counter, cancelling a search, and the
// branch walked as the program walks it.
#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"
#include "core/search/SearchLimits.h"
#include "data/FilterEval.h"
#include "data/SubjectHierarchy.h"
#include "pg/PgSchema.h"
#include "pg/PgSearch.h"
#include "PgTestServer.h"
#include "TestFolder.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace qakb;
using qakb::pg::Connection;

namespace {

const QStringList kMainColumns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The rows SQL selects on the file: the program's own connection, with its
// case-sensitive LIKE and fold().
QVector<qint64> fileRows(Database &db, const SqlFilter &filter)
{
    QString sql = QStringLiteral("SELECT rowid FROM Main");
    if (!filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter.where;
    Statement st = db.prepare(sql + QStringLiteral(" ORDER BY rowid"));
    for (int i = 0; i < filter.params.size(); ++i)
        st.bind(i + 1, filter.params.at(i));
    QVector<qint64> rows;
    while (st.step())
        rows.append(st.int64(0));
    return rows;
}

QVector<qint64> toRows(const std::optional<std::vector<int64_t>> &hits)
{
    if (!hits)
        qFatal("the search was cancelled");
    return QVector<qint64>(hits->begin(), hits->end());
}

void copyToServer(Database &file, Connection &c)
{
    BackendTransaction tx(c);
    pg::createSchema(c);
    pg::copyFromFile(file, c);
    tx.commit();
}

qint64 counterOf(const QString &conninfo)
{
    Connection other;
    other.open(conninfo);
    return pg::changeCounter(other);
}

QString searchText(const QString &text, int place, const QString &branch, SearchSpelling spelling)
{
    return searchFilterText(searchFilterLines(text, SearchPlace(place), branch, spelling));
}

} // namespace

class TestPgSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<PgTestDatabase> m_plainDb;
    std::unique_ptr<PgTestDatabase> m_indexedDb;
    Connection m_plain;   // the base, no trigram index
    Connection m_indexed; // the base with trigram indexes, sequential scans discouraged
    std::unique_ptr<PgTestDatabase> m_writtenDb; // for the counter's tests, which write
    QString m_branch;
    qint64 m_root = 0;

    // The database the counter's tests write to, made on first use.
    PgTestDatabase &writtenDb()
    {
        if (!m_writtenDb) {
            m_writtenDb = std::make_unique<PgTestDatabase>();
            if (m_writtenDb->isValid()) {
                Connection c;
                c.open(m_writtenDb->conninfo());
                copyToServer(m_folder->db(), c);
            }
        }
        return *m_writtenDb;
    }

    void addRows()
    {
        TestFolder &f = *m_folder;
        // A branch 1 > (2 > 4, 3); subject 5 lies outside it.
        const qint64 s1 = f.addSubject(0, 1, "root");
        const qint64 s2 = f.addSubject(s1, 1, "a");
        const qint64 s3 = f.addSubject(s1, 2, "b");
        const qint64 s4 = f.addSubject(s2, 1, "c");
        const qint64 s5 = f.addSubject(0, 2, "other");
        m_root = s1;
        m_branch = QStringLiteral("%1,%2,%4,%3").arg(s1).arg(s2).arg(s3).arg(s4);
        const QList<QVariant> subjects{s1, s2, s3, s4, s5, QVariant(), -7};

        QString longText;
        for (int i = 0; i < 400; ++i)
            longText += u("متن بلند پاسخ با واژه‌های بسیار ");
        // The search engine's texts, the folded search's, and backslashes and quotes.
        const QList<QPair<QVariant, QVariant>> texts{
            {u("Apple pie"), u("an apple a day")}, {u("APPLE"), u("apple")}, {u("apple"), u("Apple")},
            {u("50% off"), u("100%")}, {u("a_b"), u("a-b")}, {u("axb"), u("a%b")},
            {QVariant(), u("پاسخ بدون پرسش")}, {u("پرسش بدون پاسخ"), QVariant()}, {QVariant(), QVariant()},
            {u(""), u("")}, {u(" "), u("  ")}, {u("نماز و روزه"), u("در نماز")}, {u("نم"), u("نمک")},
            {u("است"), u("این است که")}, {u("اس ت"), u("استان")}, {u("كتاب"), u("يك كتاب")},
            {u("کتاب"), u("یک کتاب")}, {u("ى آخر"), u("موسى")}, {u("a'b"), u("it's")},
            {u("سؤال؟"), u("پاسخ!")}, {u("آب"), longText + u("تهِ متن")}, {longText, u("کوتاه")},
            {u("ZWNJ می‌شود"), u("میشود")}, {u("a\nb"), u("line\r\nbreak")}, {u("(a)"), u("[b]")},
            {u("abc"), u("ABC abc")},
            {u("\u0643\u062A\u0627\u0628 \u062E\u0648\u0628"), u("\u064A\u0643 \u0643\u062A\u0627\u0628")},
            {u("\u0643\u0650\u062A\u064E\u0627\u0628\u064C"), u("\u06A9\u0640\u0640\u062A\u0627\u0628")},
            {u("KETAB Book"), u("ketab book")}, {u("می\u200Cشود"), u("میشود")},
            {u("می شود"), u("سال \u06F1\u06F4\u06F0\u06F2")}, {u("سال \u0661\u0664\u0660\u0662"), u("سال 1402")},
            {u("\u0645\u0624\u0645\u0646"), u("\u0622\u0628")}, {u("مومن"), u("اب و \u0623\u0628 و \u0625\u0628")},
            {u("خان\u06C0 ما"), u("مدرس\u0629")}, {u("\U0001F600 شاد"), u("لبخند \U0001F600")},
            {u("\u064B\u064C\u064D"), u("\u0640\u0640")}, {u("Mixed فارسی English"), u("\u0623\u064E\u0628 ABC")},
            {u("\u200D\u200Eنور\u200F"), u("ن\u0670ور")},
            {u("a\\b"), u("C:\\path\\x")}, {u("100\\%"), u("\\_\\")}, {u("\\"), u("ab\\")},
            {u("\"quoted\""), u("it''s")}, {u("'; DROP TABLE main; --"), u("$1")}, {u("1234"), u("5")},
        };
        int n = 0;
        for (const auto &t : texts) {
            for (int copy = 0; copy < 2; ++copy)
                f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')"),
                       {subjects[n++ % subjects.size()], t.first, t.first, t.second});
        }
        // Gaps in the rowids.
        f.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 7 = 3"));
    }

    void connect(std::unique_ptr<PgTestDatabase> &db, Connection &c)
    {
        db = std::make_unique<PgTestDatabase>();
        QVERIFY2(db->isValid(), qPrintable(db->error()));
        c.open(db->conninfo());
        copyToServer(m_folder->db(), c);
    }

    // Every way of asking the server gives the file's rows.
    void compare(const QString &filterText, const QString &unbranched = QString())
    {
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const QVector<qint64> expected = fileRows(m_folder->db(), filter);
        std::optional<SearchCond> cond;
        if (filter.tree) {
            cond = toSearchCond(*filter.tree);
            QVERIFY(cond);
        }
        const SearchCond *c = cond ? &*cond : nullptr;
        QVERIFY(pg::serverAnswers(c));
        for (const pg::ServerFold fold : {pg::ServerFold::Function, pg::ServerFold::Inline}) {
            const pg::ServerQuery query = pg::searchQuery(c, nullptr, fold);
            QCOMPARE(toRows(pg::runSearchQuery(m_plain, query)), expected);
            QCOMPARE(toRows(pg::runSearchQuery(m_indexed, query)), expected);
        }
        QCOMPARE(toRows(pg::searchOnServer(m_plain, c)), expected);
        if (!unbranched.isNull()) {
            // The branch given apart from the filter, walked on the server.
            const SqlFilter without = parseFilter(unbranched, kMainColumns);
            const std::optional<SearchCond> rest = toSearchCond(*without.tree);
            QVERIFY(rest);
            QCOMPARE(toRows(pg::searchOnServer(m_plain, &*rest, m_root)), expected);
            QCOMPARE(toRows(pg::searchOnServer(m_indexed, &*rest, m_root)), expected);
        }
    }

    void addSearchRows(const QStringList &terms, SearchSpelling spelling)
    {
        for (const QString &term : terms) {
            QVERIFY2(checkSearchText(term, spelling).ok(), qPrintable(term));
            for (int place = 0; place < 3; ++place) {
                for (int branch = 0; branch < 2; ++branch) {
                    const QByteArray name = QStringLiteral("%1'%2' place %3%4")
                                                .arg(spelling == SearchSpelling::Folded ? "folded " : "")
                                                .arg(term)
                                                .arg(place)
                                                .arg(branch ? QStringLiteral(" in branch") : QString())
                                                .toUtf8();
                    QTest::newRow(name.constData())
                        << searchText(term, place, branch ? m_branch : QString(), spelling)
                        << (branch ? searchText(term, place, QString(), spelling) : QString());
                }
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<TestFolder>();
        addRows();
        connect(m_plainDb, m_plain);
        connect(m_indexedDb, m_indexed);
        pg::createSearchIndexes(m_indexed);
        m_indexed.exec(QStringLiteral("ANALYZE main"));
        m_indexed.exec(QStringLiteral("SET enable_seqscan = off"));
        QVERIFY(pg::hasSearchIndexes(m_indexed));
        QVERIFY(!pg::hasSearchIndexes(m_plain));
        QCOMPARE(pg::serverFold(m_plain), pg::ServerFold::Function);
    }

    void cleanupTestCase()
    {
        m_plain.close();
        m_indexed.close();
        m_plainDb.reset();
        m_indexedDb.reset();
        m_writtenDb.reset();
    }

    void sameRowsAsTheFile_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<QString>("unbranched"); // the filter without its branch; null when it has none
        addSearchRows({u("apple"), u("Apple"), u("APPLE"), u("pie"), u("%"), u("_"), u("a_b"), u("a%b"), u("50%"),
                       u("نم"), u("است"), u("كتاب"), u("کتاب"), u("یک"), u("يك"), u("ى"), u("تهِ متن"), u("a'b"),
                       u(" "), u("apple+pie"), u("apple-pie"), u("apple×نم"), u("نم×است-نماز"), u("+apple"),
                       u("-apple"), u("apple×"), u("×"), u("apple--pie"), u("a++b"), u("abc×ABC+abc"),
                       u("سؤال؟"), u("(a)"), u("a\nb"), u("می‌شود"), u("no such text"), u("\\"), u("a\\b"),
                       u("\\%"), u("\\_"), u("100\\"), u("C:\\path"), u("\"quoted\""), u("it''s"),
                       u("'; DROP TABLE main; --"), u("$1")},
                      SearchSpelling::Exact);
        addSearchRows({u("\u0643\u062A\u0627\u0628"), u("کتاب"), u("\u06A9\u0650\u062A\u0627\u0628"), u("ketab"),
                       u("KETAB"), u("Book"), u("می\u200Cشود"), u("می شود"), u("میشود"),
                       u("\u06F1\u06F4\u06F0\u06F2"), u("1402"), u("\u0661\u0664\u0660\u0662"), u("مومن"),
                       u("\u0645\u0624\u0645\u0646"), u("اب"), u("\u0622\u0628"), u("خانه"), u("مدرسه"),
                       u("\U0001F600"), u("%"), u("_"), u("a_b"), u("50%"), u("a'b"),
                       u("\u0643\u062A\u0627\u0628+خوب"), u("کتاب-خوب"), u("کتاب\u00D7مومن"), u("-کتاب"),
                       u("ک_اب"), u("فارسی english"), u("نور"), u("no such"), u(" "), u("a"), u("\\"),
                       u("C:\\PATH")},
                      SearchSpelling::Folded);
        const QStringList filters{
            QString(),
            u("Not ((Q Like '%apple%') Or (A Like '%نم%'))"),
            u("Q Is Null Or A Is Null"),
            u("Q Not Like '%a%'"),
            u("P >= 2 And P <> 4"),
            u("Q Like 'apple'"),
            u("A Like 'این%'"),
            u("Q In ('apple', 'APPLE', 'نم')"),
            u("A In ('apple', 100, 'x') Or A Not In ('نمک')"),
            u("Q >= 'apple' And Q < 'نم' Or A <= 'a'"),
            u("P In (1, 3, -7) Or Not (P Not In (2))"),
            u("P In (1, 1000000000, -5) And Q Is Not Null"),
            u("Not (A Not Like '%a%') Or Q Like '_'"),
            u("Not (Fold(Q) Like '%کتاب%' Or Fold(A) Like '%ab%')"),
            u("Fold(A) Not Like '%کتاب%'"),
            u("Fold(Q) Like 'کتاب' Or Fold(Q) Like 'ketab book'"),
            u("Fold(Q) Like '%کتاب%' And P In (1, 3) Or Q Is Null"),
            // Numbers in texts and texts against P, as SQLite's affinity reads them.
            u("Q = 1234 Or A In (5, 'x') Or Q Like '1234'"),
            u("P = '2' Or P = ' 3 ' Or P In ('4', 'x', '-7.0')"),
            u("P < 'abc'"),
            u("P >= 'abc' Or P = 'abc'"),
            u("P < '2.5' And P > '1e0'"),
            u("P <> '+3'"),
            u("P < '99999999999999999999'"),
            u("P Like '-%' Or P Like '_'"),
            u("Fold(P) Like '1%'"),
            u("P In ('x', 'y')"),
            u("Not (P In ('x'))"),
            u("Q Like '%\\%' Or A Like '\\_\\'"),
            u("Q Like 'a\\b' Or A Like 'C:\\path\\_'"),
            u("Q = 'a\\b' Or Q In ('\\', '\"quoted\"')"),
            u("Q Like '%''%' Or A Like 'it''''s'"),
        };
        for (const QString &f : filters)
            QTest::newRow(qPrintable(f.isEmpty() ? QStringLiteral("no filter: every row") : f)) << f << QString();
    }

    void sameRowsAsTheFile()
    {
        QFETCH(QString, filterText);
        QFETCH(QString, unbranched);
        compare(filterText, unbranched);
    }

    // The statement holds none of the user's texts: each is a parameter.
    void userTextNeverBecomesSql()
    {
        const QString hostile = u("x'); DELETE FROM main; SELECT ('");
        const SqlFilter filter = parseFilter(searchText(hostile, 2, m_branch, SearchSpelling::Exact), kMainColumns);
        const std::optional<SearchCond> cond = toSearchCond(*filter.tree);
        QVERIFY(cond);
        const pg::ServerQuery query = pg::searchQuery(&*cond, nullptr);
        QVERIFY2(!query.sql.contains("DELETE"), query.sql.constData());
        QVERIFY(!query.sql.contains('\''));
        QVERIFY(query.params.size() >= 2);
        QCOMPARE(toRows(pg::runSearchQuery(m_plain, query)), fileRows(m_folder->db(), filter));
        pg::Statement count = m_plain.statement(QStringLiteral("SELECT count(*) FROM main"));
        QVERIFY(count.step());
        QCOMPARE(count.int64(0), m_folder->scalar(QStringLiteral("SELECT count(*) FROM Main")));
    }

    // A value the server cannot be given (a real number) is refused, not
    // guessed; a pattern past SQLite's limit is refused as SQLite refuses it.
    void refusedConditions()
    {
        const SqlFilter real = parseFilter(u("P < 2.5 Or Q Like '%a%'"), kMainColumns);
        const std::optional<SearchCond> cond = toSearchCond(*real.tree);
        QVERIFY(cond);
        QVERIFY(!pg::serverAnswers(&*cond));
        QVERIFY_THROWS_EXCEPTION(DataError, pg::searchOnServer(m_plain, &*cond));
        const SearchCond tooLong = SearchCond::like(SearchCond::Q, std::string(pg::kLikePatternLimit + 1, 'a'));
        try {
            pg::searchOnServer(m_plain, &tooLong);
            QFAIL("a pattern past the limit was sent");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QLatin1String("pattern too complex")), qPrintable(e.message()));
        }
        const SearchCond atLimit = SearchCond::like(SearchCond::Q, std::string(pg::kLikePatternLimit, '%'));
        QCOMPARE(toRows(pg::searchOnServer(m_plain, &atLimit)),
                 fileRows(m_folder->db(), parseFilter(u("Q Is Not Null"), kMainColumns)));
    }

    // Trigram indexes are asked for only where they narrow the rows down:
    // a run of three characters in a Like the rows need.
    void plansUseTrigramsOnlyWhereTheyHelp_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<bool>("useIndexes");
        QTest::newRow("rare word") << u("Q Like '%کتاب%'") << true;
        QTest::newRow("two letters") << u("Q Like '%نم%'") << false;
        QTest::newRow("underscore splits the run") << u("Q Like '%ab_cd%'") << false;
        QTest::newRow("three characters of four bytes") << u("A Like '%😀😀😀%'") << true;
        QTest::newRow("one long term narrows an And") << u("Q Like '%نم%' And Q Like '%کتاب%'") << true;
        QTest::newRow("every term of an Or must") << u("Q Like '%نم%' Or Q Like '%کتاب%'") << false;
        QTest::newRow("an Or of long terms") << u("Fold(Q) Like '%کتاب%' Or Fold(A) Like '%abc%'") << true;
        QTest::newRow("Not Like only filters") << u("Q Not Like '%کتاب%'") << false;
        QTest::newRow("Not over Or is an And") << u("Not (Q Not Like '%کتاب%' Or A Like '%نم%')") << true;
        QTest::newRow("Not over And is an Or") << u("Not (Q Not Like '%کتاب%' And A Not Like '%نم%')") << false;
        QTest::newRow("no Like") << u("P In (1, 2)") << false;
        QTest::newRow("the search window's And-Not")
            << searchText(u("کتاب-نم"), 2, m_branch, SearchSpelling::Exact) << true;
    }

    void plansUseTrigramsOnlyWhereTheyHelp()
    {
        QFETCH(QString, filterText);
        QFETCH(bool, useIndexes);
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const std::optional<SearchCond> cond = toSearchCond(*filter.tree);
        QVERIFY(cond);
        QCOMPARE(pg::searchPlan(&*cond).useIndexes, useIndexes);
    }

    // A server whose fold function is gone or maps differently is asked
    // with the map inline: never a fold other than this program's.
    void foldFunctionIsCheckedBeforeUse()
    {
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        Connection c;
        c.open(db.conninfo());
        copyToServer(m_folder->db(), c);
        QCOMPARE(pg::serverFold(c), pg::ServerFold::Function);
        c.exec(QStringLiteral("CREATE OR REPLACE FUNCTION qakb_fold(text) RETURNS text LANGUAGE sql IMMUTABLE "
                              "AS $$ SELECT lower($1) $$"));
        QCOMPARE(pg::serverFold(c), pg::ServerFold::Inline);
        const QString filterText = searchText(u("کتاب"), 2, QString(), SearchSpelling::Folded);
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const std::optional<SearchCond> cond = toSearchCond(*filter.tree);
        QCOMPARE(toRows(pg::searchOnServer(c, &*cond)), fileRows(m_folder->db(), filter));
        c.exec(QStringLiteral("DROP FUNCTION qakb_fold(text)"));
        QCOMPARE(pg::serverFold(c), pg::ServerFold::Inline);
        QCOMPARE(toRows(pg::searchOnServer(c, &*cond)), fileRows(m_folder->db(), filter));
    }

    // The branch as the program's hierarchy has it, loops and all: a loop
    // no root reaches is cut where the file's reading cuts it.
    void branchIsWalkedAsTheProgramWalksIt()
    {
        TestFolder f;
        const qint64 a = f.addSubject(0, 1, "a");
        const qint64 b = f.addSubject(a, 2, "b");
        f.addSubject(a, 1, "c");
        f.addSubject(b, QVariant(), "d");
        const qint64 e = f.addSubject(0, 2, "e");
        const qint64 g = f.addSubject(e, 1, "g");
        f.exec(QStringLiteral("UPDATE Subject SET Parent = ? WHERE SubID = ?"), {g, e}); // e <-> g
        const qint64 self = f.addSubject(0, 3, "self");
        f.exec(QStringLiteral("UPDATE Subject SET Parent = SubID WHERE SubID = ?"), {self});
        f.addSubject(999, 1, "orphan");
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        Connection c;
        c.open(db.conninfo());
        copyToServer(f.db(), c);
        const SubjectHierarchy tree = SubjectHierarchy::read(f.db());
        for (qint64 id = 1; id <= f.scalar(QStringLiteral("SELECT max(SubID) FROM Subject")) + 1; ++id) {
            const QVector<qint64> expected = tree.branchIds(id);
            const std::vector<int64_t> got = pg::serverBranchIds(c, id);
            QCOMPARE(QVector<qint64>(got.begin(), got.end()), expected);
        }
        QVERIFY(pg::serverBranchIds(c, 12345).empty());
        QCOMPARE(toRows(pg::searchOnServer(c, nullptr, 12345)), QVector<qint64>());
    }

    // The counter moves with every writing transaction on the tables the
    // search reads, inside that transaction, and a rollback takes it back.
    void counterFollowsWritingTransactions_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<int>("moves");
        QTest::newRow("insert") << QStringList{"INSERT INTO Main (P, Q) VALUES (1, 'x')"} << true << 1;
        QTest::newRow("update") << QStringList{"UPDATE Main SET Q = 'y' WHERE rowid = 1"} << true << 1;
        QTest::newRow("delete") << QStringList{"DELETE FROM Main WHERE rowid = 2"} << true << 1;
        QTest::newRow("subject") << QStringList{"UPDATE Subject SET Title = 't'"} << true << 1;
        QTest::newRow("look") << QStringList{"UPDATE tbGraphic SET Hint = 'h'", "DELETE FROM tbPic"} << true << 1;
        QTest::newRow("truncate") << QStringList{"TRUNCATE Main"} << true << 1;
        QTest::newRow("many statements, one transaction")
            << QStringList{"INSERT INTO Main (P, Q) VALUES (1, 'x')", "UPDATE Main SET A = 'z'",
                           "DELETE FROM Subject WHERE SubID = 5"}
            << true << 1;
        QTest::newRow("rolled back") << QStringList{"INSERT INTO Main (P, Q) VALUES (1, 'x')", "DELETE FROM Main"}
                                     << false << 1;
        QTest::newRow("other tables") << QStringList{"INSERT INTO Users (UserName, Password) VALUES ('u', 'p')",
                                                     "INSERT INTO tbRec (Q) VALUES ('r')"}
                                      << true << 0;
    }

    void counterFollowsWritingTransactions()
    {
        QFETCH(QStringList, statements);
        QFETCH(bool, commit);
        QFETCH(int, moves);
        PgTestDatabase &db = writtenDb();
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        Connection c;
        c.open(db.conninfo());
        const qint64 before = pg::changeCounter(c);
        {
            BackendTransaction tx(c);
            for (const QString &sql : statements)
                c.exec(sql);
            // Raised inside the transaction, seen by no one else before it ends.
            QCOMPARE(pg::changeCounter(c), before + moves);
            QCOMPARE(counterOf(db.conninfo()), before);
            if (commit)
                tx.commit();
        }
        QCOMPARE(counterOf(db.conninfo()), commit ? before + moves : before);
    }

    // A savepoint rolled back takes its raise back; the next write raises
    // it again within the same transaction.
    void counterAfterASavepointRolledBack()
    {
        PgTestDatabase &db = writtenDb();
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        Connection c;
        c.open(db.conninfo());
        const qint64 before = pg::changeCounter(c);
        BackendTransaction tx(c);
        c.exec(QStringLiteral("INSERT INTO tbRec (Q) VALUES ('not counted')"));
        {
            BackendTransaction inner(c);
            c.exec(QStringLiteral("DELETE FROM Main"));
            QCOMPARE(pg::changeCounter(c), before + 1);
        }
        QCOMPARE(pg::changeCounter(c), before);
        c.exec(QStringLiteral("INSERT INTO Main (P, Q) VALUES (1, 'again')"));
        QCOMPARE(pg::changeCounter(c), before + 1);
        tx.commit();
        QCOMPARE(counterOf(db.conninfo()), before + 1);
    }

    // A search waiting on the server stops when asked to, and the
    // connection serves the next one.
    void cancelStopsTheSearchOnTheServer()
    {
        Connection locker;
        locker.open(m_plainDb->conninfo());
        locker.exec(QStringLiteral("BEGIN"));
        locker.exec(QStringLiteral("LOCK TABLE main IN ACCESS EXCLUSIVE MODE"));
        std::atomic_bool cancel{false};
        const SearchCond cond = SearchCond::like(SearchCond::Q, "%a%");
        std::optional<std::vector<int64_t>> hits{std::vector<int64_t>{1}};
        std::thread search([&] { hits = pg::searchOnServer(m_plain, &cond, std::nullopt, &cancel); });
        // Cancelled once the server has the statement waiting for the lock.
        for (;;) {
            pg::Statement st = locker.statement(QStringLiteral(
                "SELECT count(*) FROM pg_locks WHERE relation = 'main'::regclass AND NOT granted"));
            if (st.step() && st.int64(0) > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancel = true;
        search.join();
        QVERIFY(!hits);
        locker.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(toRows(pg::searchOnServer(m_plain, &cond)),
                 fileRows(m_folder->db(), parseFilter(u("Q Like '%a%'"), kMainColumns)));
        std::atomic_bool already{true};
        QVERIFY(!pg::searchOnServer(m_plain, &cond, std::nullopt, &already));
    }
};

QTEST_GUILESS_MAIN(TestPgSearch)
#include "tst_pgsearch.moc"
