#include "core/AnswerDocument.h"
#include "core/rtf/RtfReader.h"
#include "core/rtf/RtfWriter.h"

#include "fixtures.h"

#include <QFile>
#include <QtTest>

using namespace qakb;

Q_DECLARE_METATYPE(qakb::rich::Document)
Q_DECLARE_METATYPE(qakb::rich::StyleSheet)

namespace {

rich::CharFormat fmt(const QString &family = {}, double size = 0, std::optional<quint32> color = std::nullopt,
                     bool bold = false, bool italic = false, bool underline = false)
{
    rich::CharFormat f;
    f.family = family;
    f.pointSize = size;
    f.color = color;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    return f;
}

rich::Run run(const QString &text, const rich::CharFormat &format = {})
{
    rich::Run r;
    r.text = text;
    r.format = format;
    return r;
}

rich::Run styled(const QString &text, int style)
{
    rich::Run r;
    r.text = text;
    r.style = style;
    return r;
}

rich::Block para(QVector<rich::Run> runs, rich::Align align = rich::Align::Right, bool rtl = true)
{
    rich::Block b;
    b.align = align;
    b.rightToLeft = rtl;
    b.runs = std::move(runs);
    return b;
}

rich::Block rule(rich::Align align = rich::Align::Right, bool rtl = true)
{
    rich::Block b = para({}, align, rtl);
    b.kind = rich::Block::Rule;
    return b;
}

rich::Document docOf(QVector<rich::Block> blocks)
{
    rich::Document d;
    d.blocks = std::move(blocks);
    return d;
}

// The document as the reader gives it back: effective formats, no empty
// runs, neighbouring runs of one format joined.
rich::Document normalized(const rich::Document &doc, const rich::StyleSheet &styles)
{
    rich::Document out;
    for (const rich::Block &b : doc.blocks) {
        rich::Block nb = b;
        nb.runs.clear();
        for (const rich::Run &r : b.runs) {
            if (b.kind == rich::Block::Rule || r.text.isEmpty())
                continue;
            const rich::CharFormat f = rich::effectiveFormat(r, styles);
            if (!nb.runs.isEmpty() && nb.runs.back().format == f)
                nb.runs.back().text += r.text;
            else
                nb.runs.push_back(run(r.text, f));
        }
        out.blocks.push_back(nb);
    }
    return out;
}

// A readable dump, so that a failed comparison shows where the documents differ.
QStringList dump(const rich::Document &doc)
{
    QStringList out;
    for (const rich::Block &b : doc.blocks) {
        out << QStringLiteral("block kind=%1 align=%2 rtl=%3").arg(int(b.kind)).arg(int(b.align)).arg(b.rightToLeft);
        for (const rich::Run &r : b.runs) {
            const rich::CharFormat &f = r.format;
            out << QStringLiteral("  run style=%1 \"%2\" [%3,%4,%5,%6%7%8]")
                       .arg(r.style)
                       .arg(r.text, f.family)
                       .arg(f.pointSize)
                       .arg(f.color ? QString::number(*f.color, 16) : QStringLiteral("-"))
                       .arg(f.bold ? "b" : "", f.italic ? "i" : "", f.underline ? "u" : "");
        }
    }
    return out;
}

const QString kPersian = QStringLiteral("پاسخ پرسش شما: «بله»، ۱۲۳ یک گزینه است");

} // namespace

class TestRtfWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void encoding_data();
    void encoding();
    void outputIsAsciiWithTables();
    void fixtureRoundTrip();
    void answerDocumentRoundTrip();
    void runsCarryTheirDirection();
};

void TestRtfWriter::roundTrip_data()
{
    QTest::addColumn<rich::Document>("doc");
    QTest::addColumn<rich::StyleSheet>("styles");
    QTest::addColumn<rich::Document>("expected");

    const rich::StyleSheet sheet{
        {QStringLiteral("Normal"), fmt(QStringLiteral("Tahoma"), 10)},
        {QStringLiteral("Heading"), fmt(QStringLiteral("B Nazanin"), 14, 0xFF0000u, true)},
        {QStringLiteral("Keywords"), fmt(QStringLiteral("Arial"), 9, 0x000080u, false, true, true)},
    };

    const rich::Document mixed = docOf({para({
        run(kPersian, fmt(QStringLiteral("Tahoma"), 12, 0x0000FFu)),
        run(QStringLiteral(" Qt 6 "), fmt(QStringLiteral("Arial"), 10.5, std::nullopt, true, true, true)),
        run(QStringLiteral("پایان"), fmt(QStringLiteral("Tahoma"), 12, 0x0000FFu)),
    })});
    QTest::newRow("persian and latin runs with fonts, sizes, colours, flags")
        << mixed << rich::StyleSheet() << mixed;

    const rich::Document aligned = docOf({
        para({run(QStringLiteral("راست"))}, rich::Align::Right, true),
        para({run(QStringLiteral("وسط"))}, rich::Align::Center, true),
        para({run(QStringLiteral("left"))}, rich::Align::Left, false),
        para({run(QStringLiteral("justify"))}, rich::Align::Justify, false),
        para({run(QStringLiteral("چپ"))}, rich::Align::Left, true),
    });
    QTest::newRow("every alignment in both directions") << aligned << rich::StyleSheet() << aligned;

    const rich::Document withStyles = docOf({
        para({styled(QStringLiteral("عنوان"), 1)}, rich::Align::Center),
        para({styled(QStringLiteral("متن "), 0), styled(QStringLiteral("کلیدی"), 2), styled(QStringLiteral(" باز"), 0)}),
        para({styled(QStringLiteral("بی\u200Cسبک"), 7)}),
    });
    QTest::newRow("style runs carry the style sheet's formats")
        << withStyles << sheet << normalized(withStyles, sheet);

    const rich::Document rules = docOf({
        para({run(QStringLiteral("بالا"))}),
        rule(),
        para({run(QStringLiteral("پایین"))}),
        rule(rich::Align::Left, false),
    });
    QTest::newRow("rules between and after paragraphs") << rules << rich::StyleSheet() << rules;

    QTest::newRow("line breaks inside a run")
        << docOf({para({run(QStringLiteral("یک\nدو\r\nسه\rچهار\u2028پنج"))})}) << rich::StyleSheet()
        << docOf({para({run(QStringLiteral("یک\nدو\nسه\nچهار\nپنج"))})});

    const rich::Document special = docOf({para({run(QStringLiteral("a\\b {c} \\par \\'e3 }{ \\u1587? tab\there;"),
                                                    fmt(QStringLiteral("Courier New"), 10)),
                                                run(QStringLiteral("}"), fmt({}, 0, std::nullopt, true))},
                                               rich::Align::Left, false)});
    QTest::newRow("backslash, braces and RTF-like text stay text") << special << rich::StyleSheet() << special;

    const rich::Document nonBmp = docOf({para({run(QStringLiteral("a") + QString::fromUcs4(U"\U0001F600\U0001D11E")
                                                   + QStringLiteral("ﷲ ؟ ی ک"))})});
    QTest::newRow("characters outside the BMP and high code units") << nonBmp << rich::StyleSheet() << nonBmp;

    const rich::Document empties = docOf({para({}), para({run(QStringLiteral("x"))}), para({}), para({})});
    QTest::newRow("empty paragraphs, also at the end") << empties << rich::StyleSheet() << empties;

    QTest::newRow("system colours become fixed colours, clDefault the default colour")
        << docOf({para({run(QStringLiteral("a"), fmt({}, 0, 0xFF000008u)), run(QStringLiteral("b"), fmt({}, 0, 0xFF00000Du)),
                         run(QStringLiteral("c"), fmt({}, 0, 0x20000000u))})})
        << rich::StyleSheet()
        << docOf({para({run(QStringLiteral("a"), fmt({}, 0, 0x000000u)), run(QStringLiteral("b"), fmt({}, 0, 0xD77800u)),
                         run(QStringLiteral("c"))})});

    QTest::newRow("empty document") << rich::Document() << rich::StyleSheet() << rich::Document();
}

void TestRtfWriter::roundTrip()
{
    QFETCH(rich::Document, doc);
    QFETCH(rich::StyleSheet, styles);
    QFETCH(rich::Document, expected);

    const QByteArray rtf = rtf::write(doc, styles);
    QCOMPARE(dump(rtf::read(rtf)), dump(expected));
}

void TestRtfWriter::encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("Persian letter with its windows-1256 byte as fallback")
        << QStringLiteral("س") << QByteArray("\\u1587\\'d3");
    QTest::newRow("letter missing from windows-1256 falls back to ?")
        << QStringLiteral("ی") << QByteArray("\\u1740?");
    QTest::newRow("code unit above 0x7FFF is negative")
        << QStringLiteral("ﷲ") << QByteArray("\\u-526?");
    QTest::newRow("non-BMP character as a surrogate pair")
        << QString::fromUcs4(U"\U0001F600") << QByteArray("\\u-10179?\\u-8704?");
    QTest::newRow("braces and backslash escaped") << QStringLiteral("{\\}") << QByteArray("\\{\\\\\\}");
    QTest::newRow("tab and line break as control words") << QStringLiteral("a\tb\nc") << QByteArray("a\\tab b\\line c");
}

void TestRtfWriter::encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    const QByteArray rtf = rtf::write(docOf({para({run(text)})}));
    QVERIFY2(rtf.contains("{\\rtlch " + written + "}"), rtf.constData());
}

void TestRtfWriter::outputIsAsciiWithTables()
{
    const rich::Document doc = docOf({
        para({run(kPersian, fmt(QStringLiteral("ب نازنین"), 12, 0x0000FFu, true)),
              run(QStringLiteral("x"), fmt(QStringLiteral("Arial"), 10, 0x0000FFu))}),
        rule(),
    });
    const QByteArray rtf = rtf::write(doc);
    for (char c : rtf)
        QVERIFY2(uchar(c) < 0x80, rtf.constData());
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1256\\deff0"));
    QVERIFY(rtf.trimmed().endsWith('}'));
    // One font entry per family: the Persian one in the Arabic charset with its
    // name in windows-1256 bytes; one colour entry for the shared colour.
    QVERIFY2(rtf.contains("{\\f0\\fnil\\fcharset178 \\'c8 \\'e4\\'c7\\'d2\\'e4\\u1740?\\'e4;}"), rtf.constData());
    QVERIFY2(rtf.contains("{\\f1\\fnil\\fcharset0 Arial;}"), rtf.constData());
    QVERIFY2(rtf.contains("{\\colortbl ;\\red255\\green0\\blue0;}"), rtf.constData());
    QVERIFY2(rtf.contains("\\pard\\rtlpar\\qr\\brdrb\\brdrs\\brdrw10\\brsp20\\par"), rtf.constData());
    QCOMPARE(rtf::read(rtf).blocks.at(0).runs.at(0).format.family, QStringLiteral("ب نازنین"));
}

// A page written by a word processor survives reading, writing and reading again.
void TestRtfWriter::fixtureRoundTrip()
{
    QFile file(QStringLiteral(QAKB_FIXTURES_DIR "/rtf/markaz.rtf"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const rich::Document first = rtf::read(file.readAll());
    QVERIFY(first.blocks.size() >= 4);
    QCOMPARE(dump(rtf::read(rtf::write(first))), dump(first));
}

// The answer document with every text style, Latin and Persian in one
// paragraph, RTF's own characters and characters outside the BMP reads back
// to the same text, the same right-to-left paragraphs and the same formats.
void TestRtfWriter::answerDocumentRoundTrip()
{
    rich::StyleSheet styles = answerStyleSheet();
    styles[NormalTextStyle].format.color = 0x000000u; // a fixed colour reads back as itself
    styles[NormalTextStyle].format.italic = true;
    styles[JumpStyle].format.underline = true;
    const QString question = QStringLiteral("سؤال Qt 6 و {RTF} با \\par و ") + QString::fromUcs4(U"\U0001F600")
        + QStringLiteral("\nخط دوم: ی ک ۱۲۳");
    const rich::Document doc = composeAnswerDocument(QStringLiteral("فقه/نماز"), question,
                                                     QStringLiteral("پاسخ اول\n\nپاسخ سوم } {"));
    const rich::Document back = rtf::read(rtf::write(doc, styles));
    QCOMPARE(back.plainText(), doc.plainText());
    QCOMPARE(dump(back), dump(normalized(doc, styles)));
    for (const rich::Block &b : back.blocks) {
        QVERIFY(b.rightToLeft);
        QCOMPARE(b.align, rich::Align::Right);
    }
}

void TestRtfWriter::runsCarryTheirDirection()
{
    const QByteArray rtf = rtf::write(docOf({para({run(QStringLiteral("راست"), fmt(QStringLiteral("Tahoma"), 12))}),
                                             para({run(QStringLiteral("left"))}, rich::Align::Left, false)}));
    QVERIFY2(rtf.contains("\\pard\\rtlpar\\qr{\\rtlch\\f0\\af0\\fs24\\afs24 \\u1585"), rtf.constData());
    QVERIFY2(rtf.contains("\\pard\\ltrpar\\ql{\\ltrch left}"), rtf.constData());
    QVERIFY2(rtf.contains("{\\f0\\fnil\\fcharset178 Tahoma;}"), rtf.constData());
}

QTEST_APPLESS_MAIN(TestRtfWriter)
#include "tst_rtfwriter.moc"
