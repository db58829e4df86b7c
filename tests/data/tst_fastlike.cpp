#include "match/FastLike.h"
#include "data/FastLikeSql.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace qakb;

namespace {

// One connection, closed on destruction.
class Connection
{
public:
    explicit Connection(const QString &file)
    {
        if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(file));
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *db() const { return m_db; }

    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            qFatal("%s: %s", sql, qPrintable(message));
        }
    }

private:
    sqlite3 *m_db = nullptr;
};

// A prepared statement, finalised on destruction.
class Query
{
public:
    Query(sqlite3 *db, const QByteArray &sql)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            qFatal("cannot prepare %s: %s", sql.constData(), sqlite3_errmsg(db));
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    sqlite3_stmt *stmt() const { return m_stmt; }

    // Binds raw bytes as TEXT, malformed UTF-8 included.
    void bindText(int index, const QByteArray &bytes)
    {
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }

    // Steps once and describes the first column: "1", "0", "NULL" or the error.
    QString single()
    {
        const int rc = sqlite3_step(m_stmt);
        QString out;
        if (rc == SQLITE_ROW)
            out = sqlite3_column_type(m_stmt, 0) == SQLITE_NULL ? QStringLiteral("NULL")
                                                               : QString::number(sqlite3_column_int(m_stmt, 0));
        else
            out = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        sqlite3_reset(m_stmt);
        return out;
    }

    // Every row's first column as an integer, in order.
    QList<qint64> column()
    {
        QList<qint64> out;
        while (sqlite3_step(m_stmt) == SQLITE_ROW)
            out << sqlite3_column_int64(m_stmt, 0);
        sqlite3_reset(m_stmt);
        return out;
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

QString evaluate(sqlite3 *db, const QString &value, const QString &pattern)
{
    Query q(db, QStringLiteral("SELECT (%1) LIKE (%2)").arg(value, pattern).toUtf8());
    return q.single();
}

// Random text made of `pieces`, `maxPieces` at most.
QByteArray randomText(QRandomGenerator &rng, const QList<QByteArray> &pieces, int maxPieces)
{
    QByteArray out;
    const int n = int(rng.bounded(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        out += pieces.at(int(rng.bounded(int(pieces.size()))));
    return out;
}

const QList<QByteArray> kWellFormed{"a", "a", "b", "A", " ", "%", "%", "_", "_", "\xD8\xA8" /* ب */,
                                    "\xDA\xA9" /* ک */, "\xDB\x8C" /* ی */, "\xE2\x82\xAC" /* € */,
                                    "\xF0\x9F\x98\x80" /* 😀 */};
// Stray continuation bytes, lone leads, overlong and surrogate forms, U+FFFD.
const QList<QByteArray> kMalformed{"a", "%", "_", "\xD8\xA8", "\xD8", "\xA8", "\x80", "\xAB", "\xC2\xAB",
                                   "\xC0\xAF", "\xE0\x98\xA8", "\xED\xA0\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE",
                                   "\xF8\x88\x80\x80\x80", "\xE2\x82"};

} // namespace

class TestFastLike : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cases_data();
    void cases();
    void registrationTakesEffect();
    void reusedStatementSeesNewPattern();
    void patternLengthLimit();
    void randomPairs_data();
    void randomPairs();
    void randomTableSearches();
    void gappedPatternsOnLongTexts_data();
    void gappedPatternsOnLongTexts();

private:
    QTemporaryDir *m_dir = nullptr;
    Connection *m_fast = nullptr;    // our like, letter case off by default
    Connection *m_builtin = nullptr; // built-in like with case_sensitive_like on
};

void TestFastLike::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    const QString file = m_dir->filePath(QStringLiteral("like.db"));
    m_fast = new Connection(file);
    m_fast->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, p, v)");
    // No case_sensitive_like pragma here: if the connection fell back to the
    // built-in function, every case comparison would differ.
    QVERIFY(registerFastLike(m_fast->db()));
    m_builtin = new Connection(file);
    m_builtin->exec("PRAGMA case_sensitive_like = ON");
}

void TestFastLike::cleanup()
{
    delete m_fast;
    delete m_builtin;
    delete m_dir;
    m_fast = m_builtin = nullptr;
    m_dir = nullptr;
}

void TestFastLike::cases_data()
{
    QTest::addColumn<QString>("value");   // SQL expression
    QTest::addColumn<QString>("pattern"); // SQL expression
    QTest::addColumn<QString>("expected");

    const QString blobResult = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") ? "0" : "1";

    QTest::newRow("empty pattern, empty value") << "''" << "''" << "1";
    QTest::newRow("empty pattern, non-empty value") << "'a'" << "''" << "0";
    QTest::newRow("%% matches the empty text") << "''" << "'%%'" << "1";
    QTest::newRow("%% on NULL is NULL") << "NULL" << "'%%'" << "NULL";
    QTest::newRow("NULL pattern is NULL") << "'a'" << "NULL" << "NULL";
    QTest::newRow("blob never matches, even against NULL") << "x'61'" << "NULL" << blobResult;
    QTest::newRow("blob pattern") << "'a'" << "x'61'" << blobResult;
    QTest::newRow("_ takes a whole 2-byte letter") << "'ب'" << "'_'" << "1";
    QTest::newRow("__ needs two letters, not two bytes") << "'ب'" << "'__'" << "0";
    QTest::newRow("_ takes a whole 3-byte character") << "'€'" << "'_'" << "1";
    QTest::newRow("_ takes a whole 4-byte character") << "'😀'" << "'_'" << "1";
    QTest::newRow("_ at the end, one short") << "'ab'" << "'ab_'" << "0";
    QTest::newRow("_ at the end, exact") << "'abپ'" << "'ab_'" << "1";
    QTest::newRow("_ at the end, one over") << "'abcd'" << "'ab_'" << "0";
    QTest::newRow("_ at the start") << "'پب'" << "'_ب'" << "1";
    QTest::newRow("% then _ at the end, after a 2-byte letter") << "'پب'" << "'%_ب'" << "1";
    QTest::newRow("% then _ at the end, nothing left for _") << "'ب'" << "'%_ب'" << "0";
    QTest::newRow("%_% on empty") << "''" << "'%_%'" << "0";
    QTest::newRow("%_% on one letter") << "'ی'" << "'%_%'" << "1";
    QTest::newRow("_%_ on one letter") << "'a'" << "'_%_'" << "0";
    QTest::newRow("_%_ on two letters") << "'ab'" << "'_%_'" << "1";
    QTest::newRow("repeated segments fit") << "'aaa'" << "'%aa%a%'" << "1";
    QTest::newRow("repeated segments do not fit") << "'aa'" << "'%aa%a%'" << "0";
    QTest::newRow("segments may not overlap") << "'aaa'" << "'%aa%aa%'" << "0";
    QTest::newRow("segments side by side") << "'aaaa'" << "'%aa%aa%'" << "1";
    QTest::newRow("head and tail may not share a letter") << "'a'" << "'a%a'" << "0";
    QTest::newRow("head and tail") << "'aa'" << "'a%a'" << "1";
    QTest::newRow("tail overlapping the middle") << "'aba'" << "'%ab%ba'" << "0";
    QTest::newRow("tail after the middle") << "'abba'" << "'%ab%ba'" << "1";
    QTest::newRow("overlapping literal runs") << "'ababa'" << "'%aba'" << "1";
    QTest::newRow("first candidate fails, a later one fits") << "'abXabc'" << "'%ab_c%'" << "0";
    QTest::newRow("later candidate with _ fits") << "'abXabYc'" << "'%ab_c%'" << "1";
    QTest::newRow("leading _ in a middle segment") << "'xab'" << "'%_ab%'" << "1";
    QTest::newRow("leading _ needs a letter before") << "'ab'" << "'%_ab%'" << "0";
    QTest::newRow("letter case counts") << "'ABC'" << "'abc'" << "0";
    QTest::newRow("letter case counts inside %") << "'abc'" << "'%B%'" << "0";
    QTest::newRow("same case") << "'Abc'" << "'A%'" << "1";
    QTest::newRow("keheh and kaf differ") << "'كتاب'" << "'%کتاب%'" << "0";
    QTest::newRow("persian word inside") << "'در باب نماز'" << "'%نماز%'" << "1";
    QTest::newRow("persian word at the end only") << "'نماز و روزه'" << "'%نماز'" << "0";
    QTest::newRow("integer value") << "123" << "'1%'" << "1";
    QTest::newRow("real value") << "2.5" << "'%.5'" << "1";
    QTest::newRow("integer pattern") << "'12'" << "12" << "1";
    QTest::newRow("_ on a digit") << "7" << "'_'" << "1";
    QTest::newRow("text stops at NUL") << "CAST(x'610062' AS TEXT)" << "'a'" << "1";
    QTest::newRow("pattern stops at NUL") << "'ab'" << "CAST(x'61002562' AS TEXT)" << "0";
    QTest::newRow("nothing after NUL") << "CAST(x'610062' AS TEXT)" << "'a%b'" << "0";
    QTest::newRow("lead byte alone is one character") << "CAST(x'C3' AS TEXT)" << "'_'" << "1";
    QTest::newRow("lead with extra continuation is one character") << "CAST(x'D8A880' AS TEXT)" << "'_'" << "1";
    QTest::newRow("extra continuation changes the letter") << "CAST(x'D8A880' AS TEXT)" << "'ب%'" << "0";
    QTest::newRow("overlong form reads as the letter") << "CAST(x'E098A8' AS TEXT)" << "'ب'" << "1";
    QTest::newRow("stray continuation byte reads as U+00AB") << "CAST(x'AB' AS TEXT)" << "'«'" << "1";
    QTest::newRow("surrogate reads as U+FFFD") << "CAST(x'EDA080' AS TEXT)" << "'%�'" << "1";
    QTest::newRow("two malformed leads are both U+FFFD") << "CAST(x'D9' AS TEXT)" << "CAST(x'D8' AS TEXT)" << "1";
    QTest::newRow("cut-off three-byte form reads as U+00AB") << "CAST(x'E2AB61' AS TEXT)" << "'«a'" << "1";
    QTest::newRow("cut-off form at the end of a 16-byte block")
        << "CAST(x'6161616161616161616161616161E2AB' AS TEXT)" << "'%«'" << "1";
    QTest::newRow("cut-off four-byte form reads as U+07D8") << "CAST(x'F09F9861' AS TEXT)" << "'ߘa'" << "1";
    QTest::newRow("overlong four-byte form reads as the letter") << "CAST(x'F08098A8' AS TEXT)" << "'%ب'" << "1";
    QTest::newRow("overlong two-byte slash reads as U+FFFD") << "CAST(x'C0AF' AS TEXT)" << "'/'" << "0";
    QTest::newRow("overlong two-byte slash matches U+FFFD") << "CAST(x'C0AF' AS TEXT)" << "'�'" << "1";
    QTest::newRow("above U+10FFFF is one character") << "CAST(x'61F4908080' AS TEXT)" << "'a_'" << "1";
    QTest::newRow("above U+10FFFF matches its own bytes")
        << "CAST(x'61F4908080' AS TEXT)" << "CAST(x'25F4908080' AS TEXT)" << "1";
    QTest::newRow("lead F5 takes its continuation bytes") << "CAST(x'F580808061' AS TEXT)" << "'_a'" << "1";
    QTest::newRow("two-byte lead cut at the very end") << "CAST(x'61D8' AS TEXT)" << "'a_'" << "1";
    QTest::newRow("four-byte lead cut at the very end") << "CAST(x'62F09F98' AS TEXT)" << "'%b_'" << "1";
    QTest::newRow("five-byte lead reads as the letter") << "CAST(x'F88098A8' AS TEXT)" << "'ب'" << "1";
    QTest::newRow("stray continuation bytes after ASCII are one character each")
        << "CAST(x'618080' AS TEXT)" << "'%___'" << "1";
    QTest::newRow("stray continuation bytes, one _ too many") << "CAST(x'618080' AS TEXT)" << "'%____'" << "0";
    QTest::newRow("ascii pattern on malformed text") << "CAST(x'80C3616280' AS TEXT)" << "'__ab_'" << "1";
    QTest::newRow("% is not escaped") << "'100 percent'" << "'100%'" << "1";
}

void TestFastLike::cases()
{
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);

    QCOMPARE(evaluate(m_builtin->db(), value, pattern), expected);
    QCOMPARE(evaluate(m_fast->db(), value, pattern), expected);
    // NOT LIKE goes through the same function.
    const QString negated = expected == "NULL" ? "NULL" : expected == "1" ? "0" : "1";
    Query q(m_fast->db(), QStringLiteral("SELECT NOT ((%1) LIKE (%2))").arg(value, pattern).toUtf8());
    QCOMPARE(q.single(), negated);
}

void TestFastLike::registrationTakesEffect()
{
    Connection plain(m_dir->filePath(QStringLiteral("like.db")));
    QCOMPARE(evaluate(plain.db(), "'ABC'", "'abc'"), QString("1")); // built-in default ignores case
    QVERIFY(registerFastLike(plain.db()));
    QCOMPARE(evaluate(plain.db(), "'ABC'", "'abc'"), QString("0"));
    // The pragma registers the built-in functions again, replacing ours.
    plain.exec("PRAGMA case_sensitive_like = OFF");
    QCOMPARE(evaluate(plain.db(), "'ABC'", "'abc'"), QString("1"));
}

void TestFastLike::reusedStatementSeesNewPattern()
{
    m_fast->exec("INSERT INTO t(id, v) VALUES (1, 'نماز'), (2, 'روزه'), (3, 'نماز و روزه'), (4, NULL)");
    Query q(m_fast->db(), "SELECT id FROM t WHERE v LIKE ?1 ORDER BY id");
    q.bindText(1, QByteArray("%نماز%"));
    QCOMPARE(q.column(), (QList<qint64>{1, 3}));
    q.bindText(1, QByteArray("%روزه"));
    QCOMPARE(q.column(), (QList<qint64>{2, 3}));
    q.bindText(1, QByteArray("%%"));
    QCOMPARE(q.column(), (QList<qint64>{1, 2, 3}));

    // A pattern that changes from row to row is compiled for each row.
    m_fast->exec("UPDATE t SET p = CASE id WHEN 1 THEN '_ماز' WHEN 2 THEN 'نماز' WHEN 3 THEN '%و%' END");
    Query perRow(m_fast->db(), "SELECT id FROM t WHERE v LIKE p ORDER BY id");
    QCOMPARE(perRow.column(), (QList<qint64>{1, 3}));
}

void TestFastLike::patternLengthLimit()
{
    for (Connection *c : {m_fast, m_builtin})
        sqlite3_limit(c->db(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 5);
    const QString error = QStringLiteral("error: LIKE or GLOB pattern too complex");
    for (Connection *c : {m_fast, m_builtin}) {
        QCOMPARE(evaluate(c->db(), "'abcdef'", "'abcde%'"), error);
        QCOMPARE(evaluate(c->db(), "'abcdef'", "'abcd%'"), QString("1"));
        QCOMPARE(evaluate(c->db(), "NULL", "'abcde%'"), error);
    }
}

void TestFastLike::randomPairs_data()
{
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("well-formed persian, latin, % and _") << false << 20240601u;
    QTest::newRow("malformed UTF-8 mixed in") << true << 777u;
}

void TestFastLike::randomPairs()
{
    QFETCH(bool, malformed);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const QList<QByteArray> &pieces = malformed ? kMalformed : kWellFormed;

    Query fast(m_fast->db(), "SELECT ?2 LIKE ?1");
    Query builtin(m_builtin->db(), "SELECT ?2 LIKE ?1");
    for (int i = 0; i < 5000; ++i) {
        // Short patterns against short values keep both outcomes frequent.
        const QByteArray pattern = randomText(rng, pieces, 6);
        const QByteArray value = randomText(rng, malformed && i % 2 ? kWellFormed : pieces, 10);
        fast.bindText(1, pattern);
        fast.bindText(2, value);
        builtin.bindText(1, pattern);
        builtin.bindText(2, value);
        const QString expected = builtin.single();
        if (fast.single() != expected)
            QFAIL(qPrintable(QStringLiteral("'%1' LIKE '%2': built-in %3")
                                 .arg(QString::fromLatin1(value.toHex(' ')), QString::fromLatin1(pattern.toHex(' ')),
                                      expected)));
    }
}

void TestFastLike::randomTableSearches()
{
    QRandomGenerator rng(99);
    m_fast->exec("BEGIN");
    {
        Query insert(m_fast->db(), "INSERT INTO t(id, v) VALUES (?1, ?2)");
        for (int id = 1; id <= 400; ++id) {
            sqlite3_bind_int(insert.stmt(), 1, id);
            if (id % 50 == 0)
                sqlite3_bind_null(insert.stmt(), 2);
            else
                insert.bindText(2, randomText(rng, id % 3 ? kWellFormed : kMalformed, 40));
            QCOMPARE(sqlite3_step(insert.stmt()), SQLITE_DONE);
            sqlite3_reset(insert.stmt());
        }
    }
    m_fast->exec("COMMIT");

    Query fast(m_fast->db(), "SELECT id FROM t WHERE v LIKE ?1 ORDER BY id");
    Query builtin(m_builtin->db(), "SELECT id FROM t WHERE v LIKE ?1 ORDER BY id");
    int nonEmpty = 0;
    for (int i = 0; i < 400; ++i) {
        const QByteArray pattern = "%" + randomText(rng, i % 4 ? kWellFormed : kMalformed, 3) + "%";
        fast.bindText(1, pattern);
        builtin.bindText(1, pattern);
        const QList<qint64> expected = builtin.column();
        QCOMPARE(fast.column(), expected);
        if (!expected.isEmpty() && expected.size() < 392)
            ++nonEmpty;
    }
    // The comparison means something only if patterns split the rows.
    QVERIFY(nonEmpty > 100);
}

QTEST_GUILESS_MAIN(TestFastLike)
#include "tst_fastlike.moc"

// Patterns with a short run of '_' between two literals ("%ب_ک%") take a
// quicker search in texts known to be well formed; the matcher outside SQLite,
// told what isPlain() says of each text, must still answer as the built-in
// LIKE does, also where a match lies in the last bytes of a long text.
void TestFastLike::gappedPatternsOnLongTexts_data()
{
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("well-formed texts") << false << 4242u;
    QTest::newRow("malformed texts") << true << 99u;
}

void TestFastLike::gappedPatternsOnLongTexts()
{
    QFETCH(bool, malformed);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const QList<QByteArray> letters{"a", " ", "\xD8\xA8", "\xDB\x8C", "\xE2\x80\x8C" /* ZWNJ */,
                                    "\xF0\x9F\x98\x80"};
    const QList<QByteArray> &textPieces = malformed ? kMalformed : letters;
    Query builtin(m_builtin->db(), "SELECT ?2 LIKE ?1");
    int hits = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray pattern = "%" + randomText(rng, letters, 1) + letters.at(int(rng.bounded(int(letters.size()))));
        pattern += QByteArray(1 + int(rng.bounded(3)), '_');
        pattern += letters.at(int(rng.bounded(int(letters.size()))));
        if (rng.bounded(4) != 0)
            pattern += "%";
        const QByteArray value = randomText(rng, textPieces, 80);
        builtin.bindText(1, pattern);
        builtin.bindText(2, value);
        const QString expected = builtin.single();
        const qakb::LikePattern like(pattern.constData(), size_t(pattern.size()));
        const size_t size = qakb::LikePattern::textLength(value.constData(), size_t(value.size()));
        const bool plain = qakb::LikePattern::isPlain(value.constData(), size);
        const bool got = like.matchesWhole(value.constData(), size, plain);
        hits += got ? 1 : 0;
        if (QString::number(got ? 1 : 0) != expected)
            QFAIL(qPrintable(QStringLiteral("'%1' LIKE '%2': built-in %3")
                                 .arg(QString::fromLatin1(value.toHex(' ')), QString::fromLatin1(pattern.toHex(' ')),
                                      expected)));
    }
    // Both outcomes occur often enough to mean something.
    QVERIFY(hits > (malformed ? 20 : 200));
    QVERIFY(hits < 3800);
}
