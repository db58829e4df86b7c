#include "core/rtf/RtfReader.h"

#include "fixtures.h"

#include <QFile>
#include <QtTest>

using namespace qakb;

namespace {

// One line per block: "<align> <dir>" for paragraphs or "rule", then the text.
QStringList describeBlocks(const rich::Document &doc)
{
    QStringList out;
    for (const rich::Block &b : doc.blocks) {
        QString text;
        for (const rich::Run &r : b.runs)
            text += r.text;
        if (b.kind == rich::Block::Rule) {
            out << QStringLiteral("rule ") + text;
            continue;
        }
        const char *align = b.align == rich::Align::Left ? "left"
            : b.align == rich::Align::Right             ? "right"
            : b.align == rich::Align::Center            ? "center"
                                                        : "justify";
        out << QString::fromLatin1(align) + (b.rightToLeft ? QStringLiteral(" rtl ") : QStringLiteral(" ltr ")) + text;
    }
    return out;
}

// A run as "text[family,size,colour,flags]", colour "-" for the default.
QString describeRun(const rich::Run &r)
{
    QString flags;
    if (r.format.bold)
        flags += QLatin1Char('b');
    if (r.format.italic)
        flags += QLatin1Char('i');
    if (r.format.underline)
        flags += QLatin1Char('u');
    const QString color = r.format.color ? QString::number(*r.format.color, 16) : QStringLiteral("-");
    return QStringLiteral("%1[%2,%3,%4,%5]")
        .arg(r.text, r.format.family, QString::number(r.format.pointSize), color, flags);
}

QStringList describeRuns(const rich::Document &doc)
{
    QStringList out;
    for (const rich::Block &b : doc.blocks) {
        for (const rich::Run &r : b.runs)
            out << describeRun(r);
    }
    return out;
}

const QByteArray kFonts = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset178 Tahoma;}}";

} // namespace

class TestRtfReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void paragraphs_data();
    void paragraphs();
    void formats_data();
    void formats();
    void malformed_data();
    void malformed();
    void deepNestingKeepsOuterFormat();
    void fixturePage();
};

void TestRtfReader::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("u with uc1 skips one fallback character")
        << QByteArray("{\\rtf1\\uc1 \\u1587?\\u1604?\\u1575?\\u1605? ok}") << QStringLiteral("سلام ok");
    QTest::newRow("u with uc0 skips nothing")
        << QByteArray("{\\rtf1\\uc0 \\u1587 x\\u1604?}") << QStringLiteral("سxل?");
    QTest::newRow("uc2 skips two, a hex byte counts as one")
        << QByteArray("{\\rtf1\\uc2 \\u1587\\'d3\\'d3x}") << QStringLiteral("سx");
    QTest::newRow("uc2 skips plain characters and a control word as one each")
        << QByteArray("{\\rtf1\\uc2 \\u1587\\tab Zx}") << QStringLiteral("سx");
    QTest::newRow("negative u is the unsigned 16-bit unit")
        << QByteArray("{\\rtf1 \\u-526?}") << QString(QChar(0xFDF2));
    QTest::newRow("surrogate pair from two negative u")
        << QByteArray("{\\rtf1 a\\u-10179?\\u-8704?b}") << (QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b"));
    QTest::newRow("uc is scoped to its group")
        << QByteArray("{\\rtf1{\\uc2 \\u1587??}\\u1587?x}") << QStringLiteral("سسx");
    QTest::newRow("fallback skipping stops at a group boundary")
        << QByteArray("{\\rtf1\\uc3 \\u1587{x}y}") << QStringLiteral("سxy");
    QTest::newRow("hex bytes in a windows-1256 font")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252" + kFonts + "\\f1 \\'d3\\'e1\\'c7\\'e3 \\'81\\'98\\'90}")
        << QStringLiteral("سلام پکگ");
    QTest::newRow("same hex bytes in a Latin font")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1256" + kFonts + "\\f0 \\'d3\\'e1\\'c7\\'e3}") << QStringLiteral("ÓáÇã");
    QTest::newRow("font without charset uses ansicpg")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1256{\\fonttbl{\\f0 Tahoma;}}\\f0 \\'d3}") << QStringLiteral("س");
    QTest::newRow("text without font selection uses the deff font's charset")
        << QByteArray("{\\rtf1\\ansi\\deff1" + kFonts + "\\'d3}") << QStringLiteral("س");
    QTest::newRow("raw 8-bit bytes decoded like hex bytes")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1256 \xd3\xe1}") << QStringLiteral("سل");
    QTest::newRow("picture skipped")
        << QByteArray("{\\rtf1 a{\\pict\\wmetafile8\\picw10 0102ff{\\*\\blipuid 00}}b}") << QStringLiteral("ab");
    QTest::newRow("binary picture data with braces skipped")
        << QByteArray("{\\rtf1 a{\\pict\\bin3 }{}}b}") << QStringLiteral("ab");
    QTest::newRow("binary data in the body skipped")
        << QByteArray("{\\rtf1 a\\bin2 xyb}") << QStringLiteral("ab");
    QTest::newRow("starred destinations skipped, known or not")
        << QByteArray("{\\rtf1 a{\\*\\generator Riched20;}b{\\*\\madeup text {nested}\\par}c}") << QStringLiteral("abc");
    QTest::newRow("info, stylesheet, header, footer and object skipped")
        << QByteArray("{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\header H}{\\footer F}"
                      "{\\object\\objemb{\\result R}}x}")
        << QStringLiteral("x");
    QTest::newRow("field result kept, instruction dropped")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}") << QStringLiteral("link");
    QTest::newRow("escaped braces and backslash")
        << QByteArray("{\\rtf1 \\{a\\}\\\\b}") << QStringLiteral("{a}\\b");
    QTest::newRow("special characters")
        << QByteArray("{\\rtf1 a\\~b\\-c\\_d\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\tab e}")
        << QStringLiteral("a\u00A0b\u00ADc\u2011d\u2014\u2013\u2022\u2018\u2019\u201C\u201D\te");
    QTest::newRow("line break stays inside the paragraph")
        << QByteArray("{\\rtf1 a\\line b}") << QStringLiteral("a\nb");
    QTest::newRow("rtlch and ltrch change no text")
        << QByteArray("{\\rtf1\\rtlch a\\ltrch b}") << QStringLiteral("ab");
    QTest::newRow("text after the document group ignored")
        << QByteArray("{\\rtf1 a}junk") << QStringLiteral("a");
    QTest::newRow("line ends in the source are not text")
        << QByteArray("{\\rtf1 a\r\nb\nc}") << QStringLiteral("abc");
}

void TestRtfReader::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(rtf::read(rtf).plainText(), text);
}

void TestRtfReader::paragraphs_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("blocks");

    QTest::newRow("default paragraph is left to right, left aligned")
        << QByteArray("{\\rtf1 a}") << QStringList{"left ltr a"};
    QTest::newRow("rtlpar and each alignment")
        << QByteArray("{\\rtf1\\pard\\rtlpar\\qr a\\par\\pard\\rtlpar\\qc b\\par\\pard\\qj c\\par\\pard\\rtlpar\\ql d\\par}")
        << QStringList{"right rtl a", "center rtl b", "justify ltr c", "left rtl d"};
    QTest::newRow("paragraph properties last until pard")
        << QByteArray("{\\rtf1\\pard\\rtlpar\\qc a\\par b\\par\\pard c\\par}")
        << QStringList{"center rtl a", "center rtl b", "left ltr c"};
    QTest::newRow("ltrpar turns direction back")
        << QByteArray("{\\rtf1\\rtlpar a\\par\\ltrpar b\\par}") << QStringList{"left rtl a", "left ltr b"};
    QTest::newRow("last paragraph without par kept with its properties")
        << QByteArray("{\\rtf1\\pard\\rtlpar\\qr a\\par\\pard\\qc b}") << QStringList{"right rtl a", "center ltr b"};
    QTest::newRow("closing par adds no empty paragraph")
        << QByteArray("{\\rtf1 a\\par\r\n}") << QStringList{"left ltr a"};
    QTest::newRow("empty paragraphs kept")
        << QByteArray("{\\rtf1 a\\par\\par\\par b}") << QStringList{"left ltr a", "left ltr ", "left ltr ", "left ltr b"};
    QTest::newRow("empty bottom-bordered paragraph is a rule")
        << QByteArray("{\\rtf1 a\\par\\pard\\rtlpar\\qr\\brdrb\\brdrs\\brdrw10\\brsp20\\par\\pard b\\par}")
        << QStringList{"left ltr a", "rule ", "left ltr b"};
    QTest::newRow("bordered paragraph with text stays a paragraph")
        << QByteArray("{\\rtf1\\pard\\brdrb\\brdrs a\\par}") << QStringList{"left ltr a"};
    QTest::newRow("backslash before a line end is a paragraph")
        << QByteArray("{\\rtf1 a\\\nb}") << QStringList{"left ltr a", "left ltr b"};
    QTest::newRow("table cells as tabs, rows as paragraphs")
        << QByteArray("{\\rtf1\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\cell\\row c}")
        << QStringList{"left ltr a\tb\t", "left ltr c"};
    QTest::newRow("paragraph marks inside skipped destinations ignored")
        << QByteArray("{\\rtf1 a{\\*\\x b\\par}{\\fonttbl{\\f0 A\\par;}}\\par}") << QStringList{"left ltr a"};
}

void TestRtfReader::paragraphs()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, blocks);
    QCOMPARE(describeBlocks(rtf::read(rtf)), blocks);
}

void TestRtfReader::formats_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("runs");

    const QByteArray colors = "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}";

    QTest::newRow("bold on, and off with 0")
        << QByteArray("{\\rtf1 \\b a\\b0 b}") << QStringList{"a[,0,-,b]", "b[,0,-,]"};
    QTest::newRow("italic and underline with ulnone and ul0")
        << QByteArray("{\\rtf1 \\i\\ul a\\ulnone b\\ul c\\ul0\\i0 d}")
        << QStringList{"a[,0,-,iu]", "b[,0,-,i]", "c[,0,-,iu]", "d[,0,-,]"};
    QTest::newRow("other underline kinds count as underline")
        << QByteArray("{\\rtf1 \\uldb a\\ulnone b}") << QStringList{"a[,0,-,u]", "b[,0,-,]"};
    QTest::newRow("group end restores the format")
        << QByteArray("{\\rtf1 {\\b\\i a}b}") << QStringList{"a[,0,-,bi]", "b[,0,-,]"};
    QTest::newRow("plain resets character formats")
        << QByteArray("{\\rtf1" + kFonts + "\\f1\\fs28\\b a\\plain b}") << QStringList{"a[Tahoma,14,-,b]", "b[,0,-,]"};
    QTest::newRow("font by number and size in half points")
        << QByteArray("{\\rtf1" + kFonts + "\\f1\\fs28 a\\f0\\fs21 b}") << QStringList{"a[Tahoma,14,-,]", "b[Arial,10.5,-,]"};
    QTest::newRow("font table without entry groups")
        << QByteArray("{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f3\\froman Times New Roman;}\\f3 a}")
        << QStringList{"a[Times New Roman,0,-,]"};
    QTest::newRow("font name in hex bytes of its charset")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset178 \\'c8 \\'e4\\'c7\\'d2\\'e4\\u1740?\\'e4;}}\\f0 a}")
        << QStringList{QStringLiteral("a[ب نازنین,0,-,]")};
    QTest::newRow("unknown font number leaves the family empty")
        << QByteArray("{\\rtf1" + kFonts + "\\f9 a}") << QStringList{"a[,0,-,]"};
    QTest::newRow("colour table entries, cf0 is the default colour")
        << QByteArray("{\\rtf1" + colors + "\\cf1 a\\cf2 b\\cf0 c}") << QStringList{"a[,0,ff,]", "b[,0,800000,]", "c[,0,-,]"};
    QTest::newRow("colour index past the table is the default colour")
        << QByteArray("{\\rtf1" + colors + "\\cf7 a}") << QStringList{"a[,0,-,]"};
    QTest::newRow("adjacent text of one format is one run")
        << QByteArray("{\\rtf1 \\b a{\\b b}\\u1587?}") << QStringList{QStringLiteral("abس[,0,-,b]")};
}

void TestRtfReader::formats()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, runs);
    QCOMPARE(describeRuns(rtf::read(rtf)), runs);
}

void TestRtfReader::malformed_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    const QByteArray open(100000, '{');
    const QByteArray close(100000, '}');

    QTest::newRow("empty input") << QByteArray() << QString();
    QTest::newRow("only an opening brace") << QByteArray("{") << QString();
    QTest::newRow("cut in a control word") << QByteArray("{\\rtf1 a\\par b\\pa") << QStringLiteral("a\nb");
    QTest::newRow("cut after a backslash") << QByteArray("{\\rtf1 ab\\") << QStringLiteral("ab");
    QTest::newRow("cut in a hex byte")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1256 \\'d3\\'e") << QStringLiteral("س");
    QTest::newRow("cut right after \\'") << QByteArray("{\\rtf1 a\\'") << QStringLiteral("a");
    QTest::newRow("malformed hex byte dropped") << QByteArray("{\\rtf1 a\\'4zb}") << QStringLiteral("azb");
    QTest::newRow("cut while skipping fallback") << QByteArray("{\\rtf1\\uc5 a\\u1587") << QStringLiteral("aس");
    QTest::newRow("groups never closed") << QByteArray("{\\rtf1 {\\b a{\\i b") << QStringLiteral("ab");
    QTest::newRow("extra closing braces end the document") << QByteArray("{\\rtf1 a}}}b") << QStringLiteral("a");
    QTest::newRow("cut inside a picture") << QByteArray("{\\rtf1 a{\\pict 0102") << QStringLiteral("a");
    QTest::newRow("binary length past the end") << QByteArray("{\\rtf1 a\\bin999999999 xyz") << QStringLiteral("a");
    QTest::newRow("huge numbers are clamped")
        << QByteArray("{\\rtf1\\fs99999999999999999999 a\\cf-99999999999 b\\u99999999999999999?c\\uc99999999999}")
        << (QStringLiteral("ab") + QChar(0xFFFF) + QStringLiteral("c"));
    QTest::newRow("very long control word")
        << (QByteArray("{\\rtf1 a\\") + QByteArray(100000, 'x') + QByteArray(" b}")) << QStringLiteral("ab");
    QTest::newRow("100000 nested groups, closed")
        << (QByteArray("{\\rtf1 a") + open + "b" + close + "c}") << QStringLiteral("abc");
    QTest::newRow("100000 nested groups, never closed")
        << (QByteArray("{\\rtf1 a") + open + "b") << QStringLiteral("ab");
    QTest::newRow("NUL bytes ignored") << QByteArray("{\\rtf1 a\0b}", 11) << QStringLiteral("ab");
    QTest::newRow("no RTF header: read as text") << QByteArray("plain") << QStringLiteral("plain");
}

void TestRtfReader::malformed()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(rtf::read(rtf).plainText(), text);
}

// Groups nested past the state stack's depth still close in pairs: the format
// of the outer groups comes back once they are closed.
void TestRtfReader::deepNestingKeepsOuterFormat()
{
    const int depth = 20000;
    QByteArray rtf = "{\\rtf1 {\\b a";
    rtf += QByteArray(depth, '{') + "\\b0\\i x" + QByteArray(depth, '}');
    rtf += "b}c}";
    QCOMPARE(describeRuns(rtf::read(rtf)), (QStringList{"a[,0,-,b]", "x[,0,-,i]", "b[,0,-,b]", "c[,0,-,]"}));
}

void TestRtfReader::fixturePage()
{
    QFile file(QStringLiteral(QAKB_FIXTURES_DIR "/rtf/markaz.rtf"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const rich::Document doc = rtf::read(file.readAll());

    QCOMPARE(describeBlocks(doc),
             (QStringList{
                 QStringLiteral("center rtl معرفی مرکز پاسخگویی"),
                 QStringLiteral("right rtl این مرکز به پرسش\u200Cهای شما درباره\u200Cی موضوعات گوناگون پاسخ می\u200Cدهد."),
                 QStringLiteral("right rtl برای تماس با ما از نشانی www.example.org استفاده کنید."),
                 QStringLiteral("right rtl ساعات کاری: شنبه تا چهارشنبه"),
                 QStringLiteral("left ltr Tel: 021-5555 {ext. 12}"),
             }));
    // Title in the Persian heading font, navy and bold; the Latin address in
    // Arial between two Tahoma runs; the hours in red, underlined.
    QCOMPARE(describeRun(doc.blocks.at(0).runs.at(0)), QStringLiteral("معرفی مرکز پاسخگویی[B Nazanin,16,800000,b]"));
    QCOMPARE(doc.blocks.at(2).runs.size(), 3);
    QCOMPARE(describeRun(doc.blocks.at(2).runs.at(1)), QStringLiteral("www.example.org[Arial,10,-,]"));
    QCOMPARE(doc.blocks.at(2).runs.at(2).format.family, QStringLiteral("Tahoma"));
    QCOMPARE(describeRun(doc.blocks.at(3).runs.at(0)), QStringLiteral("ساعات کاری: شنبه تا چهارشنبه[Tahoma,10,c0,u]"));
}

QTEST_APPLESS_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
