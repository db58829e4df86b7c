// The search engine against the plain statement
//   SELECT rowid FROM Main WHERE <filter> ORDER BY rowid
// run with SQLite's own case-sensitive LIKE on a connection of its own, on a
// real database: every filter must give exactly the same rows in the same
// order, with any number of workers, through the search file and through
// the SQL scan, also after other connections change the table and while they
// do.
#include "data/Dataset.h"
#include "data/SearchEngine.h"
#include "TestFolder.h"
#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"
#include "core/search/Fold.h"
#include "core/search/SearchLimits.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"
#include "data/uDM.h"

#include <QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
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

using Path = SearchEngine::Path;
using FileUse = SearchEngine::FileUse;

// Where a folded search is answered: the search file holds the folded texts
// from format version 5 on; before, SQL answers.
constexpr Path kFoldedPath = searchfile::kVersion >= 5 ? Path::File : Path::Sql;

// Makes the search file of the folder's database as it is now (its log
// included). Its writer waits for a database left alone for a moment: the
// file's modification time is set back first.
void makeSearchFile(TestFolder &f)
{
    const QString db = f.path() + QStringLiteral("Database/Data.db");
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(db).constData(), times, 0), 0);
    const SearchFileWrite written = writeSearchFile(db);
    QVERIFY2(written == SearchFileWrite::Written || written == SearchFileWrite::Current,
             qPrintable(QStringLiteral("the writer said %1").arg(int(written))));
}

QString foldedSearch(const QString &text, int place, const QString &branch = {})
{
    return searchFilterText(searchFilterLines(text, SearchPlace(place), branch, SearchSpelling::Folded));
}

// ---- The fold worked out here, apart from the engine ----------------------
//
// The bytes of a stored text are split into well-formed UTF-8 characters and
// bytes that belong to none; each character is folded with foldText(), each
// stray byte kept. The engine folds bytes with foldUtf8() instead.

// The length of the well-formed character at `i`, 0 when the byte there
// starts none (Unicode's table of well-formed byte sequences).
int wellFormedLength(const QByteArray &s, int i)
{
    auto byte = [&](int k) { return k < s.size() ? uchar(s.at(k)) : 0x100; };
    auto in = [&](int k, int lo, int hi) { return byte(k) >= lo && byte(k) <= hi; };
    const int b = byte(i);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return in(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const int lo = b == 0xE0 ? 0xA0 : 0x80;
        const int hi = b == 0xED ? 0x9F : 0xBF;
        return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const int lo = b == 0xF0 ? 0x90 : 0x80;
        const int hi = b == 0xF4 ? 0x8F : 0xBF;
        return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

QByteArray referenceFold(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size();) {
        const int n = wellFormedLength(text, i);
        if (n == 0) {
            out += text.at(i++);
            continue;
        }
        out += foldText(QString::fromUtf8(text.constData() + i, n)).toUtf8();
        i += n;
    }
    return out;
}

// A database beside `file` whose Main holds the same rows with Q and A
// folded by referenceFold(); the name of its file.
QString foldedReference(const QString &file)
{
    const QString out = file + QStringLiteral(".folded");
    QFile::remove(out);
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open(out.toUtf8().constData(), &to) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(file));
    sqlite3_exec(to, "CREATE TABLE Main (P INTEGER, Q TEXT, Q2 TEXT, A TEXT, Lang TEXT, Mazhab TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *read = nullptr;
    sqlite3_stmt *write = nullptr;
    sqlite3_prepare_v2(from, "SELECT rowid, P, Q, A FROM Main", -1, &read, nullptr);
    sqlite3_prepare_v2(to, "INSERT INTO Main (rowid, P, Q, A) VALUES (?, ?, ?, ?)", -1, &write, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        sqlite3_bind_int64(write, 1, sqlite3_column_int64(read, 0));
        sqlite3_bind_value(write, 2, sqlite3_column_value(read, 1));
        for (int c = 2; c <= 3; ++c) {
            if (sqlite3_column_type(read, c) == SQLITE_NULL) {
                sqlite3_bind_null(write, c + 1);
                continue;
            }
            const char *bytes = static_cast<const char *>(sqlite3_column_blob(read, c));
            const QByteArray folded = referenceFold(QByteArray(bytes, sqlite3_column_bytes(read, c)));
            sqlite3_bind_text(write, c + 1, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(write) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(to));
        sqlite3_reset(write);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(from);
    sqlite3_close(to);
    return out;
}

// The rows of a filter over folded texts: the plain statement with SQLite's
// own LIKE over the folded reference, Fold(Q) read as the reference's Q.
QVector<qint64> referenceFoldedRows(const QString &referenceFile, QString filterText)
{
    filterText.replace(QStringLiteral("Fold(Q)"), QStringLiteral("Q")).replace(QStringLiteral("Fold(A)"), QStringLiteral("A"));
    return plainRows(referenceFile, parseFilter(filterText, kMainColumns));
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
    // The fixture of the folded searches: texts written in the many ways
    // folding brings together, and texts with broken bytes.
    std::unique_ptr<TestFolder> m_foldFolder;
    QString m_foldFile;
    QString m_foldReference; // its rows with folded texts (foldedReference())
    QString m_foldBranch;
    std::vector<std::unique_ptr<SearchEngine>> m_foldEngines; // one per kWorkerCounts

    QString dbFile(TestFolder &f) { return f.path() + QStringLiteral("Database/Data.db"); }

    // Every engine gives the folded reference's rows for a folded filter,
    // through the search file's folded texts and through the SQL scan with
    // fold().
    void compareFolded(const QString &file, const QString &reference,
                       const std::vector<std::unique_ptr<SearchEngine>> &engines, const QString &filterText,
                       Path path = kFoldedPath)
    {
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const QVector<qint64> expected = referenceFoldedRows(reference, filterText);
        for (const auto &engine : engines) {
            const QVector<qint64> rows = engine->run(filter);
            if (rows != expected || engine->lastPath() != path)
                qWarning("workers %d, filter %s", engine->workers(), qPrintable(filterText));
            QCOMPARE(rows, expected);
            QCOMPARE(engine->lastPath(), path);
            QCOMPARE(engine->run(filter, nullptr, FileUse::Never), expected);
            QCOMPARE(engine->lastPath(), Path::Sql);
        }
    }

    void buildFoldFixture()
    {
        m_foldFolder = std::make_unique<TestFolder>();
        TestFolder &f = *m_foldFolder;
        m_foldFile = dbFile(f);
        const qint64 s1 = f.addSubject(0, 1, "root");
        const qint64 s2 = f.addSubject(s1, 1, "a");
        const qint64 s3 = f.addSubject(0, 2, "other");
        m_foldBranch = QStringLiteral("%1,%2").arg(s1).arg(s2);
        const QList<qint64> subjects{s1, s2, s3};
        const QList<QPair<QVariant, QVariant>> texts{
            {u("\u0643\u062A\u0627\u0628 \u062E\u0648\u0628"), u("\u064A\u0643 \u0643\u062A\u0627\u0628")}, // Arabic kaf, yeh
            {u("کتاب"), u("یک کتاب")},
            {u("\u0643\u0650\u062A\u064E\u0627\u0628\u064C"), u("\u06A9\u0640\u0640\u062A\u0627\u0628")}, // diacritics; tatweel
            {u("KETAB Book"), u("ketab book")},
            {u("می\u200Cشود"), u("میشود")}, // ZWNJ; joined
            {u("می شود"), u("سال \u06F1\u06F4\u06F0\u06F2")},
            {u("سال \u0661\u0664\u0660\u0662"), u("سال 1402")},
            {u("\u0645\u0624\u0645\u0646"), u("\u0622\u0628")}, // waw hamza; alef madda
            {u("مومن"), u("اب و \u0623\u0628 و \u0625\u0628")},
            {u("خان\u06C0 ما"), u("مدرس\u0629")}, // heh with yeh; teh marbuta
            {u("\U0001F600 شاد"), u("لبخند \U0001F600")},
            {QVariant(), u("پاسخ بی پرسش")},
            {u("پرسش بی پاسخ"), QVariant()},
            {u(""), u("")},
            {u("\u064B\u064C\u064D"), u("\u0640\u0640")}, // fold to nothing
            {u("50% off"), u("a_b")},
            {u("Mixed فارسی English"), u("\u0623\u064E\u0628 ABC")},
            {u("a'b"), u("it's")},
            {u("\u200D\u200Eنور\u200F"), u("ن\u0670ور")}, // joiners and marks; superscript alef
        };
        int n = 0;
        for (int copy = 0; copy < 2; ++copy) {
            for (const auto &t : texts)
                f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')"),
                       {subjects[n++ % subjects.size()], t.first, t.first, t.second});
        }
        // Stored texts that are not well-formed UTF-8, as SQLite keeps them:
        // a stray byte between two words, a lone surrogate, a lead byte at the
        // end, a NUL (LIKE reads up to it), a diacritic followed by a stray
        // continuation byte, an overlong slash.
        const QStringList hex{"D983D8AAD8A7D8A8 FF D983D8AAD8A7D8A8", "EDA080 D983D8AAD8A7D8A8", "D983 D9",
                              "61 00 D983D8AAD8A7D8A8", "D98B80 D983D8AAD8A7D8A8", "C0AF 4B",
                              "F09F9880 D983 D8AA"};
        for (QString h : hex) {
            h.remove(QLatin1Char(' '));
            f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (?, CAST(x'%1' AS TEXT), CAST(x'%1' AS TEXT))").arg(h),
                   {subjects[n++ % subjects.size()]});
        }
        m_foldReference = foldedReference(m_foldFile);
        makeSearchFile(*m_foldFolder);
        for (int w : kWorkerCounts)
            m_foldEngines.push_back(std::make_unique<SearchEngine>(m_foldFile, w));
    }

    // Every engine gives the plain statement's rows for the filter text,
    // first the way `path` says (the search file when the evaluator takes
    // the filter, else the SQL scan), then through the SQL scan alone.
    void compareAll(const QString &file, const std::vector<std::unique_ptr<SearchEngine>> &engines,
                    const QString &filterText, Path path = Path::File)
    {
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        const QVector<qint64> expected = plainRows(file, filter);
        for (const auto &engine : engines) {
            const QVector<qint64> rows = engine->run(filter);
            if (rows != expected || engine->lastPath() != path)
                qWarning("workers %d, filter %s", engine->workers(), qPrintable(filterText));
            QCOMPARE(rows, expected);
            QCOMPARE(engine->lastPath(), path);
            QCOMPARE(engine->run(filter, nullptr, FileUse::Never), expected);
            QCOMPARE(engine->lastPath(), Path::Sql);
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
        makeSearchFile(*m_folder);
        for (int w : kWorkerCounts)
            m_engines.push_back(std::make_unique<SearchEngine>(m_file, w));
        // The rows spread over several chunks, and the searches find some.
        QVERIFY(f.scalar(QStringLiteral("SELECT count(*) FROM Main")) > 50);
        QCOMPARE(plainRows(m_file, parseFilter(searchText(u("apple"), 0), kMainColumns)).size(), 3);
        buildFoldFixture();
    }

    void cleanupTestCase()
    {
        m_engines.clear();
        m_folder.reset();
        m_foldEngines.clear();
        m_foldFolder.reset();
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
        QTest::newRow("In over text with a number") << u("A In ('apple', 100, 'x') Or A Not In ('نمک')");
        QTest::newRow("text comparisons, bytes then length") << u("Q >= 'apple' And Q < 'نم' Or A <= 'a'");
        QTest::newRow("P against a list and its negation") << u("P In (1, 3, -7) Or Not (P Not In (2))");
        QTest::newRow("a wide In list of P") << u("P In (1, 1000000000, -5) And Q Is Not Null");
        QTest::newRow("Not Like over A with NULLs") << u("Not (A Not Like '%a%') Or Q Like '_'");
    }

    void sameRowsAsPlainStatement()
    {
        QFETCH(QString, filterText);
        compareAll(m_file, m_engines, filterText);
    }

    // The longest texts the search accepts (checkSearchText) give the plain
    // statement's rows: the limits sit inside what SQLite and the evaluator take.
    void textsAtTheSearchLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("inBranch");
        QTest::addColumn<bool>("finds");

        const QStringList words{u("apple"), u("نم"), u("است"), u("a_b"), u("%"), u("کتاب"), u("متن"), u("no such")};
        const QList<QChar> ops{QLatin1Char('+'), QLatin1Char('-'), QChar(0x00D7)};
        QString mixed = words.first();
        for (int i = 0; i < kMaxSearchOperators; ++i)
            mixed += ops.at(i % ops.size()) + words.at((i + 1) % words.size());
        // The deepest chain of conditions: every operator an And Not.
        const QString andNots = (u("نم") + QLatin1Char('-')).repeated(kMaxSearchOperators) + u("zz");
        // A term cut from the long answer, so it has hits.
        QString longText;
        while (longText.size() < kMaxSearchTermLength)
            longText += u("متن بلند پاسخ با واژه‌های بسیار ");
        const QString longTerm = longText.left(kMaxSearchTermLength);
        const QString fourByteTerm = QString::fromUcs4(U"\U0001F600").repeated(kMaxSearchTermLength);
        const QString threeByteTerm = QString(QChar(0x30FC)).repeated(kMaxSearchTermLength);
        for (int place = 0; place < 3; ++place) {
            for (bool branch : {false, true}) {
                const QByteArray where = QStringLiteral(" place %1%2").arg(place).arg(branch ? " in branch" : "").toUtf8();
                QTest::newRow("200 mixed operators" + where) << mixed << place << branch << true;
                QTest::newRow("200 and-nots" + where) << andNots << place << branch << false;
                QTest::newRow("10000 persian characters" + where) << longTerm << place << branch << true;
            }
        }
        QTest::newRow("10000 characters of four bytes") << fourByteTerm << 2 << true << false;
        QTest::newRow("10000 characters of three bytes") << threeByteTerm << 2 << false << false;
        QTest::newRow("long term and operators") << longTerm + u("+است×") + longTerm << 1 << false << true;
    }
    void textsAtTheSearchLimits()
    {
        QFETCH(QString, text);
        QFETCH(int, place);
        QFETCH(bool, inBranch);
        QFETCH(bool, finds);
        QVERIFY(checkSearchText(text).ok());
        const QString filterText = searchText(text, place, inBranch ? m_branch : QString());
        compareAll(m_file, m_engines, filterText);
        // The search finds something where it should, so the comparison says more than "both empty".
        QCOMPARE(!plainRows(m_file, parseFilter(filterText, kMainColumns)).isEmpty(), finds);
    }

    // Folded searches against the independent fold: every term both ways of
    // writing it, the operators, wildcards, empty terms, every place, with
    // and without a branch.
    void foldedRowsMatchAnIndependentFold_data()
    {
        QTest::addColumn<QString>("filterText");
        const QStringList terms{
            u("\u0643\u062A\u0627\u0628"), u("کتاب"), u("\u06A9\u0650\u062A\u0627\u0628"), u("ketab"), u("KETAB"),
            u("Book"), u("می\u200Cشود"), u("می شود"), u("میشود"), u("\u06F1\u06F4\u06F0\u06F2"), u("1402"),
            u("\u0661\u0664\u0660\u0662"), u("مومن"), u("\u0645\u0624\u0645\u0646"), u("اب"), u("\u0622\u0628"),
            u("خانه"), u("مدرسه"), u("\U0001F600"), u("\U0001F600 \u0634\u0627\u062F"), u("%"), u("_"), u("a_b"),
            u("50%"), u("a'b"), u("\u0643\u062A\u0627\u0628+خوب"), u("کتاب-خوب"), u("کتاب\u00D7مومن"), u("+کتاب"),
            u("-کتاب"), u("کتاب\u00D7"), u("\u00D7"), u("ک_اب"), u("\uFFFD"), u("فارسی english"), u("نور"),
            u("no such"), u(" "), u("a"), u("/"),
        };
        for (const QString &term : terms) {
            QVERIFY(checkSearchText(term, SearchSpelling::Folded).ok());
            for (int place = 0; place < 3; ++place) {
                for (int branch = 0; branch < 2; ++branch) {
                    const QByteArray name = QStringLiteral("'%1' place %2%3")
                                                .arg(term)
                                                .arg(place)
                                                .arg(branch ? QStringLiteral(" in branch") : QString())
                                                .toUtf8();
                    QTest::newRow(name.constData()) << foldedSearch(term, place, branch ? m_foldBranch : QString());
                }
            }
        }
        QTest::newRow("Not over folded Likes") << u("Not ((Fold(Q) Like '%کتاب%') Or (Fold(A) Like '%ab%'))");
        QTest::newRow("folded Not Like keeps NULL out") << u("Fold(A) Not Like '%کتاب%'");
        QTest::newRow("folded Like without wildcards") << u("Fold(Q) Like 'کتاب'");
        QTest::newRow("folded Like with P") << u("Fold(Q) Like '%کتاب%' And P In (1, 3) Or Q Is Null");
    }

    void foldedRowsMatchAnIndependentFold()
    {
        QFETCH(QString, filterText);
        compareFolded(m_foldFile, m_foldReference, m_foldEngines, filterText);
    }

    // Worked out by hand: the folded search finds the word in every spelling
    // of the fixture, the exact search only where it is spelled as typed. A
    // broken byte next to the word does not hide it; a NUL before it does,
    // as it does for LIKE.
    void foldedSearchFindsEverySpelling()
    {
        SearchEngine &engine = *m_foldEngines.back();
        const QString word = u("\u0643\u062A\u0627\u0628");
        const QVector<qint64> exact = engine.run(parseFilter(searchText(word, 0), kMainColumns));
        QCOMPARE(exact, (QVector<qint64>{1, 20, 39, 40, 43}));
        for (const QString &typed : {word, u("کتاب"), u("\u06A9\u0640\u062A\u0627\u0628\u064B")}) {
            const QVector<qint64> folded = engine.run(parseFilter(foldedSearch(typed, 0), kMainColumns));
            QCOMPARE(folded, (QVector<qint64>{1, 2, 3, 20, 21, 22, 39, 40, 43}));
            QCOMPARE(engine.lastPath(), kFoldedPath);
        }
    }

    // One mapping of one file serves both spellings: the exact texts and
    // the folded ones, a filter on P or on NULLs, and a filter comparing both
    // spellings at once.
    void oneFileServesBothSpellings()
    {
        SearchEngine engine(m_foldFile, 2);
        const SqlFilter exact = parseFilter(searchText(u("کتاب"), 2), kMainColumns);
        const SqlFilter folded = parseFilter(foldedSearch(u("کتاب"), 2), kMainColumns);
        const SqlFilter onP = parseFilter(QStringLiteral("P In (1, 2) And Q Is Not Null"), kMainColumns);
        QCOMPARE(engine.run(exact), plainRows(m_foldFile, exact));
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(engine.run(onP), plainRows(m_foldFile, onP));
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(engine.run(folded), referenceFoldedRows(m_foldReference, foldedSearch(u("کتاب"), 2)));
        QCOMPARE(engine.lastPath(), kFoldedPath);
        QCOMPARE(engine.run(exact, nullptr, FileUse::IfCurrent), plainRows(m_foldFile, exact));
        QCOMPARE(engine.lastPath(), Path::File);

        // Both spellings in one filter.
        const SqlFilter mixed = parseFilter(u("Fold(Q) Like '%کتاب%' Or A Like '%ab%'"), kMainColumns);
        QVector<qint64> expected = referenceFoldedRows(m_foldReference, u("Fold(Q) Like '%کتاب%'"))
            + plainRows(m_foldFile, parseFilter(u("A Like '%ab%'"), kMainColumns));
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        QVERIFY(!expected.isEmpty());
        QCOMPARE(engine.run(mixed), expected);
        QCOMPARE(engine.lastPath(), kFoldedPath);
        const SearchEngine::FileInfo info = engine.fileInfo();
        QVERIFY(info.mapped);
        QCOMPARE(info.maps, 1);
        QCOMPARE(info.writes, 0);
        QVERIFY(info.rows > 40);
    }

    // Another connection changes Main: the next folded search sees the
    // change, through SQL while the file is out of date, through the file
    // once it is made again.
    void foldedCopyFollowsChangesOfOtherConnections()
    {
        TestFolder f;
        for (int i = 0; i < 30; ++i)
            f.addQuestion(i % 3, QStringLiteral("q%1 \u0643\u062A\u0627\u0628").arg(i), QStringLiteral("a%1").arg(i));
        std::vector<std::unique_ptr<SearchEngine>> engines;
        for (int w : kWorkerCounts)
            engines.push_back(std::make_unique<SearchEngine>(dbFile(f), w));
        const QStringList filters{foldedSearch(u("کتاب"), 2), foldedSearch(u("کِتاب+Q1"), 0),
                                  foldedSearch(u("a1"), 1, u("0,1"))};
        int maps = 0;
        auto check = [&](bool changed = true) {
            const QString reference = foldedReference(dbFile(f));
            if (changed) {
                for (const QString &text : filters)
                    compareFolded(dbFile(f), reference, engines, text, Path::Sql);
                for (const auto &engine : engines)
                    engine->waitForFileWrite();
                makeSearchFile(f);
                ++maps;
            }
            for (const QString &text : filters)
                compareFolded(dbFile(f), reference, engines, text);
            for (const auto &engine : engines)
                QCOMPARE(engine->fileInfo().maps, maps);
        };
        check();
        check(false);
        f.exec(QStringLiteral("UPDATE Main SET Q = 'q1 \u06A9\u062A\u0627\u0628\u064F' WHERE rowid = 2"));
        check();
        f.exec(QStringLiteral("UPDATE Main SET Q = 'nothing' WHERE rowid % 4 = 0"));
        check();
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, CAST(x'D983FFD8AAD8A7D8A8' AS TEXT), 'A1')"));
        check();
        f.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 5 = 1"));
        check();
    }
    void followsChangesOfOtherConnections()
    {
        TestFolder f;
        for (int i = 0; i < 40; ++i)
            f.addQuestion(i % 3, QStringLiteral("q%1 apple").arg(i), QStringLiteral("a%1").arg(i));
        std::vector<std::unique_ptr<SearchEngine>> engines;
        for (int w : kWorkerCounts)
            engines.push_back(std::make_unique<SearchEngine>(dbFile(f), w));
        const QStringList filters{searchText(u("apple"), 2), searchText(u("pear"), 0), searchText(u("a1"), 1, u("0,1"))};
        // After each change the file is out of date: SQL answers until it
        // is made again, and every engine then maps the new file once.
        int maps = 0;
        auto check = [&](bool changed = true) {
            if (changed) {
                for (const QString &text : filters)
                    compareAll(dbFile(f), engines, text, Path::Sql);
                for (const auto &engine : engines) {
                    QCOMPARE(engine->fileInfo().mapped, false);
                    engine->waitForFileWrite();
                }
                makeSearchFile(f);
                ++maps;
            }
            for (const QString &text : filters)
                compareAll(dbFile(f), engines, text);
            for (const auto &engine : engines)
                QCOMPARE(engine->fileInfo().maps, maps);
        };
        check();
        check(false);
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, 'pear', 'a1000')"));
        check();
        f.exec(QStringLiteral("UPDATE Main SET Q = 'pear apple' WHERE rowid % 4 = 0"));
        check();
        f.exec(QStringLiteral("UPDATE Main SET Q = NULL WHERE rowid % 3 = 0"));
        check();
        f.exec(QStringLiteral("DELETE FROM Main WHERE rowid % 5 = 1"));
        check();
        // A change that keeps the row count and the largest rowid.
        f.exec(QStringLiteral("UPDATE Main SET Q = 'apple' WHERE rowid = (SELECT max(rowid) FROM Main)"));
        check();
        f.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (1000000, 1, 'apple pear', 'a1')"));
        check();
        f.exec(QStringLiteral("DELETE FROM Main"));
        check();
        for (const auto &engine : engines)
            QVERIFY(engine->run(parseFilter(searchText(u("apple"), 2), kMainColumns)).isEmpty());
    }

    // Values of another kind than the column's: SQLite compares a number in
    // Q through its text and a blob by its bytes, a text in P above every
    // number. The search file marks such a column; filters on it go through
    // SQL, the others still through the file. The schema's Q and A have TEXT
    // affinity, which turns numbers into text: for numbers in them the table
    // is made again with untyped Q and A.
    void valuesOfAnotherKind_data()
    {
        QTest::addColumn<bool>("untyped");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<int>("path");
        const QString intQ = QStringLiteral("UPDATE Main SET Q = 1234 WHERE rowid = 2");
        const QString blobQ = QStringLiteral("UPDATE Main SET Q = CAST('apple pie' AS BLOB) WHERE rowid = 3");
        const QString blobA = QStringLiteral("UPDATE Main SET A = CAST('a1' AS BLOB) WHERE rowid = 2");
        const QString realA = QStringLiteral("UPDATE Main SET A = 12.5 WHERE rowid = 4");
        const QString textP = QStringLiteral("UPDATE Main SET P = 'x' WHERE rowid = 5");
        const QString realP = QStringLiteral("UPDATE Main SET P = 1.5 WHERE rowid = 5");
        const QString textQ5 = QStringLiteral("UPDATE Main SET Q = '5' WHERE rowid = 5");
        QTest::newRow("integer Q, Like on Q") << true << intQ << u("Q Like '%23%'") << int(Path::Sql);
        QTest::newRow("integer Q, Q = number") << true << intQ << u("Q = 1234 Or Q In (5, 'apple 1')")
                                               << int(Path::Sql);
        QTest::newRow("integer Q, search on A only") << true << intQ << searchText(u("a"), 1) << int(Path::File);
        QTest::newRow("real A, Like on A") << true << realA << u("A Like '%.5'") << int(Path::Sql);
        QTest::newRow("untyped Q, texts only, Q = number") << true << textQ5 << u("Q = 5 Or Q = 'apple 1'")
                                                           << int(Path::Sql);
        QTest::newRow("untyped Q, texts only, Like") << true << textQ5 << u("Q Like '5%'") << int(Path::File);
        QTest::newRow("blob Q, Like on Q") << false << blobQ << searchText(u("apple"), 0) << int(Path::Sql);
        QTest::newRow("blob Q, Q Is Not Null") << false << blobQ << u("Q Is Not Null") << int(Path::Sql);
        QTest::newRow("blob A, In over A") << false << blobA << u("A In ('a1', 'a2')") << int(Path::Sql);
        QTest::newRow("text P, P compared") << false << textP << u("P > 1") << int(Path::Sql);
        QTest::newRow("real P, P in a list") << false << realP << u("P In (0, 1, 2)") << int(Path::Sql);
        QTest::newRow("text P, search on Q") << false << textP << searchText(u("apple"), 0) << int(Path::File);
        QTest::newRow("typed Q, Q = number") << false << textQ5 << u("Q = 5 Or Q In (7, 'apple 1')")
                                             << int(Path::File);
    }

    void valuesOfAnotherKind()
    {
        QFETCH(bool, untyped);
        QFETCH(QString, change);
        QFETCH(QString, filterText);
        QFETCH(int, path);
        TestFolder f;
        if (untyped) {
            f.exec(QStringLiteral("DROP TABLE Main"));
            f.exec(QStringLiteral("CREATE TABLE Main (P INTEGER, Q, Q2 TEXT, A, Lang TEXT, Mazhab TEXT)"));
        }
        for (int i = 0; i < 12; ++i)
            f.addQuestion(i % 3, QStringLiteral("apple %1").arg(i), QStringLiteral("a%1").arg(i));
        f.exec(change);
        makeSearchFile(f);
        std::vector<std::unique_ptr<SearchEngine>> engines;
        engines.push_back(std::make_unique<SearchEngine>(dbFile(f), 2));
        compareAll(dbFile(f), engines, filterText, Path(path));
        QVERIFY(!plainRows(dbFile(f), parseFilter(filterText, kMainColumns)).isEmpty());
    }

    // Texts SQLite stores as they came: an embedded NUL (LIKE stops there,
    // = does not), malformed UTF-8 (overlong forms and surrogates read as
    // U+FFFD, stray continuation bytes are characters of their own, a lead
    // byte at the end). The file's matchers read them as the connections' LIKE does.
    void oddBytesInTexts_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::newRow("NUL hides the rest from Like") << u("Q Like '%apple%'");
        QTest::newRow("NUL: Like sees the text before it") << u("Q Like 'a'");
        QTest::newRow("NUL: = compares every byte") << u("Q = 'a' Or Q In ('b')");
        QTest::newRow("overlong slash is no slash") << u("Q Like '%/%'");
        QTest::newRow("U+FFFD matches malformed characters") << u("Q Like '%\xEF\xBF\xBD%'");
        QTest::newRow("characters counted the way SQLite splits them") << u("Q Like '___' Or Q Like 'a_'");
        QTest::newRow("byte order against malformed texts") << u("Q > 'a' And Q < 'z'");
    }

    void oddBytesInTexts()
    {
        QFETCH(QString, filterText);
        TestFolder f;
        const QStringList hex{"6100617070 6C65", "2FC0AF2F", "61E0808F", "EDA080", "80 80", "61D9", "62", "61",
                              "D98520D8B1", "EFBFBD", "6170706C65"};
        for (QString h : hex) {
            h.remove(QLatin1Char(' '));
            f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (1, CAST(x'%1' AS TEXT), 'x')").arg(h));
        }
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM Main WHERE typeof(Q) = 'text'")), qint64(hex.size()));
        makeSearchFile(f);
        std::vector<std::unique_ptr<SearchEngine>> engines;
        engines.push_back(std::make_unique<SearchEngine>(dbFile(f), 2));
        compareAll(dbFile(f), engines, filterText);
        QVERIFY(!plainRows(dbFile(f), parseFilter(filterText, kMainColumns)).isEmpty());
    }

    // Filters the evaluator does not take run as SQL and still match.
    void unsupportedFiltersFallBackToSql_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::newRow("a column outside the file") << u("Q2 Like '%apple%'");
        QTest::newRow("an outside column under Or") << u("Q Like '%apple%' Or Lang = 'Fa'");
        QTest::newRow("a real number") << u("P < 2.5");
        QTest::newRow("a text against P") << u("P = '2'");
        QTest::newRow("a real number against text") << u("Q In ('apple', 1.5)");
    }

    void unsupportedFiltersFallBackToSql()
    {
        QFETCH(QString, filterText);
        QVERIFY(!plainRows(m_file, parseFilter(filterText, kMainColumns)).isEmpty());
        compareAll(m_file, m_engines, filterText, Path::Sql);
    }

    void filterWithoutTreeRunsAsSql()
    {
        SqlFilter filter = parseFilter(u("Q Like '%apple%'"), kMainColumns);
        filter.tree.reset();
        SearchEngine &engine = *m_engines.back();
        QCOMPARE(engine.run(filter), plainRows(m_file, filter));
        QCOMPARE(engine.lastPath(), Path::Sql);
    }

    // NULL through And, Or and Not, on five rows with hand-worked answers:
    //   1: P 1,    Q 'x',  A NULL
    //   2: P NULL, Q NULL, A 'y'
    //   3: P 2,    Q 'y',  A 'x'
    //   4: P 3,    Q NULL, A NULL
    //   5: P 4,    Q 'z',  A 'z'
    void threeValuedLogic_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::newRow("Not over NULL leaves the row out") << u("Not (Q Like '%x%')") << QList<qint64>{3, 5};
        QTest::newRow("Or: NULL Or true is true") << u("Q Like '%x%' Or A Like '%y%'") << QList<qint64>{1, 2};
        QTest::newRow("Not (NULL Or false) stays NULL") << u("Not (Q Like '%q%' Or A Like '%x%')")
                                                        << QList<qint64>{5};
        QTest::newRow("NULL Or true over Not") << u("Not (Q Like '%x%') Or P Is Null") << QList<qint64>{2, 3, 5};
        QTest::newRow("And: NULL And true is NULL") << u("Q Not Like '%x%' And A Not Like '%x%'")
                                                    << QList<qint64>{5};
        QTest::newRow("And: NULL And false is false, negated")
            << u("Not (Q Like '%y%' And P = 2)") << QList<qint64>{1, 4, 5};
        QTest::newRow("Not In over NULL") << u("P Not In (1, 2)") << QList<qint64>{4, 5};
        QTest::newRow("Not over In") << u("Not (P In (1, 2))") << QList<qint64>{4, 5};
        QTest::newRow("<> leaves NULL out") << u("P <> 1") << QList<qint64>{3, 4, 5};
        QTest::newRow("Is Null never NULL") << u("Not (Q Is Null) And A Is Not Null") << QList<qint64>{3, 5};
        QTest::newRow("double Not") << u("Not (Not (Q Like '%x%'))") << QList<qint64>{1};
        QTest::newRow("text In") << u("Q In ('x', 'y') Or A Not In ('z', 'y')") << QList<qint64>{1, 3};
    }

    void threeValuedLogic()
    {
        QFETCH(QString, filterText);
        QFETCH(QList<qint64>, rows);
        TestFolder f;
        const QList<QVariantList> values{
            {1, u("x"), QVariant()}, {QVariant(), QVariant(), u("y")}, {2, u("y"), u("x")},
            {3, QVariant(), QVariant()}, {4, u("z"), u("z")}};
        for (const QVariantList &v : values)
            f.exec(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (?, ?, ?)"), v);
        makeSearchFile(f);
        SearchEngine engine(dbFile(f), 2);
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        QCOMPARE(engine.run(filter), QVector<qint64>(rows.begin(), rows.end()));
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(engine.run(filter, nullptr, FileUse::Never), QVector<qint64>(rows.begin(), rows.end()));
        QCOMPARE(plainRows(dbFile(f), filter), QVector<qint64>(rows.begin(), rows.end()));
    }

    // IfCurrent never makes the file: the window thread's refreshes run as
    // SQL until a search that may make it has made it, and again after a
    // change. A search that may make it answers by SQL and makes it on the
    // engine's own thread, once, for the next search.
    void fileIsMadeOnlyWhenAllowed()
    {
        TestFolder f;
        for (int i = 0; i < 30; ++i)
            f.addQuestion(i % 4, QStringLiteral("apple %1").arg(i), QStringLiteral("a"));
        const QString db = dbFile(f);
        const QString file = db + QString::fromLatin1(searchfile::kSuffix);
        SearchEngine engine(db, 2);
        const SqlFilter filter = parseFilter(searchText(u("apple 1"), 0), kMainColumns);
        const QVector<qint64> expected = plainRows(db, filter);
        QCOMPARE(engine.run(filter, nullptr, FileUse::IfCurrent), expected);
        QCOMPARE(engine.lastPath(), Path::Sql);
        QCOMPARE(engine.fileInfo().writes, 0);
        QCOMPARE(engine.fileInfo().state, SearchFileState::Missing);

        // The writer takes a database left alone for a while only.
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(db).constData(), times, 0), 0);
        QCOMPARE(engine.run(filter), expected);
        QCOMPARE(engine.lastPath(), Path::Sql);
        engine.waitForFileWrite();
        QCOMPARE(engine.fileInfo().writes, 1);
        QVERIFY(QFile::exists(file));
        QCOMPARE(engine.run(filter, nullptr, FileUse::IfCurrent), expected);
        QCOMPARE(engine.lastPath(), Path::File);
        const SearchEngine::FileInfo info = engine.fileInfo();
        QVERIFY(info.mapped);
        QCOMPARE(info.rows, 30);
        QCOMPARE(info.bytes, QFileInfo(file).size());
        QCOMPARE(info.writes, 1);

        f.exec(QStringLiteral("UPDATE Main SET Q = 'apple 1x' WHERE rowid = 1"));
        const QVector<qint64> changed = plainRows(db, filter);
        QVERIFY(changed != expected);
        QCOMPARE(engine.run(filter, nullptr, FileUse::IfCurrent), changed);
        QCOMPARE(engine.lastPath(), Path::Sql);
        QCOMPARE(engine.fileInfo().state, SearchFileState::Stale);
        QVERIFY(!engine.fileInfo().mapped);
        QCOMPARE(engine.fileInfo().writes, 1);
    }

    // A damaged search file is never used: SQL answers, and the engine makes
    // the file anew.
    void damagedFileIsMadeAnew()
    {
        TestFolder f;
        for (int i = 0; i < 200; ++i)
            f.addQuestion(i % 4, QStringLiteral("apple %1 pear").arg(i), QStringLiteral("answer %1").arg(i));
        const QString db = dbFile(f);
        makeSearchFile(f);
        const QString file = db + QString::fromLatin1(searchfile::kSuffix);
        {
            // A byte of the texts, far from the header, turned.
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            SearchFileReader reader;
            QVERIFY(reader.open(QFile::encodeName(file).toStdString()));
            const qint64 at = qint64(reader.header().texts.offset + reader.header().texts.size / 2);
            QVERIFY(damaged.seek(at));
            char byte = 0;
            QVERIFY(damaged.getChar(&byte));
            QVERIFY(damaged.seek(at));
            QVERIFY(damaged.putChar(char(byte ^ 0x20)));
        }
        SearchEngine engine(db, 2);
        const SqlFilter filter = parseFilter(searchText(u("apple"), 0), kMainColumns);
        const QVector<qint64> expected = plainRows(db, filter);
        QCOMPARE(expected.size(), 200);
        QCOMPARE(engine.run(filter), expected);
        QCOMPARE(engine.lastPath(), Path::Sql);
        QCOMPARE(engine.fileInfo().state, SearchFileState::Damaged);
        engine.waitForFileWrite();
        QCOMPARE(engine.fileInfo().writes, 1);
        QCOMPARE(engine.run(filter), expected);
        QCOMPARE(engine.lastPath(), Path::File);
    }

    // A writer commits again and again while the engine searches. Each
    // commit turns every row's question into the term or every row's away
    // from it, so a search whose workers read different snapshots would find
    // only some of the rows.
    // The database is mapped for the SQL scan only: beside a mapped search
    // file its pages are not mapped as well.
    void databaseIsMappedOnlyWithoutTheSearchFile()
    {
        SearchEngine engine(m_file, 2);
        const SqlFilter onFile = parseFilter(searchText(u("apple"), 2), kMainColumns);
        const SqlFilter sqlOnly = parseFilter(u("Q2 Like '%apple%'"), kMainColumns);
        QCOMPARE(engine.run(onFile, nullptr, FileUse::Never), plainRows(m_file, onFile));
        QVERIFY(engine.fileMapped());
        QCOMPARE(engine.run(onFile), plainRows(m_file, onFile));
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(engine.run(sqlOnly), plainRows(m_file, sqlOnly));
        QCOMPARE(engine.lastPath(), Path::Sql);
        QVERIFY(!engine.fileMapped());
        engine.dropCache();
        QCOMPARE(engine.run(sqlOnly, nullptr, FileUse::Never), plainRows(m_file, sqlOnly));
        QVERIFY(engine.fileMapped());
    }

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
        makeSearchFile(f);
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

    // Cancelled during a search over the file: nothing is returned, and the
    // next search finds every row.
    void cancelOnTheFile()
    {
        SearchEngine engine(m_file, 4);
        const SqlFilter filter = parseFilter(searchText(u("apple"), 2), kMainColumns);
        std::atomic_bool cancel{false};
        engine.setProgress([&](double done) {
            if (done > 0)
                cancel = true;
        });
        QVERIFY(engine.run(filter, &cancel).isEmpty());
        QCOMPARE(engine.lastPath(), Path::None);
        engine.setProgress({});
        QCOMPARE(engine.run(filter), plainRows(m_file, filter));
        QCOMPARE(engine.lastPath(), Path::File);
    }

    void progressRisesToOne_data()
    {
        QTest::addColumn<bool>("withMap");
        QTest::newRow("search over the mapped file") << false;
        QTest::newRow("search that maps the file") << true;
    }

    void progressRisesToOne()
    {
        QFETCH(bool, withMap);
        SearchEngine &engine = *m_engines.back();
        if (withMap)
            engine.dropCache();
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
        QCOMPARE(engine.lastPath(), Path::File);
    }

    void emptyTable()
    {
        TestFolder f;
        makeSearchFile(f);
        SearchEngine engine(dbFile(f), 2);
        QVERIFY(engine.run(SqlFilter{}).isEmpty());
        QCOMPARE(engine.lastPath(), Path::File);
        QVERIFY(engine.run(parseFilter(searchText(u("a"), 2, u("1,2")), kMainColumns)).isEmpty());
        QCOMPARE(engine.lastPath(), Path::File);
        f.addQuestion(1, u("a"), u("b"));
        QCOMPARE(engine.run(parseFilter(searchText(u("a"), 2, u("1,2")), kMainColumns)).size(), 1);
        QCOMPARE(engine.lastPath(), Path::Sql);
        engine.waitForFileWrite();
        makeSearchFile(f);
        QCOMPARE(engine.run(parseFilter(searchText(u("a"), 2, u("1,2")), kMainColumns)).size(), 1);
        QCOMPARE(engine.lastPath(), Path::File);
    }

    void rejectedFilterThrowsAndTheEngineGoesOn()
    {
        SearchEngine &engine = *m_engines.back();
        QVERIFY_THROWS_EXCEPTION(DataError, engine.run(SqlFilter{QStringLiteral("Missing = ?"), {1}, nullptr}));
        const SqlFilter filter = parseFilter(searchText(u("نم"), 1), kMainColumns);
        QCOMPARE(engine.run(filter), plainRows(m_file, filter));
    }

    void missingFileIsAnError()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(DataError, SearchEngine(dir.filePath(QStringLiteral("none.db")), 2));
    }

    // tryRun() gives up at once while another thread's search holds the
    // engine, and searches as run() does otherwise.
    void tryRunDoesNotWait()
    {
        SearchEngine engine(m_file, 2);
        const SqlFilter filter = parseFilter(searchText(u("apple"), 2), kMainColumns);
        std::promise<void> inside;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        engine.setProgress([&](double) {
            std::call_once(once, [&] {
                inside.set_value();
                released.wait();
            });
        });
        std::thread search([&] { engine.run(filter); });
        inside.get_future().wait();
        QVector<qint64> rows{-1};
        const bool ran = engine.tryRun(filter, &rows);
        release.set_value();
        search.join();
        QVERIFY(!ran);
        QCOMPARE(rows, QVector<qint64>{-1});
        engine.setProgress({});
        QVERIFY(engine.tryRun(filter, &rows));
        QCOMPARE(rows, plainRows(m_file, filter));
        QCOMPARE(engine.lastPath(), Path::File);
    }

    // The mapping goes after a time without searches, never under a search
    // that runs, and the next search maps the file again.
    void idleFileIsUnmapped()
    {
        using namespace std::chrono_literals;
        SearchEngine engine(m_file, 2);
        const SqlFilter filter = parseFilter(searchText(u("apple"), 2), kMainColumns);
        const QVector<qint64> expected = plainRows(m_file, filter);
        QCOMPARE(engine.run(filter), expected);
        QVERIFY(!engine.dropCacheIfIdle(1h));
        QVERIFY(engine.fileInfo().mapped);

        // While a search runs the engine is busy: nothing is dropped.
        std::promise<void> inside;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        engine.setProgress([&](double) {
            std::call_once(once, [&] {
                inside.set_value();
                released.wait();
            });
        });
        std::thread search([&] { engine.run(filter); });
        inside.get_future().wait();
        const bool droppedWhileBusy = engine.dropCacheIfIdle(0ms);
        release.set_value();
        search.join();
        engine.setProgress({});
        QVERIFY(!droppedWhileBusy);
        QVERIFY(engine.fileInfo().mapped);

        QVERIFY(engine.dropCacheIfIdle(0ms));
        QVERIFY(!engine.fileInfo().mapped);
        QVERIFY(!engine.dropCacheIfIdle(0ms)); // nothing left to drop
        QCOMPARE(engine.run(filter), expected);
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(engine.fileInfo().maps, 2);
    }

    // The data module keeps one engine; the hit cursor reads its views
    // through it without making the search file, and sees its own
    // connection's uncommitted rows.
    void dataModuleEngineServesTheHitCursor()
    {
        TestFolder f;
        for (int i = 0; i < 20; ++i)
            f.addQuestion(1, QStringLiteral("apple %1").arg(i), QStringLiteral("a"));
        TDM dm(f.path());
        dm.openDatabase();
        SearchEngine &engine = dm.searchEngine();
        QCOMPARE(&dm.searchEngine(), &engine);
        Dataset *hits = dm.tbQASearch;
        const QString text = searchText(u("apple 1"), 0);
        hits->setFilter(text);
        hits->open();
        const QVector<qint64> expected = plainRows(dbFile(f), parseFilter(text, kMainColumns));
        QCOMPARE(hits->recordCount(), int(expected.size()));
        QCOMPARE(engine.lastPath(), Path::Sql);
        QCOMPARE(engine.fileInfo().writes, 0);

        makeSearchFile(f);
        QCOMPARE(engine.run(parseFilter(text, kMainColumns)), expected); // a search of the window
        hits->refresh();
        QCOMPARE(engine.lastPath(), Path::File);
        QCOMPARE(hits->recordCount(), int(expected.size()));

        {
            Database::Transaction tx(dm.database());
            dm.database().exec(QStringLiteral("INSERT INTO Main (P, Q) VALUES (1, 'apple 1 new')"));
            hits->refresh();
            QCOMPARE(hits->recordCount(), int(expected.size()) + 1);
        }
        hits->refresh();
        QCOMPARE(hits->recordCount(), int(expected.size()));
    }

    // A folded filter on the hit cursor: read through the engine, and on the
    // data module's own connection (its fold()) inside a transaction.
    void dataModuleRunsFoldedFilters()
    {
        TestFolder f;
        for (int i = 0; i < 12; ++i)
            f.addQuestion(1, i % 2 ? QStringLiteral("\u0643\u062A\u0627\u0628 %1").arg(i) : QStringLiteral("x %1").arg(i),
                          QStringLiteral("a"));
        TDM dm(f.path());
        dm.openDatabase();
        Dataset *hits = dm.tbQASearch;
        const QString text = foldedSearch(u("کتاب"), 0);
        const QVector<qint64> expected = referenceFoldedRows(foldedReference(dbFile(f)), text);
        QCOMPARE(expected.size(), 6);
        hits->setFilter(text);
        hits->open();
        QCOMPARE(hits->recordCount(), 6);
        QCOMPARE(dm.searchEngine().lastPath(), Path::Sql);
        {
            Database::Transaction tx(dm.database());
            dm.database().exec(QStringLiteral("INSERT INTO Main (P, Q) VALUES (1, 'new \u06A9\u0650\u062A\u0627\u0628')"));
            hits->refresh();
            QCOMPARE(hits->recordCount(), 7);
        }
        hits->refresh();
        QCOMPARE(hits->recordCount(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(hits->rowIdAt(i), expected.at(i));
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
