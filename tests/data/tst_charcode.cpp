// The search file's one-byte code against SQLite's own case-sensitive LIKE
// on a real database: the writer counts and codes the texts, and every coded
// or uncoded text of the file must match a pattern exactly when SQLite says
// it does.
//
// A filler row makes 140 letters of the Arabic block occur, the first 128 of
// them (U+0621 .. U+06A0) more often than any other character, so they get
// the codes (with the letters they fold to) and the rest stay outside the
// table.
#include "match/FastLike.h"
#include "TestFolder.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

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
// Outside the table: less common than the first 128, and no character of
// the table folds to them (ک and ی are coded as the fold of ك and ي).
const QByteArray kKeheh = cp(0x06AA);  // ڪ
const QByteArray kYeh = cp(0x06AB);    // ګ
const QByteArray kEmoji = "\xF0\x9F\x98\x80";

// A data folder whose questions are the texts put in, as raw bytes
// (malformed UTF-8 and NUL included), and its search file.
class Db
{
public:
    Db()
    {
        m_folder.exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    }

    void exec(const char *sql) { m_folder.exec(QString::fromUtf8(sql)); }

    // Raw bytes as TEXT; a null array is NULL.
    void insert(const QByteArray &q)
    {
        if (q.isNull())
            m_folder.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, NULL, NULL)"));
        else
            m_folder.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, CAST(? AS TEXT), NULL)"), {q});
    }

    // The rows (0-based, in rowid order) whose Q LIKE pattern, by SQLite.
    QList<int> likeRows(const QByteArray &pattern, bool negate = false)
    {
        Statement st = m_folder.db().prepare(negate ? QStringLiteral("SELECT Q NOT LIKE CAST(? AS TEXT) FROM Main ORDER BY rowid")
                                                    : QStringLiteral("SELECT Q LIKE CAST(? AS TEXT) FROM Main ORDER BY rowid"));
        st.bind(1, pattern);
        QList<int> rows;
        for (int row = 0; st.step(); ++row) {
            if (!st.isNull(0) && st.int64(0))
                rows << row;
        }
        return rows;
    }

    // The search file of the table as it is, opened; its rows in rowid order.
    const SearchFileReader &file()
    {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        const QString db = m_folder.path() + QStringLiteral("Database/Data.db");
        if (::utimensat(AT_FDCWD, QFile::encodeName(db).constData(), times, 0) != 0)
            qFatal("cannot set the database's time");
        const SearchFileWrite written = writeSearchFile(db);
        if (written != SearchFileWrite::Written && written != SearchFileWrite::Current)
            qFatal("no search file");
        if (!m_file.open(QFile::encodeName(db).toStdString() + searchfile::kSuffix))
            qFatal("the search file does not open");
        m_rows.clear();
        for (uint32_t place = 0; place < m_file.rows(); ++place) {
            const uint32_t row = m_file.byRank(place);
            uint32_t check = 0;
            if (row >= m_file.rows() || !m_file.hitAt(row, check) || check != place)
                qFatal("the search file is damaged");
            m_rows.push_back(row);
        }
        return m_file;
    }
    // The file's row of the n-th row in rowid order.
    uint32_t rowAt(int n) const { return m_rows.at(size_t(n)); }
    size_t rows() const { return m_rows.size(); }

    // Q of every row as SQLite gives it.
    QList<QByteArray> texts()
    {
        Statement st = m_folder.db().prepare(QStringLiteral("SELECT CAST(Q AS BLOB) FROM Main ORDER BY rowid"));
        QList<QByteArray> out;
        while (st.step())
            out << (st.isNull(0) ? QByteArray() : st.value(0).toByteArray());
        return out;
    }

private:
    TestFolder m_folder;
    SearchFileReader m_file;
    std::vector<uint32_t> m_rows;
};

// A text of the file: its bytes (decoded when coded) and whether it is coded.
struct FileText
{
    bool null = true;
    bool coded = false;
    const char *data = nullptr;
    uint32_t size = 0;
    uint32_t likeSize = 0;
    bool plain = false;
};

FileText textOf(const SearchFileReader &file, uint32_t row)
{
    const searchfile::TextRef *ref = file.text(0, row);
    FileText out;
    if (!ref || ref->isNull)
        return out;
    if (!file.bytes(*ref, out.data))
        qFatal("damaged text");
    out.null = false;
    out.coded = ref->coded != 0;
    out.size = ref->size;
    out.likeSize = ref->likeSize;
    out.plain = ref->plain != 0;
    return out;
}

QByteArray storedBytes(const SearchFileReader &file, const FileText &text)
{
    if (!text.coded)
        return QByteArray(text.data, int(text.size));
    std::string decoded;
    file.code().decode(text.data, text.size, decoded);
    return QByteArray::fromStdString(decoded);
}

// The rows (0-based, in rowid order) of the file whose Q the matchers take.
QList<int> fileRows(Db &db, const SearchFileReader &file, const QByteArray &pattern, bool negate = false)
{
    const LikePattern utf8(pattern.constData(), size_t(pattern.size()));
    const CodedPattern coded(pattern.constData(), size_t(pattern.size()), file.code());
    QList<int> rows;
    for (size_t n = 0; n < db.rows(); ++n) {
        const FileText text = textOf(file, db.rowAt(int(n)));
        if (text.null)
            continue;
        const bool match = text.coded ? coded.matches(text.data, text.size)
                                      : utf8.matchesWhole(text.data, text.likeSize, text.plain);
        if (match != negate)
            rows << int(n);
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
    // One text beside the filler: whether the file codes it, and the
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
        Db db;
        db.insert(fillerText());
        db.insert(text);
        db.insert("x");
        db.insert("y");
        db.insert(text);
        const SearchFileReader &file = db.file();
        QVERIFY(!textOf(file, db.rowAt(0)).coded); // it holds the twelve letters outside
        for (int row : {1, 4}) {
            const FileText stored = textOf(file, db.rowAt(row));
            QCOMPARE(stored.coded, coded);
            QCOMPARE(fileRows(db, file, pattern).contains(row), db.likeRows(pattern).contains(row));
            QCOMPARE(fileRows(db, file, pattern, true).contains(row), db.likeRows(pattern, true).contains(row));
            // The stored bytes come back as SQLite gave them.
            QCOMPARE(storedBytes(file, stored), text);
        }
    }

    // Random texts of coded letters, letters outside the table, four-byte
    // characters, ASCII of both cases and (in some rows) broken UTF-8,
    // against random patterns: the file's matchers select SQLite's rows.
    void randomSearches()
    {
        Db db;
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
        const SearchFileReader &file = db.file();
        // Both kinds of text take part.
        int codedTexts = 0;
        int nonEmpty = 0;
        for (size_t n = 0; n < db.rows(); ++n) {
            const FileText text = textOf(file, db.rowAt(int(n)));
            nonEmpty += !text.null && text.size > 0;
            codedTexts += !text.null && text.size > 0 && text.coded;
        }
        QVERIFY(codedTexts > 300);
        QVERIFY(codedTexts + 300 < nonEmpty);

        QList<QByteArray> patternPieces = letters;
        patternPieces << "_" << "_" << "%" << cp(0xFFFD);
        int split = 0;
        for (int i = 0; i < 1500; ++i) {
            QByteArray pattern = randomText(rng, patternPieces, 5);
            if (i % 3 != 0)
                pattern = "%" + pattern + "%";
            const QList<int> expected = db.likeRows(pattern);
            const QList<int> got = fileRows(db, file, pattern);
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
        QCOMPARE(db.rows(), size_t(texts.size()));
        for (size_t n = 0; n < db.rows(); ++n) {
            const FileText text = textOf(file, db.rowAt(int(n)));
            QCOMPARE(text.null, texts.at(int(n)).isNull());
            if (!text.null)
                QCOMPARE(storedBytes(file, text), texts.at(int(n)));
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
