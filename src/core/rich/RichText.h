#pragma once
// A small rich-text model shared by the answer document, the RTF reader and
// writer and the views: blocks (paragraphs or horizontal rules) of styled runs.
// Colours are colour values as the colour text stores them (0x00BBGGRR, or a
// system colour 0xFF0000nn); see ColorText.h.
#include <QString>
#include <QVector>
#include <optional>

namespace qakb::rich {

struct CharFormat
{
    QString family;                 // empty: the view's default
    double pointSize = 0;           // 0: the view's default
    std::optional<quint32> color;   // none: the view's default text colour
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const CharFormat &o) const
    {
        return family == o.family && pointSize == o.pointSize && color == o.color && bold == o.bold
            && italic == o.italic && underline == o.underline;
    }
    bool operator!=(const CharFormat &o) const { return !(*this == o); }
};

// A numbered text style of a style sheet (the answer document's styles 0..4).
struct TextStyle
{
    QString name;
    CharFormat format;
};
using StyleSheet = QVector<TextStyle>;

struct Run
{
    QString text;
    CharFormat format;  // used when style < 0
    int style = -1;     // index into the view's style sheet, or -1
};

enum class Align { Left, Right, Center, Justify };

struct Block
{
    enum Kind { Paragraph, Rule };
    Kind kind = Paragraph;
    Align align = Align::Right;
    bool rightToLeft = true;
    QVector<Run> runs;
};

struct Document
{
    QVector<Block> blocks;

    // Text of the document: one line per paragraph, rules as empty lines.
    QString plainText() const
    {
        QString out;
        for (int i = 0; i < blocks.size(); ++i) {
            if (i > 0)
                out += QLatin1Char('\n');
            for (const Run &r : blocks.at(i).runs)
                out += r.text;
        }
        return out;
    }
};

// The effective format of a run under a style sheet.
inline CharFormat effectiveFormat(const Run &run, const StyleSheet &styles)
{
    if (run.style >= 0 && run.style < styles.size())
        return styles.at(run.style).format;
    return run.format;
}

} // namespace qakb::rich
