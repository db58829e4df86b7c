#include "core/AnswerDocument.h"

#include "core/ColorText.h"
#include "core/Text.h"

namespace qakb {

namespace {

using namespace rich;

TextStyle style(const char *name, const char *family, int size, quint32 color, bool bold = false)
{
    TextStyle s;
    s.name = QString::fromLatin1(name);
    s.format.family = QString::fromLatin1(family);
    s.format.pointSize = size;
    s.format.color = color;
    s.format.bold = bold;
    return s;
}

Block paragraph()
{
    Block b;
    b.align = Align::Right;
    b.rightToLeft = true;
    return b;
}

Run run(const QString &text, int styleNo)
{
    Run r;
    r.text = text;
    r.style = styleNo;
    return r;
}

void addLines(Document &doc, const QString &text)
{
    for (const QString &line : splitLines(text)) {
        Block b = paragraph();
        b.runs << run(line, NormalTextStyle);
        doc.blocks << b;
    }
}

Block rule()
{
    Block b;
    b.kind = Block::Rule;
    return b;
}

} // namespace

StyleSheet answerStyleSheet()
{
    const quint32 clWindowText = 0xFF000008;
    return {style("Normal text", "B Koodak", 13, clWindowText),
            style("Heading", "B Davat", 13, 0xFF0000, true),
            style("Subheading", "Arial", 9, 0x000000),
            style("Keywords", "Tahoma", 9, 0x000080),
            style("Jump Style", "B Koodak", 12, 0x008000)};
}

void applyReadingFonts(StyleSheet &styles, const FontSettings &settings)
{
    auto apply = [&styles](int index, const FontSetting &f) {
        if (index >= styles.size())
            return;
        styles[index].format.family = f.font;
        styles[index].format.color = f.color;
        styles[index].format.pointSize = f.size;
    };
    apply(NormalTextStyle, settings.normalText);
    apply(HeadingStyle, settings.titr);
}

Document composeAnswerDocument(const QString &subjectPath, const QString &question, const QString &answer)
{
    Document doc;
    Block head = paragraph();
    head.runs << run(QStringLiteral("موضوع: "), KeywordsStyle) << run(subjectPath, JumpStyle);
    doc.blocks << head;
    doc.blocks << rule();
    Block q = paragraph();
    q.runs << run(QStringLiteral("پرسش:"), HeadingStyle);
    doc.blocks << q;
    addLines(doc, question);
    doc.blocks << rule();
    Block a = paragraph();
    a.runs << run(QStringLiteral("پاسخ:"), HeadingStyle);
    doc.blocks << a;
    addLines(doc, answer);
    return doc;
}

AnswerFieldBlocks answerFieldBlocks(const QString &question)
{
    // The path, a rule and "پرسش:" come before the question; a rule and
    // "پاسخ:" between its lines and the answer's.
    const int questionBlock = 3;
    return {questionBlock, questionBlock + int(splitLines(question).size()) + 2};
}

} // namespace qakb
