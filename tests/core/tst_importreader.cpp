#include "core/ImportReader.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qakb;

namespace {

const QString kQ = QStringLiteral("\u067E\u0631\u0633\u0634:"); // the question marker
const QString kA = QStringLiteral("\u067E\u0627\u0633\u062E:"); // the answer marker

ImportPair pair(const QString &q, const std::optional<QString> &a)
{
    return ImportPair{q, q, a};
}

ImportPair answerOnly(const QString &a)
{
    return ImportPair{std::nullopt, std::nullopt, a};
}

QString show(const std::optional<QString> &v)
{
    return v ? QLatin1Char('<') + *v + QLatin1Char('>') : QStringLiteral("null");
}

// One line per pair, so a failing comparison shows what differs.
QStringList describe(const QVector<ImportPair> &pairs)
{
    QStringList out;
    for (const ImportPair &p : pairs)
        out << QStringLiteral("Q=%1 Q2=%2 A=%3").arg(show(p.Q), show(p.Q2), show(p.A));
    return out;
}

struct Config
{
    const char *name;
    qint64 chunk;
    qint64 spill;
};

// The default reading, chunks cut inside lines, line ends and characters, and
// a spill limit small enough that every opening text goes through the disk.
const Config kConfigs[] = {{"default", 4 << 20, 64 << 20}, {"chunks of 5", 5, 64 << 20},
                           {"chunks of 7, spill at 8", 7, 8}, {"chunks of 4, spill at 0", 4, 0}};

} // namespace

Q_DECLARE_METATYPE(ImportPair)

class TestImportReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.txt").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QVector<ImportPair> readAll(const QList<QByteArray> &files, const Config &c, ImportEncoding *encoding = nullptr)
    {
        ImportPairList staged;
        ImportReader reader(staged);
        reader.setChunkSize(c.chunk);
        reader.setSpillLimit(c.spill);
        for (const QByteArray &bytes : files) {
            if (!reader.readFile(writeFile(bytes)))
                qFatal("reading cancelled without a progress callback");
        }
        if (encoding)
            *encoding = reader.lastEncoding();
        return staged.pairs;
    }

private Q_SLOTS:
    // Files of lines (joined by LF, UTF-8 without a byte-order mark) and the
    // pairs one reading of them stages, in staging order.
    void reading_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QVector<ImportPair>>("expected");

        QTest::newRow("question and answer of two lines each")
            << QStringList{kQ + " a\nb\n" + kA + " c\nd"} << QVector<ImportPair>{pair("a\r\nb", QStringLiteral("c\r\nd"))};
        QTest::newRow("marker alone on its line stays in the text")
            << QStringList{kQ + "\na\n" + kA + "\nb"}
            << QVector<ImportPair>{pair(kQ + "\r\na", kA + QStringLiteral("\r\nb"))};
        QTest::newRow("marker at the end of a line starts a block and stays")
            << QStringList{"x " + kQ + "\ny " + kA} << QVector<ImportPair>{pair("x " + kQ, QStringLiteral("y ") + kA)};
        QTest::newRow("marker followed by a tab is not a marker")
            << QStringList{kQ + " a\n" + kA + "\tb\nc"} << QVector<ImportPair>{pair("a\r\n" + kA + "\tb\r\nc", std::nullopt)};
        QTest::newRow("marker after a tab is not a marker")
            << QStringList{kQ + " a\n\t" + kA + " b"} << QVector<ImportPair>{pair("a\r\n" + kA + " b", std::nullopt)};
        QTest::newRow("marker glued to a word is not a marker")
            << QStringList{kQ + " a\nx" + kA + " b"} << QVector<ImportPair>{pair("a\r\nx" + kA + " b", std::nullopt)};
        QTest::newRow("marker after spaces; every marker plus one space removed, in words too")
            << QStringList{"   " + kQ + "  a x" + kQ + " b " + kQ + " c"} << QVector<ImportPair>{pair("a xb c", std::nullopt)};
        QTest::newRow("marker glued to a marker: only the one before a space is removed")
            << QStringList{kQ + " a " + kQ + kQ + " b: c :" + kQ + ": d"}
            << QVector<ImportPair>{pair("a " + kQ + "b: c :" + kQ + ": d", std::nullopt)};
        QTest::newRow("removing the question markers joins an answer marker, removed in turn")
            << QStringList{kQ + QStringLiteral(" q \u067E\u0627\u0633") + kQ + QStringLiteral(" \u062E: y ") + kA + " z"}
            << QVector<ImportPair>{ImportPair{QString(""), QString(""), QStringLiteral("q y z")}};
        QTest::newRow("both markers in one line: gathered block stored as a question")
            << QStringList{kQ + " q\nmore\n" + kQ + " x " + kA + " y"}
            << QVector<ImportPair>{pair("q\r\nmore", QStringLiteral("x y"))};
        QTest::newRow("both markers in one line after an answer: the answer is stored as a question")
            << QStringList{kQ + " q\n" + kA + " a\n" + kQ + " x " + kA + " y"}
            << QVector<ImportPair>{pair("q", std::nullopt), pair("a", QStringLiteral("x y"))};
        QTest::newRow("answer before any question stages only the answer")
            << QStringList{kA + " a\nb"} << QVector<ImportPair>{answerOnly("a\r\nb")};
        QTest::newRow("answer first, then a question: the answer pair stays answer-only")
            << QStringList{kA + " a\n" + kQ + " q"} << QVector<ImportPair>{answerOnly("a"), pair("q", std::nullopt)};
        QTest::newRow("second answer replaces the first")
            << QStringList{kQ + " q\n" + kA + " a1\n" + kA + " a2"} << QVector<ImportPair>{pair("q", QStringLiteral("a2"))};
        QTest::newRow("question followed by a question has no answer")
            << QStringList{kQ + " q1\n" + kQ + " q2\n" + kA + " a"}
            << QVector<ImportPair>{pair("q1", std::nullopt), pair("q2", QStringLiteral("a"))};
        QTest::newRow("lines before the first marker open the first block")
            << QStringList{"intro\n\n" + kQ + " q\n" + kA + " a"} << QVector<ImportPair>{pair("intro\r\n\r\nq", QStringLiteral("a"))};
        QTest::newRow("runs of spaces halved, rounding up; leading tabs and spaces dropped")
            << QStringList{kQ + " a  b   c    d     e\n \t x \t \n" + "  " + kA + "  y"}
            << QVector<ImportPair>{pair("a b  c  d   e\r\nx", QStringLiteral("y"))};
        QTest::newRow("blank lines cut at the block's ends, kept inside")
            << QStringList{kQ + "  \n\na\n\n\nb\n \n\t\n" + kA + " c\n\n"}
            << QVector<ImportPair>{pair("a\r\n\r\n\r\nb", QStringLiteral("c"))};
        QTest::newRow("control characters cut at both ends")
            << QStringList{kQ + " \x01\x1f" + "a\x0b\x1b"} << QVector<ImportPair>{pair("a", std::nullopt)};
        QTest::newRow("letters folded, persian yeh kept")
            << QStringList{kQ + QStringLiteral(" \u06A9\u0649\u06CC\n") + kA + QStringLiteral(" \u0649")}
            << QVector<ImportPair>{pair(QStringLiteral("\u0643\u064A\u06CC"), QStringLiteral("\u064A"))};
        QTest::newRow("quotes and percent kept as they are")
            << QStringList{kQ + " it's 100% _x_ \"y\""} << QVector<ImportPair>{pair("it's 100% _x_ \"y\"", std::nullopt)};
        QTest::newRow("file without markers stores nothing") << QStringList{"a\nb\nc\n"} << QVector<ImportPair>{};
        QTest::newRow("empty file stores nothing") << QStringList{""} << QVector<ImportPair>{};
        QTest::newRow("file of line breaks stores nothing") << QStringList{"\n\n\n"} << QVector<ImportPair>{};
        QTest::newRow("second file continues the staging: its answer goes to the last pair")
            << QStringList{kQ + " q1", "intro\n" + kA + " a1"} << QVector<ImportPair>{pair("q1", QStringLiteral("intro\r\na1"))};
        QTest::newRow("second file starts without a kind: unmarked lines store nothing")
            << QStringList{kQ + " q1\n" + kA + " a1", "loose\nlines", kQ + " q2"}
            << QVector<ImportPair>{pair("q1", QStringLiteral("a1")), pair("q2", std::nullopt)};
        QTest::newRow("empty second file changes nothing")
            << QStringList{kQ + " q1", ""} << QVector<ImportPair>{pair("q1", std::nullopt)};

        const QString long600 = QString(300, QChar(0x0628)) + QString(300, QLatin1Char('x'));
        QTest::newRow("question over 500 characters: whole in Q, 500 in Q2")
            << QStringList{kQ + " " + long600 + "\n" + kA + " a"}
            << QVector<ImportPair>{ImportPair{long600, long600.left(500), QStringLiteral("a")}};
        const QString tenThousand = QString(10000, QChar(0x0633));
        QTest::newRow("question of 10,000 characters")
            << QStringList{kQ + " " + tenThousand} << QVector<ImportPair>{ImportPair{tenThousand, tenThousand.left(500), std::nullopt}};
        const QString emoji = QStringLiteral("\U0001F600");
        const QString straddling = QString(499, QChar(0x0628)) + emoji + QStringLiteral("tail");
        QTest::newRow("character outside the BMP at unit 500 is not cut in half")
            << QStringList{kQ + " " + straddling} << QVector<ImportPair>{ImportPair{straddling, straddling.left(499), std::nullopt}};
        const QString fits = QString(498, QChar(0x0628)) + emoji + QStringLiteral("tail");
        QTest::newRow("character outside the BMP ending at unit 500 is kept")
            << QStringList{kQ + " " + fits} << QVector<ImportPair>{ImportPair{fits, fits.left(500), std::nullopt}};
        const QString asciiStraddling = QString(499, QLatin1Char('x')) + emoji + QStringLiteral("tail");
        QTest::newRow("ASCII title with a character outside the BMP at unit 500")
            << QStringList{kQ + " " + asciiStraddling}
            << QVector<ImportPair>{ImportPair{asciiStraddling, asciiStraddling.left(499), std::nullopt}};
        const QString multiLine = QString(498, QLatin1Char('x')) + QStringLiteral("\nyy");
        QTest::newRow("title counts the CR LF between lines")
            << QStringList{kQ + " " + multiLine}
            << QVector<ImportPair>{ImportPair{QString(498, QLatin1Char('x')) + "\r\nyy", QString(498, QLatin1Char('x')) + "\r\n", std::nullopt}};
    }
    void reading()
    {
        QFETCH(QStringList, files);
        QFETCH(QVector<ImportPair>, expected);
        QList<QByteArray> bytes;
        for (const QString &f : files)
            bytes << f.toUtf8();
        for (const Config &c : kConfigs) {
            const QVector<ImportPair> got = readAll(bytes, c);
            if (describe(got) != describe(expected))
                qWarning("with %s", c.name);
            QCOMPARE(describe(got), describe(expected));
        }
    }

    // The cleaning of long lines against the same steps on a QString: runs of
    // spaces and the two folded letters at every offset of the blocks the
    // scans read at once, and at the end of a line.
    void cleaningAtEveryOffset()
    {
        const QString piece = QStringLiteral("\u06A9  \u0649   \u06CC x\u0649\u06A9    a     ");
        for (int pad = 0; pad < 80; ++pad) {
            // Two-byte letters, then the same with one ASCII byte more: the
            // folded letters and the spaces fall at even and odd offsets.
            const QString lead = QString(pad / 2, QChar(0x0628)) + QString(pad % 2, QLatin1Char('y'));
            const QString line = lead + piece.repeated(6) + QString(pad / 2, QLatin1Char('z'));
            QString expected = line;
            expected.replace(QStringLiteral("  "), QStringLiteral(" "));
            expected.replace(QChar(0x0649), QChar(0x064A)).replace(QChar(0x06A9), QChar(0x0643));
            expected = expected.trimmed();
            for (const Config &c : kConfigs)
                QCOMPARE(describe(readAll({(kQ + " " + line).toUtf8()}, c)), describe({pair(expected, std::nullopt)}));
        }
    }

    // The title's cut against QString::left, over every alignment of one- to
    // four-byte characters around unit 500.
    void titleCutAtEveryAlignment()
    {
        const QStringList pieces{QStringLiteral("x"), QStringLiteral("\u0628"), QStringLiteral("\u20AC"),
                                 QStringLiteral("\U0001F600")};
        for (int lead = 0; lead < 12; ++lead) {
            for (int filler = 480; filler <= 500; ++filler) {
                for (const QString &at : pieces) {
                    QString text = QString(lead, QChar(0x0628)) + QString(filler - lead, QLatin1Char('x')) + at + "tail";
                    QString expected = text.left(kImportTitleLength);
                    if (expected.back().isHighSurrogate())
                        expected.chop(1);
                    const QByteArray utf8 = text.toUtf8();
                    QCOMPARE(QString::fromUtf8(utf8.left(utf8PrefixLength(utf8, kImportTitleLength))), expected);
                }
            }
        }
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n") << QByteArray("\n");
        QTest::newRow("lone CR") << QByteArray("\r") << QByteArray("\r");
        QTest::newRow("CR LF, no break after the last line") << QByteArray("\r\n") << QByteArray();
        QTest::newRow("lone CR, no break after the last line") << QByteArray("\r") << QByteArray();
        QTest::newRow("LF CR is two breaks") << QByteArray("\n\r") << QByteArray("\n\r");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, ending);
        const QByteArrayList lines{(kQ + " a").toUtf8(), "b", (kA + " c").toUtf8(), "d"};
        const QByteArray file = lines.join(separator) + ending;
        // "LF CR" ends a line and then an empty one.
        const QString join = separator == "\n\r" ? QStringLiteral("\r\n\r\n") : QStringLiteral("\r\n");
        const QVector<ImportPair> expected{pair("a" + join + "b", QStringLiteral("c") + join + "d")};
        for (const Config &c : kConfigs)
            QCOMPARE(describe(readAll({file}, c)), describe(expected));
    }

    void encodings_data()
    {
        const QString text = kQ + QStringLiteral(" \u0633\u0644\u0627\u0645 \u06A9\u062A\u0627\u0628\r\n") + kA
            + QStringLiteral(" \u067E\u0627\u0633\u062E \u062F\u0648 \u06A9");
        const QVector<ImportPair> expected{pair(QStringLiteral("\u0633\u0644\u0627\u0645 \u0643\u062A\u0627\u0628"),
                                                QStringLiteral("\u067E\u0627\u0633\u062E \u062F\u0648 \u0643"))};
        QStringEncoder win("windows-1256");
        QVERIFY2(win.isValid(), "no windows-1256 encoder on this system");
        const QByteArray cp1256 = win.encode(text);
        QVERIFY(!QByteArrayView(cp1256).isValidUtf8());
        const QString latin = kQ + QStringLiteral(" caf\u00E9");

        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QVector<ImportPair>>("expected");
        QTest::newRow("UTF-8 with its byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << int(ImportEncoding::Utf8Bom) << expected;
        QTest::newRow("UTF-8 without a byte-order mark") << text.toUtf8() << int(ImportEncoding::Utf8) << expected;
        QStringEncoder le(QStringConverter::Utf16LE);
        QStringEncoder be(QStringConverter::Utf16BE);
        QTest::newRow("UTF-16 little-endian") << QByteArray("\xFF\xFE") + QByteArray(le.encode(text))
                                              << int(ImportEncoding::Utf16Le) << expected;
        QTest::newRow("UTF-16 big-endian") << QByteArray("\xFE\xFF") + QByteArray(be.encode(text))
                                           << int(ImportEncoding::Utf16Be) << expected;
        QTest::newRow("Windows-1256") << cp1256 << int(ImportEncoding::Windows1256) << expected;
        const QString longStart = QString(5000, QLatin1Char('x')) + "\r\n" + expected[0].Q.value();
        QTest::newRow("Windows-1256 after a long valid UTF-8 start")
            << QByteArray(5000, 'x') + "\n" + cp1256 << int(ImportEncoding::Windows1256)
            << QVector<ImportPair>{ImportPair{longStart, longStart.left(500), expected[0].A}};
        // A character broken right after the chunk boundary that cut it, at
        // every offset of the small chunks, after a long valid start.
        const QByteArray arabic = QString(3000, QChar(0x0628)).toUtf8();
        QTest::newRow("two-byte character broken by an ASCII byte after a long valid start")
            << arabic + "\xD8" + "a" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        QTest::newRow("three-byte character broken by its third byte after a long valid start")
            << arabic + "x\xE2\x82" + "b" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        QTest::newRow("four-byte character broken by a lead byte after a long valid start")
            << arabic + "\xF0\x9F\xD8\xA8" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        // Read as Windows-1256 the marker's UTF-8 bytes are other letters.
        QTest::newRow("UTF-8 cut inside its last character is Windows-1256")
            << (latin.toUtf8() + "\xD8") << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        // Only the first mark is dropped: a second one is text, glued to the marker.
        QTest::newRow("UTF-16 mark, then a second one kept as text")
            << QByteArray("\xFF\xFE\xFF\xFE") + QByteArray(le.encode(kQ + " a\n" + kQ + QStringLiteral(" \uFEFFb")))
            << int(ImportEncoding::Utf16Le)
            << QVector<ImportPair>{pair(QStringLiteral("\uFEFF") + kQ + QStringLiteral(" a\r\n\uFEFFb"), std::nullopt)};
        QTest::newRow("UTF-16 with an odd last byte ends in a replacement character")
            << QByteArray("\xFF\xFE") + QByteArray(le.encode(kQ + " a")) + "b" << int(ImportEncoding::Utf16Le)
            << QVector<ImportPair>{pair(QStringLiteral("a\uFFFD"), std::nullopt)};
        QTest::newRow("UTF-8 mark with broken bytes reads them as replacement characters")
            << QByteArray("\xEF\xBB\xBF") + (kQ + " a").toUtf8() + "\xFF" + "b" << int(ImportEncoding::Utf8Bom)
            << QVector<ImportPair>{pair(QStringLiteral("a\uFFFDb"), std::nullopt)};
        QTest::newRow("encoded surrogate is not UTF-8")
            << (kQ + " a ").toUtf8() + "\xED\xA0\x80" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        QTest::newRow("overlong form is not UTF-8")
            << (kQ + " a ").toUtf8() + "\xC0\xAF" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        QTest::newRow("continuation byte without a lead is not UTF-8")
            << (kQ + QStringLiteral(" \u0633\u0644")).toUtf8() + "\x80" << int(ImportEncoding::Windows1256) << QVector<ImportPair>{};
        const QString mixed = QStringLiteral("\u0633\u0644\u0627\u0645 a\u00E9\u20AC\U0001F600\u0628 \u0628\u0628\u0628\u0628x");
        QTest::newRow("one- to four-byte characters at every offset are UTF-8")
            << (kQ + " " + mixed + "\n" + kQ + " b" + mixed + "\n" + kQ + " cc" + mixed).toUtf8() << int(ImportEncoding::Utf8)
            << QVector<ImportPair>{pair(mixed, std::nullopt), pair("b" + mixed, std::nullopt), pair("cc" + mixed, std::nullopt)};
        QTest::newRow("UTF-16 surrogate pair kept whole")
            << QByteArray("\xFF\xFE") + QByteArray(le.encode(kQ + QStringLiteral(" \U0001F600"))) << int(ImportEncoding::Utf16Le)
            << QVector<ImportPair>{pair(QStringLiteral("\U0001F600"), std::nullopt)};
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QVector<ImportPair>, expected);
        for (const Config &c : kConfigs) {
            ImportEncoding got = ImportEncoding::Unknown;
            const QVector<ImportPair> pairs = readAll({bytes}, c, &got);
            if (describe(pairs) != describe(expected))
                qWarning("with %s", c.name);
            QCOMPARE(describe(pairs), describe(expected));
            QCOMPARE(int(got), encoding);
        }
    }

    // The UTF-8 check decides the same wherever the chunks cut the file: a
    // character split by a boundary and broken (or completed) by the bytes
    // after it, at every offset of chunks of 4 to 9 bytes, and at every offset
    // of the 16-byte blocks the check reads at once (four times over) in one
    // large chunk.
    void utf8CheckAcrossChunks_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("encoding");
        QTest::newRow("two-byte character completed") << QByteArray("\xD8\xA8x") << int(ImportEncoding::Utf8);
        QTest::newRow("three-byte character completed") << QByteArray("\xE2\x82\xACx") << int(ImportEncoding::Utf8);
        QTest::newRow("four-byte character completed") << QByteArray("\xF0\x9F\x98\x80x") << int(ImportEncoding::Utf8);
        QTest::newRow("two-byte character broken by an ASCII byte") << QByteArray("\xD8" "a") << int(ImportEncoding::Windows1256);
        QTest::newRow("three-byte character broken by its third byte") << QByteArray("\xE2\x82" "b") << int(ImportEncoding::Windows1256);
        QTest::newRow("four-byte character broken by a lead byte") << QByteArray("\xF0\x9F\xD8\xA8") << int(ImportEncoding::Windows1256);
        QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\x80x") << int(ImportEncoding::Windows1256);
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80x") << int(ImportEncoding::Windows1256);
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80x") << int(ImportEncoding::Windows1256);
        QTest::newRow("lead byte that starts nothing") << QByteArray("\xF8\x88\x80\x80x") << int(ImportEncoding::Windows1256);
        QTest::newRow("two-byte lead followed by a lead") << QByteArray("\xD8\xD8\xA8x") << int(ImportEncoding::Windows1256);
        QTest::newRow("overlong two-byte form") << QByteArray("\xC1\xBFx") << int(ImportEncoding::Windows1256);
        QTest::newRow("overlong four-byte form") << QByteArray("\xF0\x8F\xBF\xBFx") << int(ImportEncoding::Windows1256);
        QTest::newRow("lead byte F5") << QByteArray("\xF5\x80\x80\x80x") << int(ImportEncoding::Windows1256);
        QTest::newRow("lowest two-byte character") << QByteArray("\xC2\x80x") << int(ImportEncoding::Utf8);
        QTest::newRow("last character before the surrogates") << QByteArray("\xED\x9F\xBFx") << int(ImportEncoding::Utf8);
        QTest::newRow("first character after the surrogates") << QByteArray("\xEE\x80\x80x") << int(ImportEncoding::Utf8);
        QTest::newRow("noncharacter U+FFFF") << QByteArray("\xEF\xBF\xBFx") << int(ImportEncoding::Utf8);
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBFx") << int(ImportEncoding::Utf8);
        QTest::newRow("continuation byte after an ASCII byte") << QByteArray("x\xA8x") << int(ImportEncoding::Windows1256);
        QTest::newRow("two continuation bytes after a two-byte lead") << QByteArray("\xD8\xA8\xA8x") << int(ImportEncoding::Windows1256);
    }
    void utf8CheckAcrossChunks()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, encoding);
        const QByteArray arabic = QString(200, QChar(0x0628)).toUtf8();
        for (int pad = 0; pad < 65; ++pad) {
            // The tail after Arabic letters, and straight after ASCII bytes.
            for (const QByteArray &bytes : {QByteArray(pad, 'x') + arabic + tail + arabic, QByteArray(pad, 'x') + tail + arabic}) {
                for (const qint64 chunk : {4, 5, 6, 7, 8, 9, 4 << 20}) {
                    ImportEncoding got = ImportEncoding::Unknown;
                    readAll({bytes}, Config{"", chunk, 64 << 20}, &got);
                    if (int(got) != encoding)
                        qWarning("padding %d, chunks of %lld", pad, chunk);
                    QCOMPARE(int(got), encoding);
                }
            }
        }
    }

    // A file of marked UTF-8 pairs larger than one chunk, ending in a pair in
    // Windows-1256: the whole file is read as Windows-1256, exactly as its
    // text converted to UTF-8 reads, and none of the UTF-8 pairs is staged.
    void windows1256ByteAfterTheFirstChunk()
    {
        QByteArray file;
        for (int i = 0; file.size() < (4 << 20) + 100000; ++i)
            file += (kQ + QStringLiteral(" question %1 \u0628\u06A9\n").arg(i) + kA + QStringLiteral(" answer %1\n").arg(i)).toUtf8();
        QStringEncoder win("windows-1256");
        QVERIFY2(win.isValid(), "no windows-1256 encoder on this system");
        file += QByteArray(win.encode(kQ + QStringLiteral(" late \u0644\n") + kA + QStringLiteral(" answer")));
        QStringDecoder fromWin("windows-1256");
        const QByteArray converted = QString(fromWin.decode(file)).toUtf8();

        const QVector<ImportPair> expected = readAll({converted}, kConfigs[0]);
        QVERIFY(!expected.isEmpty());
        QVERIFY(expected.last().Q->endsWith(QStringLiteral("late \u0644")));
        for (const qint64 chunk : {qint64(4) << 20, qint64(65536)}) {
            ImportEncoding got = ImportEncoding::Unknown;
            const QVector<ImportPair> pairs = readAll({file}, Config{"", chunk, 64 << 20}, &got);
            QCOMPARE(got, ImportEncoding::Windows1256);
            QCOMPARE(describe(pairs), describe(expected));
        }
    }

    // Marked UTF-8 with broken bytes reads the same wherever the chunks are
    // cut: every chunk size from 4 to 19 and spill limits from 0 to 15 against
    // the reading in one chunk. The expected pairs are those of the one-chunk
    // reading when the row gives none. The files found by fuzzing start with
    // the byte that chose their chunk size (4 + low four bits) and spill limit
    // (high four bits); here only the rest is the file.
    void brokenUtf8AnyChunking_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray q = (kQ + " a").toUtf8();
        QTest::newRow("started character broken by the next one")
            << bom + q + "\xDB\xD8\x8C" << describe({pair(QStringLiteral("a\uFFFD\u060C"), std::nullopt)});
        QTest::newRow("started character broken by a byte that starts none")
            << bom + q + "\xD9\xFF\x88" + "b"
            << describe({pair(QStringLiteral("a\uFFFD\uFFFD\uFFFDb"), std::nullopt)});
        QTest::newRow("character cut short by the end of the file")
            << bom + q + "\xD8" << describe({pair(QStringLiteral("a\uFFFD"), std::nullopt)});
        QTest::newRow("four-byte character cut short by the end of the file")
            << bom + q + "\xF0\x9F\x98" << describe({pair(QStringLiteral("a\uFFFD"), std::nullopt)});
        QTest::newRow("fuzz crash-cc3aae1d: carried lead, then a two-byte character")
            << QByteArray("\xEF\xBB\xBF\xD9\xBE\xDB\x8C\xD8\xB4\x0D\x0A\xD9\xBE\xD8\xB1\xD8\xB3\xD8\xB4\x3A\x20\x20"
                          "\xDB\x8C\xDA\xA9\x20\x20\xD8\xAF\xD9\x88\x0D\x0A\xD9\xBE\xD8\xA7\xD8\xB3\xD8\xAE\x3A\x0D"
                          "\x0A\xD8\xB3\xD9\x87\x0D\xD9\xBE\xD8\xB1\x00\xD9\xBE\xD8\xB1\xD8\xB3\xD8\xB4\x3A\x20\xDB"
                          "\xD8\x8C", 68)
            << QStringList();
        QTest::newRow("fuzz crash-f010854a: carried lead, then a byte that starts none")
            << QByteArray("\xEF\xBB\xBF\xD9\xBE\xDB\x8C\xD8\xB4\x0D\x0A\xD9\xBE\xD8\x20\x20\xD8\xAF\xD9\xFF"
                          "\x88\x0D\x0A\xD9\xBE\xD8\xA7\xD8\xB3\xD8\xAE\x3A\x0D\x0A\xD8\xB3\xD9\x87\x0D\x45\xD8"
                          "\xB1\xBE\xD8\xB3\xD8\xB4\x3A\x20\x6B\x65\x69\x73\xD8\xB3\xD8\xB6\x3A\x20\xD9\x87\xD8"
                          "\xB1\x20\xD8\xAF\xD9\x88\x0E", 69)
            << QStringList();
    }
    void brokenUtf8AnyChunking()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        ImportEncoding encoding = ImportEncoding::Unknown;
        const QStringList whole = describe(readAll({bytes}, kConfigs[0], &encoding));
        QCOMPARE(encoding, ImportEncoding::Utf8Bom);
        if (!expected.isEmpty())
            QCOMPARE(whole, expected);
        for (qint64 chunk = 4; chunk < 20; ++chunk) {
            for (qint64 spill = 0; spill < 16; spill += 5) {
                const Config c{"", chunk, spill};
                if (describe(readAll({bytes}, c)) != whole)
                    qWarning("chunks of %lld, spill at %lld", chunk, spill);
                QCOMPARE(describe(readAll({bytes}, c)), whole);
            }
        }
    }

    void binaryJunk()
    {
        // Random bytes: read as Windows-1256, no marker, nothing stored and no
        // crash. The same junk around one marked pair keeps the junk after it
        // in the block, cleaned like any line.
        QRandomGenerator rng(8);
        QByteArray junk(200000, Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng.bounded(256));
        for (const Config &c : kConfigs) {
            ImportEncoding enc = ImportEncoding::Unknown;
            QVERIFY(readAll({junk}, c, &enc).isEmpty());
            QCOMPARE(enc, ImportEncoding::Windows1256);
        }
        QStringEncoder win("windows-1256");
        const QByteArray marked = junk + "\n" + QByteArray(win.encode(kQ + " q")) + "\n" + QByteArray(win.encode(kA + " a"));
        const QVector<ImportPair> pairs = readAll({marked}, kConfigs[0]);
        QCOMPARE(pairs.size(), 1);
        QVERIFY(pairs[0].Q->endsWith(QStringLiteral("\r\nq")));
        QCOMPARE(pairs[0].A, std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(pairs[0].Q2, std::optional<QString>(pairs[0].Q->left(500)));
    }

    void progressAndCancel()
    {
        QByteArray file;
        for (int i = 0; i < 2000; ++i)
            file += (kQ + QStringLiteral(" question %1\n").arg(i) + kA + QStringLiteral(" answer %1\n").arg(i)).toUtf8();
        const QString path = writeFile(file);

        // Without a mark the file is passed twice: progress runs up to twice its
        // size, never backwards, and ends at the total.
        {
            ImportPairList staged;
            ImportReader reader(staged);
            reader.setChunkSize(4096);
            QVector<QPair<qint64, qint64>> seen;
            reader.setProgress([&](qint64 done, qint64 total) {
                seen.append({done, total});
                return true;
            });
            QVERIFY(reader.readFile(path));
            QCOMPARE(staged.pairs.size(), 2000);
            QVERIFY(seen.size() > 10);
            for (int i = 0; i < seen.size(); ++i) {
                QCOMPARE(seen[i].second, 2 * file.size());
                QVERIFY(seen[i].first <= seen[i].second);
                if (i > 0)
                    QVERIFY(seen[i].first >= seen[i - 1].first);
            }
            QCOMPARE(seen.last().first, 2 * file.size());
        }
        // Cancelled during the check: nothing stored. Cancelled half-way through
        // the reading: what was stored stays, the rest is not read.
        for (const qint64 stopAt : {file.size() / 2, file.size() + file.size() / 2}) {
            ImportPairList staged;
            ImportReader reader(staged);
            reader.setChunkSize(4096);
            reader.setProgress([&](qint64 done, qint64) { return done < stopAt; });
            QVERIFY(!reader.readFile(path));
            if (stopAt < file.size()) {
                QVERIFY(staged.pairs.isEmpty());
            } else {
                QVERIFY(staged.pairs.size() > 500);
                QVERIFY(staged.pairs.size() < 2000);
                QCOMPARE(staged.pairs.first(), pair(QStringLiteral("question 0"), QStringLiteral("answer 0")));
            }
            // The reader is ready for the next reading and goes on staging.
            reader.setProgress({});
            const qsizetype before = staged.pairs.size();
            QVERIFY(reader.readFile(path));
            QCOMPARE(staged.pairs.size(), before + 2000);
        }
    }

    // A block longer than the limit is refused as soon as it passes it, with
    // the file and the line; blocks up to the limit are read whole, and text
    // before a file's first marker counts only when it is stored.
    void blockLimit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line"); // 0: read without refusal
        const QByteArray q = (kQ + " ").toUtf8();
        const QByteArray a = (kA + " ").toUtf8();
        QTest::newRow("a line of 1,000 bytes in one block") << q + QByteArray(1000, 'x') << 1;
        QTest::newRow("a long line after short ones") << q + "one\n" + a + "two\n" + QByteArray(1000, 'y') << 3;
        QTest::newRow("many short lines adding up") << q + QByteArray(200, 'z').append('\n').repeated(8) << 5;
        QTest::newRow("long text before the first marker, stored with it")
            << QByteArray("w\n").repeated(600) + q + "three" << 601;
        QTest::newRow("long text without any marker is stored nowhere") << QByteArray("w\n").repeated(600) << 0;
        QTest::newRow("blocks within the limit") << q + QByteArray(900, 'k') + "\n" + a + QByteArray(900, 'm') << 0;
    }
    void blockLimit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        for (qint64 chunk : {qint64(7), qint64(64), qint64(4 << 20)}) {
            ImportPairList staged;
            ImportReader reader(staged);
            reader.setBlockLimit(1000);
            reader.setChunkSize(chunk);
            reader.setSpillLimit(100);
            const QString path = writeFile(bytes);
            try {
                reader.readFile(path);
                QVERIFY2(line == 0, "a block over the limit was read");
            } catch (const ImportError &e) {
                QVERIFY2(line != 0, qPrintable(e.message()));
                QVERIFY2(e.message().contains(path) && e.message().contains(QStringLiteral("line %1:").arg(line)),
                         qPrintable(e.message()));
                QVERIFY(e.persianMessage().contains(QStringLiteral("سطر %1").arg(line)));
            }
        }
    }

    // Only a regular file has an end: a pipe or a device is refused at once
    // instead of being read forever (or waited on for a writer).
    void onlyRegularFilesAreRead()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString link = m_dir.filePath(QStringLiteral("link-to-text.txt"));
        QVERIFY(QFile::link(writeFile((kQ + " through a link").toUtf8()), link));
        ImportPairList staged;
        ImportReader reader(staged);
        for (const QString &path : {fifo, QStringLiteral("/dev/zero")}) {
            try {
                reader.readFile(path);
                QFAIL(qPrintable(path + QStringLiteral(" was read")));
            } catch (const ImportError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("not a regular file")), qPrintable(e.message()));
            }
        }
        QVERIFY(reader.readFile(link));
        QCOMPARE(describe(staged.pairs), describe({pair("through a link", std::nullopt)}));
    }

    void unreadableFile()
    {
        ImportPairList staged;
        ImportReader reader(staged);
        QVERIFY(reader.readFile(writeFile((kQ + " kept").toUtf8())));
        const QString missing = m_dir.filePath(QStringLiteral("missing.txt"));
        try {
            reader.readFile(missing);
            QFAIL("a missing file was read");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
        }
        try {
            reader.readFile(m_dir.path()); // a folder cannot be read as a file
            QFAIL("a folder was read");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().contains(m_dir.path()), qPrintable(e.message()));
        }
        QCOMPARE(describe(staged.pairs), describe({pair("kept", std::nullopt)}));
    }
};

QTEST_GUILESS_MAIN(TestImportReader)
#include "tst_importreader.moc"
