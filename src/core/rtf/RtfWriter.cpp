#include "core/rtf/RtfWriter.h"

#include "core/ColorText.h"
#include "core/Cp1256.h"

#include <QHash>
#include <algorithm>

// The output is plain ASCII: every other character is written as \uN with a
// one-byte fallback in the document's code page (windows-1256), or '?' when
// that code page has no such character.

namespace qakb::rtf {
namespace {

// RGB (0x00BBGGRR) of the system colours in the classic desktop theme.
quint32 systemColorRgb(quint32 index)
{
    static const quint32 rgb[] = {
        0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
    };
    return index < sizeof(rgb) / sizeof(rgb[0]) ? rgb[index] : 0x000000;
}

// The plain colour a run is written in; none for the default colour.
std::optional<quint32> plainColor(const std::optional<quint32> &color)
{
    if (!color)
        return std::nullopt;
    const quint32 v = *color;
    if (isSystemColor(v))
        return systemColorRgb(v & 0xFFu);
    if (v == 0x1FFFFFFFu || v == 0x20000000u)   // clNone, clDefault
        return std::nullopt;
    return v & 0x00FFFFFFu;
}

bool isArabicScript(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F)
        || (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

class Writer
{
public:
    QByteArray write(const rich::Document &doc, const rich::StyleSheet &styles);

private:
    void collect(const rich::Document &doc, const rich::StyleSheet &styles);
    void writeRun(const rich::Run &run, const rich::StyleSheet &styles, bool rightToLeft);
    // Text with RTF escapes; byteFallback writes windows-1256 bytes as \'hh
    // instead of \uN (font names in an Arabic font).
    void writeText(const QString &text, bool byteFallback = false);
    int encodeByte(QChar c);

    QByteArray m_out;
    QStringList m_fonts;
    QVector<bool> m_fontArabic;
    QVector<quint32> m_colors;
};

void Writer::collect(const rich::Document &doc, const rich::StyleSheet &styles)
{
    for (const rich::Block &block : doc.blocks) {
        if (block.kind != rich::Block::Paragraph)
            continue;
        for (const rich::Run &run : block.runs) {
            const rich::CharFormat f = rich::effectiveFormat(run, styles);
            if (!f.family.isEmpty()) {
                int i = m_fonts.indexOf(f.family);
                if (i < 0) {
                    m_fonts.push_back(f.family);
                    m_fontArabic.push_back(std::any_of(f.family.cbegin(), f.family.cend(), isArabicScript));
                    i = m_fonts.size() - 1;
                }
                if (!m_fontArabic[i])
                    m_fontArabic[i] = std::any_of(run.text.cbegin(), run.text.cend(), isArabicScript);
            }
            const std::optional<quint32> c = plainColor(f.color);
            if (c && !m_colors.contains(*c))
                m_colors.push_back(*c);
        }
    }
}

// The windows-1256 byte of a character, or -1 when the code page has none.
int Writer::encodeByte(QChar c)
{
    static const QHash<ushort, int> bytes = [] {
        QHash<ushort, int> map;
        for (int b = 0x80; b <= 0xFF; ++b)
            map.insert(windows1256Char(static_cast<unsigned char>(b)), b);
        return map;
    }();
    return bytes.value(c.unicode(), -1);
}

void Writer::writeText(const QString &text, bool byteFallback)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            m_out += '\\';
            m_out += char(u);
        } else if (u == '\t') {
            m_out += "\\tab ";
        } else if (u == '\r' || u == '\n' || u == 0x2028 || u == 0x2029) {
            if (u == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            m_out += "\\line ";
        } else if (u >= 0x20 && u < 0x7F) {
            m_out += char(u);
        } else if (u < 0x20 || u == 0x7F) {
            continue;       // other control characters are not text
        } else {
            const int byte = encodeByte(c);
            if (byteFallback && byte >= 0x80) {
                m_out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
                continue;
            }
            m_out += "\\u" + QByteArray::number(qint16(u));
            if (byte >= 0x80)
                m_out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else
                m_out += '?';
        }
    }
}

void Writer::writeRun(const rich::Run &run, const rich::StyleSheet &styles, bool rightToLeft)
{
    if (run.text.isEmpty())
        return;
    const rich::CharFormat f = rich::effectiveFormat(run, styles);
    // Runs of a right-to-left paragraph are right-to-left runs; the font and
    // its associated (\af) font are the same, so either choice of a word
    // processor shows the run's font.
    QByteArray controls = rightToLeft ? "\\rtlch" : "\\ltrch";
    if (!f.family.isEmpty()) {
        const QByteArray n = QByteArray::number(m_fonts.indexOf(f.family));
        controls += "\\f" + n + "\\af" + n;
    }
    if (f.pointSize > 0) {
        const QByteArray n = QByteArray::number(qMax(1, qRound(f.pointSize * 2)));
        controls += "\\fs" + n + "\\afs" + n;
    }
    if (const std::optional<quint32> c = plainColor(f.color))
        controls += "\\cf" + QByteArray::number(m_colors.indexOf(*c) + 1);
    if (f.bold)
        controls += "\\b\\ab";
    if (f.italic)
        controls += "\\i\\ai";
    if (f.underline)
        controls += "\\ul";
    m_out += '{';
    if (!controls.isEmpty())
        m_out += controls + ' ';
    writeText(run.text);
    m_out += '}';
}

QByteArray Writer::write(const rich::Document &doc, const rich::StyleSheet &styles)
{
    collect(doc, styles);

    m_out = "{\\rtf1\\ansi\\ansicpg1256\\deff0\\uc1\r\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        QString name = m_fonts.at(i);
        name.remove(QLatin1Char(';'));
        m_out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset" + (m_fontArabic.at(i) ? "178 " : "0 ");
        writeText(name, m_fontArabic.at(i));
        m_out += ";}";
    }
    m_out += "}\r\n{\\colortbl ;";
    for (quint32 c : m_colors) {
        m_out += "\\red" + QByteArray::number(c & 0xFF) + "\\green" + QByteArray::number((c >> 8) & 0xFF)
            + "\\blue" + QByteArray::number((c >> 16) & 0xFF) + ';';
    }
    m_out += "}\r\n";

    for (const rich::Block &block : doc.blocks) {
        m_out += block.rightToLeft ? "\\pard\\rtlpar" : "\\pard\\ltrpar";
        switch (block.align) {
        case rich::Align::Left: m_out += "\\ql"; break;
        case rich::Align::Right: m_out += "\\qr"; break;
        case rich::Align::Center: m_out += "\\qc"; break;
        case rich::Align::Justify: m_out += "\\qj"; break;
        }
        if (block.kind == rich::Block::Rule) {
            m_out += "\\brdrb\\brdrs\\brdrw10\\brsp20";
        } else {
            for (const rich::Run &run : block.runs)
                writeRun(run, styles, block.rightToLeft);
        }
        m_out += "\\par\r\n";
    }
    m_out += "}\r\n";
    return m_out;
}

} // namespace

QByteArray write(const rich::Document &doc, const rich::StyleSheet &styles)
{
    Writer writer;
    return writer.write(doc, styles);
}

} // namespace qakb::rtf
