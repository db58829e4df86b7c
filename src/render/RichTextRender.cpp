#include "render/RichTextRender.h"

#include "render/Colors.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLength>

namespace qakb::ui {
namespace {

// Alignments are physical: a right-aligned paragraph hugs the right edge in
// either direction, so left and right carry Qt::AlignAbsolute.
Qt::Alignment toAlignment(rich::Align align)
{
    switch (align) {
    case rich::Align::Left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case rich::Align::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case rich::Align::Center: return Qt::AlignHCenter;
    case rich::Align::Justify: return Qt::AlignJustify;
    }
    return Qt::AlignRight | Qt::AlignAbsolute;
}

QString withLineSeparators(QString text)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

} // namespace

QTextCharFormat toCharFormat(const rich::CharFormat &format)
{
    QTextCharFormat f;
    if (!format.family.isEmpty())
        f.setFontFamilies(QStringList{format.family});
    if (format.pointSize > 0)
        f.setFontPointSize(format.pointSize);
    if (format.color) {
        const QColor c = colorFromValue(*format.color);
        if (c.isValid())
            f.setForeground(c);
    }
    f.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(format.italic);
    f.setFontUnderline(format.underline);
    return f;
}

void renderRichText(const rich::Document &doc, const rich::StyleSheet &styles, QTextDocument *target)
{
    if (!target)
        return;
    target->clear();
    QTextCursor cursor(target);
    cursor.beginEditBlock();
    for (int i = 0; i < doc.blocks.size(); ++i) {
        const rich::Block &block = doc.blocks.at(i);
        QTextBlockFormat bf;
        bf.setAlignment(toAlignment(block.align));
        bf.setLayoutDirection(block.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        if (block.kind == rich::Block::Rule)
            bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
        if (i == 0) {
            cursor.setBlockFormat(bf);
            cursor.setBlockCharFormat(QTextCharFormat());
        } else {
            cursor.insertBlock(bf, QTextCharFormat());
        }
        if (block.kind == rich::Block::Rule)
            continue;
        for (const rich::Run &run : block.runs) {
            if (!run.text.isEmpty())
                cursor.insertText(withLineSeparators(run.text), toCharFormat(rich::effectiveFormat(run, styles)));
        }
    }
    cursor.endEditBlock();
}

} // namespace qakb::ui
