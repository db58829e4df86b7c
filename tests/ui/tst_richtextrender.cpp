#include "render/Colors.h"
#include "render/RichTextRender.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using namespace qakb;

namespace {

rich::CharFormat fmt(const QString &family, double size, std::optional<quint32> color, bool bold, bool italic,
                     bool underline)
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

rich::Block para(QVector<rich::Run> runs, rich::Align align, bool rtl)
{
    rich::Block b;
    b.align = align;
    b.rightToLeft = rtl;
    b.runs = std::move(runs);
    return b;
}

rich::Run run(const QString &text, int style = -1, const rich::CharFormat &format = {})
{
    rich::Run r;
    r.text = text;
    r.style = style;
    r.format = format;
    return r;
}

const rich::StyleSheet kSheet{
    {QStringLiteral("Normal"), fmt(QStringLiteral("DejaVu Sans"), 10, std::nullopt, false, false, false)},
    {QStringLiteral("Heading"), fmt(QStringLiteral("DejaVu Serif"), 16, 0x800000u, true, false, false)},
    {QStringLiteral("Keywords"), fmt(QStringLiteral("DejaVu Sans"), 9, 0x000080u, false, true, true)},
};

QList<QTextBlock> blocksOf(const QTextDocument &doc)
{
    QList<QTextBlock> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b;
    return out;
}

// The character format of the text fragment that holds text.
QTextCharFormat formatOf(const QTextBlock &block, const QString &text)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == text)
            return it.fragment().charFormat();
    }
    return QTextCharFormat();
}

} // namespace

class TestRichTextRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void blocksDirectionsAndAlignments();
    void ruleBlock();
    void runFormats();
    void lineBreaksStayInTheBlock();
    void renderReplacesOldContent();
    void alignmentIsPhysical_data();
    void alignmentIsPhysical();
    void colorFromValue_data();
    void colorFromValue();
    void colorToValue();
};

// Every palette role gets its own colour, so that a system colour mapped to
// the wrong role cannot pass by chance.
void TestRichTextRender::initTestCase()
{
    QPalette p;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        p.setColor(QPalette::All, r, QColor(10 + role * 7, 200 - role * 5, 30 + role * 3));
        p.setColor(QPalette::Disabled, r, QColor(250 - role * 3, 20 + role * 2, 128));
    }
    QApplication::setPalette(p);
}

void TestRichTextRender::blocksDirectionsAndAlignments()
{
    rich::Document doc;
    doc.blocks = {
        para({run(QStringLiteral("عنوان"), 1)}, rich::Align::Center, true),
        para({run(QStringLiteral("متن راست"), 0)}, rich::Align::Right, true),
        para({run(QStringLiteral("left text"), 0)}, rich::Align::Left, false),
        para({run(QStringLiteral("justified"), 0)}, rich::Align::Justify, false),
        para({}, rich::Align::Right, true),
    };
    QTextDocument target;
    ui::renderRichText(doc, kSheet, &target);

    const QList<QTextBlock> blocks = blocksOf(target);
    QCOMPARE(blocks.size(), 5);
    const QStringList texts{QStringLiteral("عنوان"), QStringLiteral("متن راست"), QStringLiteral("left text"),
                            QStringLiteral("justified"), QString()};
    const QList<Qt::LayoutDirection> dirs{Qt::RightToLeft, Qt::RightToLeft, Qt::LeftToRight, Qt::LeftToRight,
                                          Qt::RightToLeft};
    const QList<Qt::Alignment> aligns{Qt::AlignHCenter, Qt::AlignRight | Qt::AlignAbsolute,
                                      Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignJustify,
                                      Qt::AlignRight | Qt::AlignAbsolute};
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(blocks.at(i).text(), texts.at(i));
        QCOMPARE(blocks.at(i).blockFormat().layoutDirection(), dirs.at(i));
        QCOMPARE(blocks.at(i).blockFormat().alignment(), aligns.at(i));
    }
}

void TestRichTextRender::ruleBlock()
{
    rich::Document doc;
    rich::Block rule;
    rule.kind = rich::Block::Rule;
    rule.runs = {run(QStringLiteral("never shown"))};
    doc.blocks = {para({run(QStringLiteral("بالا"))}, rich::Align::Right, true), rule,
                  para({run(QStringLiteral("پایین"))}, rich::Align::Right, true)};
    QTextDocument target;
    ui::renderRichText(doc, {}, &target);

    const QList<QTextBlock> blocks = blocksOf(target);
    QCOMPARE(blocks.size(), 3);
    QVERIFY(!blocks.at(0).blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    QVERIFY(blocks.at(1).text().isEmpty());
    QVERIFY(blocks.at(1).blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    QCOMPARE(blocks.at(2).text(), QStringLiteral("پایین"));
    QVERIFY(!blocks.at(2).blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
}

void TestRichTextRender::runFormats()
{
    rich::Document doc;
    doc.blocks = {para({run(QStringLiteral("سرخط"), 1), run(QStringLiteral(" کلید "), 2),
                        run(QStringLiteral("مستقیم"), -1, fmt(QStringLiteral("DejaVu Sans Mono"), 12.5, 0x00FF00u, false, true, false)),
                        run(QStringLiteral("بی‌سبک"), 9, fmt({}, 0, std::nullopt, true, false, false)),
                        run(QStringLiteral("سیستمی"), -1, fmt({}, 0, 0xFF000008u, false, false, false))},
                       rich::Align::Right, true)};
    QTextDocument target;
    ui::renderRichText(doc, kSheet, &target);
    const QTextBlock block = target.begin();

    const QTextCharFormat heading = formatOf(block, QStringLiteral("سرخط"));
    QCOMPARE(heading.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
    QCOMPARE(heading.fontPointSize(), 16.0);
    QCOMPARE(heading.foreground().color(), QColor(0, 0, 0x80));
    QCOMPARE(heading.fontWeight(), int(QFont::Bold));
    QVERIFY(!heading.fontItalic() && !heading.fontUnderline());

    const QTextCharFormat keyword = formatOf(block, QStringLiteral(" کلید "));
    QCOMPARE(keyword.fontPointSize(), 9.0);
    QCOMPARE(keyword.foreground().color(), QColor(0x80, 0, 0));
    QCOMPARE(keyword.fontWeight(), int(QFont::Normal));
    QVERIFY(keyword.fontItalic() && keyword.fontUnderline());

    // A run without a style keeps its own format, whatever the sheet holds.
    const QTextCharFormat direct = formatOf(block, QStringLiteral("مستقیم"));
    QCOMPARE(direct.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Sans Mono")});
    QCOMPARE(direct.fontPointSize(), 12.5);
    QCOMPARE(direct.foreground().color(), QColor(0, 0xFF, 0));
    QVERIFY(direct.fontItalic());

    // A style number past the sheet falls back to the run's own format; an
    // empty family, zero size and no colour leave the document's defaults.
    const QTextCharFormat unstyled = formatOf(block, QStringLiteral("بی‌سبک"));
    QCOMPARE(unstyled.fontWeight(), int(QFont::Bold));
    QVERIFY(!unstyled.hasProperty(QTextFormat::FontFamilies));
    QVERIFY(!unstyled.hasProperty(QTextFormat::FontPointSize));
    QVERIFY(!unstyled.hasProperty(QTextFormat::ForegroundBrush));

    const QTextCharFormat system = formatOf(block, QStringLiteral("سیستمی"));
    QCOMPARE(system.foreground().color(), QGuiApplication::palette().color(QPalette::Text));
}

void TestRichTextRender::lineBreaksStayInTheBlock()
{
    rich::Document doc;
    doc.blocks = {para({run(QStringLiteral("a\nb\r\nc\rd"))}, rich::Align::Left, false)};
    QTextDocument target;
    ui::renderRichText(doc, {}, &target);
    QCOMPARE(target.blockCount(), 1);
    const QChar sep(QChar::LineSeparator);
    QCOMPARE(target.begin().text(), QStringLiteral("a") + sep + "b" + sep + "c" + sep + "d");
}

void TestRichTextRender::renderReplacesOldContent()
{
    QTextDocument target;
    target.setPlainText(QStringLiteral("old\nlines\nhere"));
    rich::Document doc;
    doc.blocks = {para({run(QStringLiteral("نو"))}, rich::Align::Right, true)};
    ui::renderRichText(doc, {}, &target);
    QCOMPARE(target.toPlainText(), QStringLiteral("نو"));

    ui::renderRichText(rich::Document(), {}, &target);
    QVERIFY(target.isEmpty());
}

// Laid out for real: a right-aligned right-to-left line ends at the right
// edge, a left-aligned one starts at the left edge, whatever the direction.
void TestRichTextRender::alignmentIsPhysical_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<bool>("atRight");

    QTest::newRow("right, right to left") << int(rich::Align::Right) << true << true;
    QTest::newRow("left, right to left") << int(rich::Align::Left) << true << false;
    QTest::newRow("right, left to right") << int(rich::Align::Right) << false << true;
    QTest::newRow("left, left to right") << int(rich::Align::Left) << false << false;
}

void TestRichTextRender::alignmentIsPhysical()
{
    QFETCH(int, align);
    QFETCH(bool, rtl);
    QFETCH(bool, atRight);

    rich::Document doc;
    doc.blocks = {para({run(QStringLiteral("کوتاه"))}, rich::Align(align), rtl)};
    QTextDocument target;
    target.setDocumentMargin(0);
    ui::renderRichText(doc, {}, &target);
    const qreal width = 600;
    target.setTextWidth(width);
    target.documentLayout()->documentSize();   // lays the document out

    const QTextLayout *layout = target.begin().layout();
    QVERIFY(layout && layout->lineCount() == 1);
    const QRectF line = layout->lineAt(0).naturalTextRect();
    QVERIFY(line.width() > 0 && line.width() < width / 2);
    if (atRight)
        QVERIFY2(line.right() > width - 2, qPrintable(QString::number(line.right())));
    else
        QVERIFY2(line.left() < 2, qPrintable(QString::number(line.left())));
}

void TestRichTextRender::colorFromValue_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QColor>("expected");

    const QPalette p = QGuiApplication::palette();
    QTest::newRow("plain value is 0x00BBGGRR") << 0x00336699u << QColor(0x99, 0x66, 0x33);
    QTest::newRow("black") << 0u << QColor(0, 0, 0);
    QTest::newRow("clWindow is the base colour") << 0xFF000005u << p.color(QPalette::Base);
    QTest::newRow("clWindowText is the text colour") << 0xFF000008u << p.color(QPalette::Text);
    QTest::newRow("clHighlight") << 0xFF00000Du << p.color(QPalette::Highlight);
    QTest::newRow("clHighlightText") << 0xFF00000Eu << p.color(QPalette::HighlightedText);
    QTest::newRow("clBtnFace is the button colour") << 0xFF00000Fu << p.color(QPalette::Button);
    QTest::newRow("clBtnText") << 0xFF000012u << p.color(QPalette::ButtonText);
    QTest::newRow("clInfoText") << 0xFF000017u << p.color(QPalette::ToolTipText);
    QTest::newRow("clInfoBk") << 0xFF000018u << p.color(QPalette::ToolTipBase);
    QTest::newRow("clHotLight is the link colour") << 0xFF00001Au << p.color(QPalette::Link);
    QTest::newRow("clGrayText is disabled text") << 0xFF000011u << p.color(QPalette::Disabled, QPalette::Text);
    QTest::newRow("clNone is transparent") << 0x1FFFFFFFu << QColor(Qt::transparent);
    QTest::newRow("clDefault is no colour") << 0x20000000u << QColor();
}

void TestRichTextRender::colorFromValue()
{
    QFETCH(quint32, value);
    QFETCH(QColor, expected);
    const QColor c = ui::colorFromValue(value);
    QCOMPARE(c.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(c.rgba(), expected.rgba());
}

void TestRichTextRender::colorToValue()
{
    QCOMPARE(ui::colorToValue(QColor(0x99, 0x66, 0x33)), 0x00336699u);
    QCOMPARE(ui::colorToValue(QColor(Qt::transparent)), 0x1FFFFFFFu);
    QCOMPARE(ui::colorToValue(QColor()), 0x20000000u);
    for (quint32 v : {0x00000000u, 0x00FFFFFFu, 0x00123456u, 0x1FFFFFFFu, 0x20000000u})
        QCOMPARE(ui::colorToValue(ui::colorFromValue(v)), v);
}

QTEST_MAIN(TestRichTextRender)
#include "tst_richtextrender.moc"
