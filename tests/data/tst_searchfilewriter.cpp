// The search file's writer, read back through the reader: the texts of
// every row and their folds against the table, in the order of the rows, the code closed under
// folding, the stamp's view of the write-ahead log, cancelling and progress.
#include "data/Database.h"
#include "TestFolder.h"
#include "core/search/Fold.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"
#include "seed/DataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <map>

using namespace qakb;

namespace {

std::string path(const QString &file)
{
    return QFile::encodeName(file).toStdString();
}

// A text of the file as UTF-8 (decoded when coded); "<null>" for NULL.
std::string textOf(const SearchFileReader &reader, int column, size_t row)
{
    const searchfile::TextRef *ref = reader.text(column, row);
    if (!ref)
        return "<damaged>";
    if (ref->isNull)
        return "<null>";
    const char *bytes = nullptr;
    if (!reader.bytes(*ref, bytes))
        return "<damaged>";
    if (!ref->coded)
        return std::string(bytes, ref->size);
    std::string out;
    reader.code().decode(bytes, ref->size, out);
    return out;
}

std::string folded(const std::string &text)
{
    std::string out(text.size(), '\0');
    out.resize(foldUtf8(text.data(), text.size(), out.data()));
    return out;
}

} // namespace

class TestSearchFileWriter : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    QString db() const { return m_folder->path() + QStringLiteral("Database/Data.db"); }
    QString searchFile() const { return db() + QStringLiteral(".search"); }

    // Texts whose folds differ from them in every way the fold has: Arabic
    // letters, diacritics, tatweel, zero-width characters, Arabic-Indic
    // digits, capitals; texts the code cannot hold; NULLs and an empty text.
    void makeFolder()
    {
        m_folder = std::make_unique<TestFolder>();
        TestFolder &f = *m_folder;
        const qint64 root = f.addSubject(0, 1, QStringLiteral("ریشه"));
        const qint64 child = f.addSubject(root, 1, QStringLiteral("فرزند"));
        f.exec(QStringLiteral("BEGIN"));
        const QStringList texts = {
            QStringLiteral("كتاب يك"),                          // Arabic kaf and yeh
            QStringLiteral("مَدرسه‌ها"),                         // a diacritic and a zero-width non-joiner
            QStringLiteral("خـــوب ۱۲۳ ١٢٣ ABC"),               // tatweel, digits, capitals
            QStringLiteral("أإآ ؤ ة"),                          // hamza forms
            QStringLiteral("بی‌تغییر"),
            QStringLiteral("plain ascii"),
            QStringLiteral("شادی 😀"),                          // outside the code
            QString(),
        };
        for (int i = 0; i < 400; ++i)
            f.addQuestion(i % 3 == 0 ? root : i % 3 == 1 ? child : QVariant(), texts[i % texts.size()],
                          texts[(i * 5 + 1) % texts.size()]);
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, '', NULL, NULL)"), {child});
        f.exec(QStringLiteral("COMMIT"));
        f.db().close();
    }

private Q_SLOTS:
    // Every row's texts read back as the table holds them, and their folds
    // as the reader makes them: coded texts through the code's table, the
    // others as UTF-8; a text says folding keeps it exactly when it does.
    // The texts lie in the order of the rows (every question, then every
    // answer, one after another) though the rows' subjects alternate in
    // rowid order.
    void textsAndFoldsAsTheTable()
    {
        makeFolder();
        QCOMPARE(writeSearchFile(db()), SearchFileWrite::Written);
        SearchFileReader reader;
        QVERIFY(reader.open(path(searchFile())));
        QVERIFY(reader.checkAll());
        QCOMPARE(reader.header().version, searchfile::kVersion);
        QVERIFY(reader.foldTable());
        Database conn;
        conn.open(db(), Database::Mode::ReadOnly);
        std::map<qint64, std::pair<QVariant, QVariant>> table;
        Statement st = conn.prepare(QStringLiteral("SELECT rowid, Q, A FROM Main"));
        while (st.step())
            table[st.int64(0)] = {st.value(1), st.value(2)};
        QCOMPARE(reader.rows(), table.size());
        int foldChanges = 0;
        uint64_t next = 0; // where the next text begins
        for (int c = 0; c < 2; ++c) {
            for (size_t r = 0; r < reader.rows(); ++r) {
                const auto &[q, a] = table.at(reader.rowid(r));
                const QVariant value = c == 0 ? q : a;
                const std::string exact = value.isNull() ? "<null>" : value.toString().toStdString();
                QCOMPARE(textOf(reader, c, r), exact);
                const searchfile::TextRef &ref = *reader.text(c, r);
                if (ref.isNull)
                    continue;
                QCOMPARE(ref.offset, next);
                next += ref.size;
                const char *bytes = nullptr;
                QVERIFY(reader.bytes(ref, bytes));
                const std::string fold = folded(exact);
                std::string byReader;
                if (ref.coded) {
                    std::string coded(ref.size, '\0');
                    coded.resize(CharCode::foldCoded(reader.foldTable(), bytes, ref.size, coded.data()));
                    reader.code().decode(coded.data(), coded.size(), byReader);
                } else {
                    byReader = folded(std::string(bytes, ref.size));
                }
                QCOMPARE(byReader, fold);
                QCOMPARE(ref.foldKeeps != 0, fold == exact);
                foldChanges += fold != exact;
            }
        }
        QCOMPARE(next, reader.header().texts.size);
        QVERIFY(foldChanges > 0);
        // The code holds the fold of every character it holds, and its
        // table folds every coded character (ASCII too) as the UTF-8 fold does.
        const CharCode &code = reader.code();
        int deleted = 0;
        for (int b = 1; b < 0x80 + code.size(); ++b) {
            const char32_t point = b < 0x80 ? char32_t(b) : char32_t(reader.header().codePoints[b - 0x80]);
            const QString ch = QString::fromUcs4(&point, 1);
            const std::string fold = folded(ch.toStdString());
            const char byte = char(b);
            std::string byTable;
            code.decode(&byte, 1, byTable);
            QCOMPARE(byTable, ch.toStdString());
            byTable.clear();
            const char to = char(reader.foldTable()[b]);
            if (to != 0)
                code.decode(&to, 1, byTable);
            QVERIFY2(byTable == fold, qPrintable(ch));
            deleted += fold.empty();
            if (fold.empty())
                continue;
            char coded[8];
            size_t size = 0;
            QVERIFY2(code.encode(fold.data(), fold.size(), coded, size), qPrintable(ch));
        }
        QVERIFY(deleted > 0);
        // A base file: no base, nothing hidden.
        QCOMPARE(reader.header().baseChecksum, quint64(0));
        QVERIFY(!(reader.header().flags & searchfile::kDelta));
        const int64_t *hidden = nullptr;
        size_t hiddenCount = 1;
        QVERIFY(reader.hidden(hidden, hiddenCount));
        QCOMPARE(hiddenCount, size_t(0));
        QCOMPARE(writeSearchFile(db()), SearchFileWrite::Current);
    }

    // Pages committed into the log are part of the stamp: a file made with
    // them is current while the log stays, and a later commit (a longer
    // log) makes it stale.
    void theLogIsPartOfTheStamp()
    {
        makeFolder();
        Database writer;
        writer.open(db(), false);
        writer.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        writer.exec(QStringLiteral("INSERT INTO Main (P, Q) VALUES (NULL, 'در لاگ')"));
        QVERIFY(QFileInfo(db() + QStringLiteral("-wal")).size() > 0);
        QCOMPARE(writeSearchFile(db()), SearchFileWrite::Written);
        SearchFileReader reader;
        QVERIFY(reader.open(path(searchFile())));
        searchfile::Stamp now;
        QCOMPARE(DatabaseStamp::take(path(db()), now), DatabaseStamp::Result::Ok);
        QVERIFY(now.wal);
        QVERIFY(reader.header().stamp == now);
        bool found = false;
        for (size_t r = 0; r < reader.rows(); ++r)
            found = found || textOf(reader, 0, r) == "در لاگ";
        QVERIFY(found);
        writer.exec(QStringLiteral("UPDATE Main SET Q = 'دیگر' WHERE Q = 'در لاگ'"));
        QCOMPARE(DatabaseStamp::take(path(db()), now), DatabaseStamp::Result::Ok);
        QVERIFY(!(reader.header().stamp == now));
        QCOMPARE(writeSearchFile(db()), SearchFileWrite::Written);
    }

    // A base larger than what the writer holds in its buffers (tens of
    // megabytes, written while the next are gathered; texts gathered in the
    // order of the rows a window of 64 MB at a time, from streams of several
    // ranges of subjects) comes out whole: every byte where the header
    // says, every block sound, every row there with its texts, one answer
    // larger than the window among them.
    void aLargeBaseComesOutWhole()
    {
        m_folder = std::make_unique<TestFolder>();
        m_folder->db().close();
        QVERIFY(seed::fillSynthetic(m_folder->path(), 200, 20000, 5) == 20000);
        {
            Database writer;
            writer.open(db(), Database::Mode::ReadWrite);
            writer.exec(QStringLiteral("UPDATE Main SET A = (SELECT group_concat(A, ' ') FROM (SELECT A FROM Main "
                                       "UNION ALL SELECT A FROM Main UNION ALL SELECT A FROM Main)) "
                                       "WHERE rowid = (SELECT rowid FROM Main ORDER BY rowid LIMIT 1 OFFSET 10000)"));
        }
        QCOMPARE(writeSearchFile(db()), SearchFileWrite::Written);
        QVERIFY(QFileInfo(searchFile()).size() > (qint64(80) << 20));
        SearchFileReader reader;
        QVERIFY(reader.open(path(searchFile())));
        QVERIFY(reader.checkAll());
        QCOMPARE(reader.rows(), size_t(20000));
        Database conn;
        conn.open(db(), Database::Mode::ReadOnly);
        Statement all = conn.prepare(QStringLiteral("SELECT rowid, Q, A FROM Main"));
        std::map<qint64, std::pair<std::string, std::string>> table;
        while (all.step())
            table[all.int64(0)] = {all.text(1).toStdString(), all.text(2).toStdString()};
        for (size_t r = 0; r < reader.rows(); ++r) {
            const auto &[q, a] = table.at(reader.rowid(r));
            QCOMPARE(textOf(reader, 0, r), q);
            QCOMPARE(textOf(reader, 1, r), a);
        }
    }

    // The block checksums come out the same taken 16 or 32 bytes a step
    // (AVX2 where the processor has it), whatever the size and seed: a
    // file made on one machine reads on another.
    void checksumsTheSameEitherWay()
    {
        QRandomGenerator random(7);
        std::vector<unsigned char> bytes(70000);
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(random.bounded(256));
        for (const size_t size : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(1023), size_t(1024),
                                  size_t(1089), size_t(65536), size_t(70000)}) {
            for (const uint64_t seed : {uint64_t(0), uint64_t(17), ~uint64_t(0)}) {
                const uint64_t narrow = searchfile::checksum(bytes.data(), size, seed, false);
                QCOMPARE(searchfile::checksum(bytes.data(), size, seed, true), narrow);
                QCOMPARE(searchfile::checksum(bytes.data(), size, seed), narrow);
            }
        }
        // A byte changed anywhere changes the sum.
        const uint64_t whole = searchfile::checksum(bytes.data(), bytes.size(), 3, true);
        for (const size_t at : {size_t(0), size_t(31), size_t(32), size_t(40000), bytes.size() - 1}) {
            bytes[at] ^= 1;
            QVERIFY(searchfile::checksum(bytes.data(), bytes.size(), 3, true) != whole);
            bytes[at] ^= 1;
        }
        qInfo("wide checksums here: %s", searchfile::wideChecksums() ? "yes" : "no");
    }

    // A cancelled write leaves no file; progress ends at 1 and never goes back.
    void cancelAndProgress()
    {
        makeFolder();
        std::atomic_bool cancel{true};
        QCOMPARE(writeSearchFile(db(), &cancel), SearchFileWrite::Cancelled);
        QVERIFY(!QFile::exists(searchFile()));
        QVERIFY(QDir(m_folder->path() + QStringLiteral("Database")).entryList(QDir::Files | QDir::Hidden).size() <= 3);
        std::vector<double> seen;
        cancel = false;
        QCOMPARE(writeSearchFile(db(), &cancel, [&](double p) { seen.push_back(p); }), SearchFileWrite::Written);
        QVERIFY(!seen.empty());
        QCOMPARE(seen.back(), 1.0);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }
};

QTEST_GUILESS_MAIN(TestSearchFileWriter)
#include "tst_searchfilewriter.moc"
