// The in-memory copy's one-byte code against SQLite's own case-sensitive LIKE
// on a real database: texts are read, counted and coded the way the engine
// loads them, and every coded or uncoded text must match a pattern exactly
// when SQLite says it does.
//
// A filler row makes 140 letters of the Arabic block occur, the first 128 of
// them (U+0621 .. U+06A0) more often than any other character, so they get
// the codes and ک (U+06A9), ی (U+06CC) and the rest stay outside the table.
#include "data/SearchCache.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace qakb;

namespace {

QByteArray cp(uint32_t c)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1).toUtf8();
}

// U+0621 + k repeated so that the first 128 outnumber everything else.
QByteArray fillerText()
{
    QByteArray out;
    for (uint32_t k = 0; k < 140; ++k)
        out += cp(0x0621 + k).repeated(int(300 - k)) + ' ';
    return out;
}

const QByteArray kBeh = cp(0x0628);    // ب, coded
const QByteArray kMeem = cp(0x0645);   // م, coded
const QByteArray kReh = cp(0x0631);    // ر, coded
const QByteArray kKeheh = cp(0x06A9);  // ک, outside the table
const QByteArray kYeh = cp(0x06CC);    // ی, outside the table
const QByteArray kEmoji = "\xF0\x9F\x98\x80";

class Db
{
public:
    explicit Db(const QString &file)
    {
        if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(file));
        exec("PRAGMA case_sensitive_like = ON");
        exec("CREATE TABLE IF NOT EXISTS Main (P INTEGER, Q TEXT, A TEXT)");
    }
    ~Db() { sqlite3_close_v2(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(m_db));
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(m_db));
        return stmt;
    }

    // Raw bytes as TEXT (malformed UTF-8 and NUL included); a null array is NULL.
    void insert(const QByteArray &q)
    {
        sqlite3_stmt *stmt = prepare("INSERT INTO Main (P, Q, A) VALUES (1, ?1, NULL)");
        if (q.isNull())
            sqlite3_bind_null(stmt, 1);
        else
            sqlite3_bind_text(stmt, 1, q.constData(), int(q.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            qFatal("insert: %s", sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
    }

    // The rows (0-based, in rowid order) whose Q LIKE pattern, by SQLite.
    QList<int> likeRows(const QByteArray &pattern, bool negate = false)
    {
        sqlite3_stmt *stmt = prepare(negate ? "SELECT Q NOT LIKE ?1 FROM Main ORDER BY rowid"
                                            : "SELECT Q LIKE ?1 FROM Main ORDER BY rowid");
        sqlite3_bind_text(stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        QList<int> rows;
        for (int row = 0; sqlite3_step(stmt) == SQLITE_ROW; ++row) {
            if (sqlite3_column_type(stmt, 0) != SQLITE_NULL && sqlite3_column_int(stmt, 0))
                rows << row;
        }
        sqlite3_finalize(stmt);
        return rows;
    }

    // The copy of Main as the engine makes it: the first part read as stored
    // makes the code, the second is coded as it is read, the first recoded.
    std::unique_ptr<SearchCache> copy()
    {
        std::vector<SearchCache::Part> parts(2);
        sqlite3_stmt *stmt = prepare("SELECT rowid, P, Q, A FROM Main WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
        auto read = [&](SearchCache::Part &part, qint64 first, qint64 last, const CharCode *code) {
            sqlite3_bind_int64(stmt, 1, first);
            sqlite3_bind_int64(stmt, 2, last);
            if (part.read(stmt, true, SearchSpelling::Exact, code) != SQLITE_DONE)
                qFatal("read: %s", sqlite3_errmsg(m_db));
            sqlite3_reset(stmt);
        };
        read(parts[0], 0, 3, nullptr);
        CharCode::Counts counts;
        parts[0].countChars(counts);
        auto code = std::make_shared<const CharCode>(counts);
        read(parts[1], 4, std::numeric_limits<qint64>::max(), code.get());
        parts[0].recode(*code);
        sqlite3_finalize(stmt);
        return std::make_unique<SearchCache>(std::move(parts), SearchSpelling::Exact, code);
    }

    // Q of every row as SQLite gives it.
    QList<QByteArray> texts()
    {
        sqlite3_stmt *stmt = prepare("SELECT Q FROM Main ORDER BY rowid");
        QList<QByteArray> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const char *p = static_cast<const char *>(sqlite3_column_blob(stmt, 0));
            out << (sqlite3_column_type(stmt, 0) == SQLITE_NULL ? QByteArray()
                                                                 : QByteArray(p ? p : "", sqlite3_column_bytes(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

// The rows of the copy whose Q the matcher takes.
QList<int> copyRows(const SearchCache &cache, const QByteArray &pattern, bool negate = false)
{
    const SearchCache::Like like(cache, pattern.constData(), size_t(pattern.size()));
    QList<int> rows;
    for (size_t row = 0; row < cache.rows(); ++row) {
        const CachedText &text = cache.text(SearchCache::Q, row);
        if (!text.isNull() && like.matches(text) != negate)
            rows << int(row);
    }
    return rows;
}

QByteArray randomText(QRandomGenerator &rng, const QList<QByteArray> &pieces, int maxPieces)
{
    QByteArray out;
    const int n = int(rng.bounded(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        out += pieces.at(int(rng.bounded(int(pieces.size()))));
    return out;
}

} // namespace

class TestCharCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One text beside the filler: whether the copy codes it, and the
    // matcher's answer for LIKE and NOT LIKE against SQLite's.
    void tableOfTrickyTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<bool>("coded");

        const QByteArray bmr = kBeh + kMeem + kReh;
        QTest::newRow("coded letters, whole text") << bmr << bmr << true;
        QTest::newRow("coded letters, inside") << "x" + bmr + "y" << "%" + kMeem + "%" << true;
        QTest::newRow("_ is one coded letter") << bmr << kBeh + "_" + kReh << true;
        QTest::newRow("_ is not two letters") << kBeh + kMeem + kMeem + kReh << "%" + kBeh + "_" + kReh + "%" << true;
        QTest::newRow("_ at the start") << bmr << "_" + kMeem + kReh << true;
        QTest::newRow("_ at the end") << bmr << kBeh + kMeem + "_" << true;
        QTest::newRow("_ at both ends of a %-segment") << "a" + bmr + "b" << "%_" + kMeem + "_%" << true;
        QTest::newRow("only _, as many as letters") << bmr << QByteArray("___") << true;
        QTest::newRow("only _, one too many") << bmr << QByteArray("____") << true;
        QTest::newRow("% and _ only") << bmr << QByteArray("%_%_%") << true;
        QTest::newRow("% alone on the empty text") << QByteArray("") << QByteArray("%") << false;
        QTest::newRow("_ on the empty text") << QByteArray("") << QByteArray("_") << false;
        QTest::newRow("empty pattern, empty text") << QByteArray("") << QByteArray("") << false;
        QTest::newRow("ASCII case differs") << QByteArray("Apple Pie") << QByteArray("%apple%") << true;
        QTest::newRow("ASCII case equal") << QByteArray("Apple Pie") << QByteArray("Apple%") << true;
        QTest::newRow("text with a letter outside the table") << kKeheh + bmr << "%" + kBeh + "_" + kReh << false;
        QTest::newRow("pattern letter outside the table, coded text") << bmr << "%" + kYeh + "%" << true;
        QTest::newRow("uncoded text, letter outside the table") << kYeh + kBeh << kYeh + "_" << false;
        QTest::newRow("four-byte character in the text") << kEmoji + kMeem << "_" + kMeem << false;
        QTest::newRow("four-byte character in the pattern") << bmr << "%" + kEmoji + "%" << true;
        QTest::newRow("_ over a four-byte character") << "a" + kEmoji + "b" << QByteArray("a_b") << false;
        QTest::newRow("NUL ends what LIKE sees") << QByteArray("ab\0cd", 5) << QByteArray("ab") << false;
        QTest::newRow("stray continuation byte") << "a\x80" + kBeh << "a_" + kBeh << false;
        QTest::newRow("letter cut at the end") << kBeh + "\xD9" << kBeh + "_" << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QByteArray("/") << false;
        QTest::newRow("overlong three-byte beh reads as beh") << QByteArray("\xE0\x98\xA8") << kBeh << false;
        QTest::newRow("overlong four-byte beh reads as beh") << QByteArray("a\xF0\x80\x98\xA8") << "%" + kBeh << false;
        QTest::newRow("above U+10FFFF is one character") << QByteArray("a\xF4\x90\x80\x80") << QByteArray("a_") << false;
        QTest::newRow("three-byte letter cut at the end") << kBeh + "\xE2\x82" << kBeh + "_" << false;
        QTest::newRow("U+FFFF reads as U+FFFD") << QByteArray("a\xEF\xBF\xBF") << "a" + cp(0xFFFD) << false;
        QTest::newRow("surrogate reads as U+FFFD") << QByteArray("a\xED\xA0\x80") << "a" + cp(0xFFFD) << false;
        // Often enough that it would get a code if it were taken for a character of its own.
        QTest::newRow("U+FFFE reads as U+FFFD")
            << QByteArray("\xEF\xBF\xBE").repeated(400) << "%" + cp(0xFFFD) + "%" << false;
        QTest::newRow("surrogates read as U+FFFD")
            << QByteArray("\xED\xA0\x80").repeated(400) << cp(0xFFFD) + "%" << false;
        QTest::newRow("U+FFFD in coded text") << QByteArray("a\xEF\xBF\xBD") << QByteArray("a_") << false;
        QTest::newRow("greedy middle segments") << bmr + bmr + "z" << "%" + kMeem + "_%" + kBeh + "%z" << true;
        QTest::newRow("middle segment must end before the tail") << kBeh + kMeem << "%" + kMeem + "%" + kMeem << true;
        QTest::newRow("tail overlaps head") << kBeh + kMeem << kBeh + "%" + kMeem + kReh << true;
        QTest::newRow("long coded text, match at its last byte")
            << (bmr + " ").repeated(100) + "q" << "%" + kReh + "_q" << true;
    }

    void tableOfTrickyTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, pattern);
        QFETCH(bool, coded);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Db db(dir.filePath(QStringLiteral("code.db")));
        db.insert(fillerText());
        // Once in the part the code is made from, once in a part coded as it is read.
        db.insert(text);
        db.insert("x");
        db.insert("y");
        db.insert(text);
        const auto cache = db.copy();
        QVERIFY(!cache->text(SearchCache::Q, 0).coded); // it holds the twelve letters outside
        for (int row : {1, 4}) {
            QCOMPARE(bool(cache->text(SearchCache::Q, size_t(row)).coded), coded);
            QCOMPARE(copyRows(*cache, pattern).contains(row), db.likeRows(pattern).contains(row));
            QCOMPARE(copyRows(*cache, pattern, true).contains(row), db.likeRows(pattern, true).contains(row));
            // The stored bytes come back as SQLite gave them.
            std::string buffer;
            QCOMPARE(QByteArray::fromStdString(std::string(cache->bytes(cache->text(SearchCache::Q, size_t(row)), buffer))),
                     text);
        }
    }

    // Random texts of coded letters, letters outside the table, four-byte
    // characters, ASCII of both cases and (in some rows) broken UTF-8,
    // against random patterns: the copy selects SQLite's rows.
    void randomSearches()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Db db(dir.filePath(QStringLiteral("code.db")));
        QRandomGenerator rng(20261218);
        const QList<QByteArray> inside{"a", "A", "b", " ", kBeh, kBeh, kMeem, kMeem, kReh};
        QList<QByteArray> letters = inside;
        letters << kKeheh << kYeh << kEmoji;
        QList<QByteArray> brokenPieces = letters;
        brokenPieces << "\x80" << "\xD9" << "\xC0\xAF" << "\xED\xA0\x80" << "\xEF\xBF\xBD" << "\xEF\xBF\xBE";
        db.exec("BEGIN");
        db.insert(fillerText());
        for (int i = 0; i < 1500; ++i) {
            const QList<QByteArray> &pieces = i % 5 == 0 ? brokenPieces : i % 2 ? inside : letters;
            if (i % 97 == 0)
                db.insert(QByteArray());
            else
                db.insert(randomText(rng, pieces, i % 3 == 0 ? 4 : 40));
        }
        db.exec("COMMIT");
        const auto cache = db.copy();
        // Both kinds of text take part.
        QVERIFY(cache->codedTexts() > 300);
        QVERIFY(cache->codedTexts() + 300 < cache->texts());

        QList<QByteArray> patternPieces = letters;
        patternPieces << "_" << "_" << "%" << cp(0xFFFD);
        int split = 0;
        for (int i = 0; i < 1500; ++i) {
            QByteArray pattern = randomText(rng, patternPieces, 5);
            if (i % 3 != 0)
                pattern = "%" + pattern + "%";
            const QList<int> expected = db.likeRows(pattern);
            const QList<int> got = copyRows(*cache, pattern);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("pattern %1: %2 rows, SQLite %3")
                                     .arg(QString::fromLatin1(pattern.toHex(' ')))
                                     .arg(got.size())
                                     .arg(expected.size())));
            split += !expected.isEmpty() && expected.size() < 1400;
        }
        QVERIFY(split > 300);

        // Every text decodes to SQLite's bytes.
        const QList<QByteArray> texts = db.texts();
        std::string buffer;
        for (size_t row = 0; row < cache->rows(); ++row) {
            const CachedText &text = cache->text(SearchCache::Q, row);
            QCOMPARE(text.isNull(), texts.at(int(row)).isNull());
            if (!text.isNull())
                QCOMPARE(QByteArray::fromStdString(std::string(cache->bytes(text, buffer))), texts.at(int(row)));
        }
    }

    // The table keeps the 128 commonest characters above ASCII in code point
    // order, so coded bytes compare as the UTF-8 they stand for.
    void tableHoldsTheCommonestInOrder()
    {
        CharCode::Counts counts;
        const QByteArray filler = fillerText();
        counts.add(filler.constData(), size_t(filler.size()));
        const CharCode code(counts);
        QCOMPARE(code.size(), CharCode::kCodes);
        for (uint32_t k = 0; k < 140; ++k)
            QCOMPARE(code.codeOf(0x0621 + k) != 0, k < 128);
        for (uint32_t k = 1; k < 128; ++k)
            QVERIFY(code.codeOf(0x0621 + k) > code.codeOf(0x0620 + k));
        QCOMPARE(code.codeOf('a'), quint8('a'));
        QCOMPARE(code.codeOf(0), quint8(0));
        QCOMPARE(code.codeOf(0x1F600), quint8(0));
    }
};

QTEST_GUILESS_MAIN(TestCharCode)
#include "tst_charcode.moc"
