#include "core/rtf/RtfReader.h"

#include "core/ColorText.h"

#include <QHash>
#include <QStringDecoder>
#include <map>
#include <memory>

// The reader is a single pass over the bytes with an explicit stack of group
// states, so deep nesting costs no recursion. Destinations it does not show
// (pictures, the information group, starred groups...) are skipped by a brace
// counting scan. Bytes of the text (\'hh and raw 8-bit characters) are gathered
// and decoded together in the code page of the current font.

namespace qakb::rtf {
namespace {

constexpr int kMaxDepth = 4096;      // deeper groups share the innermost state
constexpr int kMaxTableEntries = 4096;
constexpr int kMaxWordLength = 32;

enum class Dest { Body, FontTable, ColorTable };

struct State
{
    Dest dest = Dest::Body;
    int font = -1;        // font number, -1: none chosen
    int fontSize = 0;     // half points, 0: the view's default
    int color = -1;       // colour table index, -1: the default colour
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int uc = 1;           // fallback characters after \uN
    rich::Align align = rich::Align::Left;
    bool rightToLeft = false;
    bool borderBottom = false;
};

struct Font
{
    QString name;
    QByteArray codec;     // empty: the document's code page
    bool nameDone = false;
};

QByteArray codecForCharset(int charset)
{
    switch (charset) {
    case 0: return "windows-1252";
    case 2: return "windows-1252";      // symbol fonts: keep the bytes' Latin meaning
    case 77: return "macintosh";
    case 128: return "Shift_JIS";
    case 129: return "windows-949";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: case 181: return "windows-1255";
    case 178: case 179: case 180: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    case 254: return "IBM437";
    case 255: return "IBM850";
    default: return {};                  // 1 (default) and unknown: the document's
    }
}

QByteArray codecForCodePage(int cp)
{
    switch (cp) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    default:
        if (cp >= 874 && cp <= 1258)
            return "windows-" + QByteArray::number(cp);
        return {};
    }
}

bool isDestinationToSkip(const QByteArray &w)
{
    static const char *const names[] = {
        "pict", "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "object", "footnote", "annotation", "fldinst",
        "datafield", "themedata", "colorschememapping", "latentstyles", "listtable",
        "listoverridetable", "revtbl", "rsidtbl", "filetbl", "nonshppict", "shppict",
        "shpinst", "generator", "xmlnstbl", "userprops", "docvar", "template", "pn",
        "xe", "tc", "txe", "rxe", "bkmkstart", "bkmkend", "objdata", "fontemb", "fontfile",
    };
    for (const char *n : names) {
        if (w == n)
            return true;
    }
    return false;
}

// Characters that a control word stands for.
QChar specialCharacter(const QByteArray &w)
{
    static const struct { const char *word; ushort ch; } table[] = {
        {"tab", 0x09}, {"line", 0x0A}, {"cell", 0x09}, {"nestcell", 0x09},
        {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022},
        {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
        {"zwj", 0x200D}, {"zwnj", 0x200C}, {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
    };
    for (const auto &e : table) {
        if (w == e.word)
            return QChar(e.ch);
    }
    return QChar();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data), m_size(data.size())
    {
        m_stack.push_back(State());
    }

    rich::Document run();

private:
    State &state() { return m_stack.back(); }

    void readControl();
    void openGroup();
    bool closeGroup();          // false when the outermost group has closed
    void controlWord(const QByteArray &word, bool hasParam, int param);
    void controlSymbol(char c);
    void plainByte(char c);
    void hexByte(int value);
    void skipGroup();
    void skipBinary(int count);
    bool consumeFallback();

    void flushBytes();
    void appendText(const QString &text);
    void endParagraph();
    void noteParagraph();
    rich::CharFormat currentFormat() const;
    QByteArray currentCodec() const;
    QStringDecoder *decoder(const QByteArray &name);

    const QByteArray &m_data;
    const qsizetype m_size;
    qsizetype m_pos = 0;

    std::vector<State> m_stack;
    int m_overflowDepth = 0;
    bool m_started = false;      // the outermost group has opened

    QHash<int, Font> m_fonts;
    int m_tableFont = -1;        // font being defined in the font table
    int m_defaultFont = -1;
    QByteArray m_docCodec = "windows-1252";
    bool m_docCodecFromCpg = false;
    std::vector<std::optional<quint32>> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    int m_fallbackLeft = 0;      // fallback characters still to skip after \uN
    bool m_ignorableNext = false; // \* seen: the group's destination is optional

    QByteArray m_pendingBytes;
    std::map<QByteArray, std::unique_ptr<QStringDecoder>> m_decoders;

    rich::Document m_doc;
    rich::Block m_block;
    rich::Align m_lastAlign = rich::Align::Left;
    bool m_lastRtl = false;
};

rich::Document Reader::run()
{
    while (m_pos < m_size) {
        const char c = m_data.at(m_pos);
        if (c == '{') {
            flushBytes();
            m_fallbackLeft = 0;
            ++m_pos;
            openGroup();
        } else if (c == '}') {
            flushBytes();
            m_fallbackLeft = 0;
            ++m_pos;
            if (!closeGroup())
                break;
        } else if (c == '\\') {
            ++m_pos;
            if (m_pos >= m_size)
                break;
            readControl();
        } else {
            ++m_pos;
            if (c == '\r' || c == '\n' || c == '\0')
                continue;
            plainByte(c);
        }
    }
    flushBytes();
    if (!m_block.runs.isEmpty()) {
        m_block.align = m_lastAlign;
        m_block.rightToLeft = m_lastRtl;
        m_doc.blocks.push_back(m_block);
    }
    return m_doc;
}

// Reads a control word with its parameter and delimiter, or a control symbol,
// after the backslash.
void Reader::readControl()
{
    const char n = m_data.at(m_pos);
    if (!isLetter(n)) {
        ++m_pos;
        if (n != '\'')
            flushBytes();
        controlSymbol(n);
        return;
    }
    const qsizetype start = m_pos;
    while (m_pos < m_size && isLetter(m_data.at(m_pos)))
        ++m_pos;
    const QByteArray word = m_data.mid(start, qMin<qsizetype>(m_pos - start, kMaxWordLength));
    bool hasParam = false;
    bool negative = false;
    qint64 value = 0;
    if (m_pos + 1 < m_size && m_data.at(m_pos) == '-' && isDigit(m_data.at(m_pos + 1))) {
        negative = true;
        ++m_pos;
    }
    while (m_pos < m_size && isDigit(m_data.at(m_pos))) {
        hasParam = true;
        if (value < 10000000000LL)      // more digits only clamp
            value = value * 10 + (m_data.at(m_pos) - '0');
        ++m_pos;
    }
    if (m_pos < m_size && m_data.at(m_pos) == ' ')
        ++m_pos;
    value = qBound<qint64>(qint64(INT32_MIN), negative ? -value : value, qint64(INT32_MAX));
    flushBytes();
    controlWord(word, hasParam, int(value));
}

void Reader::openGroup()
{
    m_ignorableNext = false;
    if (!m_started) {
        m_started = true;
        return;             // the outermost group uses the base state
    }
    if (int(m_stack.size()) >= kMaxDepth) {
        ++m_overflowDepth;
        return;
    }
    m_stack.push_back(m_stack.back());
}

bool Reader::closeGroup()
{
    m_ignorableNext = false;
    if (m_overflowDepth > 0) {
        --m_overflowDepth;
        return true;
    }
    if (m_stack.size() <= 1)
        return false;       // the document's group is closed: the rest is not RTF
    m_stack.pop_back();
    return true;
}

// Skips to the end of the current group, then leaves it.
void Reader::skipGroup()
{
    m_fallbackLeft = 0;
    m_ignorableNext = false;
    int depth = 1;
    while (m_pos < m_size) {
        const char c = m_data.at(m_pos++);
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                if (!closeGroup())
                    m_pos = m_size;
                return;
            }
        } else if (c == '\\' && m_pos < m_size) {
            if (m_pos + 3 <= m_size && m_data.at(m_pos) == 'b' && m_data.at(m_pos + 1) == 'i'
                && m_data.at(m_pos + 2) == 'n') {
                qsizetype p = m_pos + 3;
                qint64 count = 0;
                bool any = false;
                while (p < m_size && isDigit(m_data.at(p))) {
                    any = true;
                    if (count < 10000000000LL)
                        count = count * 10 + (m_data.at(p) - '0');
                    ++p;
                }
                if (any) {
                    if (p < m_size && m_data.at(p) == ' ')
                        ++p;
                    m_pos = p + qMin<qint64>(count, m_size - p);
                    continue;
                }
            }
            ++m_pos;        // an escaped brace or backslash is not a group mark
        }
    }
}

void Reader::skipBinary(int count)
{
    if (count > 0)
        m_pos += qMin<qsizetype>(count, m_size - m_pos);
}

// True when the token is swallowed as a fallback character of \uN.
bool Reader::consumeFallback()
{
    if (m_fallbackLeft <= 0)
        return false;
    --m_fallbackLeft;
    return true;
}

void Reader::controlSymbol(char c)
{
    if (c == '\'') {
        int value = -1;
        if (m_pos + 1 < m_size) {
            const int hi = hexValue(m_data.at(m_pos));
            const int lo = hexValue(m_data.at(m_pos + 1));
            if (hi >= 0 && lo >= 0)
                value = hi * 16 + lo;
        }
        if (value < 0) {
            // A cut or malformed \'h: drop it with its one hex digit, keep what follows.
            if (m_pos < m_size && hexValue(m_data.at(m_pos)) >= 0)
                ++m_pos;
            return;
        }
        m_pos += 2;
        if (consumeFallback())
            return;
        hexByte(value);
        return;
    }
    if (c == '*') {
        m_ignorableNext = true;
        return;
    }
    if (consumeFallback())
        return;
    switch (c) {
    case '\\': case '{': case '}':
        plainByte(c);
        break;
    case '~':
        appendText(QString(QChar(0x00A0)));
        break;
    case '-':
        appendText(QString(QChar(0x00AD)));
        break;
    case '_':
        appendText(QString(QChar(0x2011)));
        break;
    case '\n': case '\r':
        endParagraph();
        break;
    case '\t':
        appendText(QStringLiteral("\t"));
        break;
    default:
        break;              // \| \: and unknown symbols
    }
}

void Reader::controlWord(const QByteArray &w, bool hasParam, int param)
{
    if (w == "bin") {
        // Binary data counts as one fallback character and is never text.
        consumeFallback();
        skipBinary(hasParam ? param : 0);
        return;
    }
    if (m_ignorableNext) {
        m_ignorableNext = false;
        skipGroup();
        return;
    }
    if (isDestinationToSkip(w)) {
        m_fallbackLeft = 0;
        skipGroup();
        return;
    }
    if (consumeFallback())
        return;

    State &s = state();
    const bool on = !hasParam || param != 0;

    if (w == "u" && hasParam) {
        const ushort unit = ushort(param & 0xFFFF);
        appendText(QString(QChar(unit)));
        m_fallbackLeft = s.uc;
        return;
    }
    const QChar special = specialCharacter(w);
    if (!special.isNull()) {
        appendText(QString(special));
        return;
    }
    if (w == "par" || w == "row" || w == "nestrow") {
        endParagraph();
    } else if (w == "pard") {
        s.align = rich::Align::Left;
        s.rightToLeft = false;
        s.borderBottom = false;
        noteParagraph();
    } else if (w == "ql" || w == "qr" || w == "qc" || w == "qj" || w == "qd") {
        s.align = w == "qr" ? rich::Align::Right
            : w == "qc"     ? rich::Align::Center
            : w == "ql"     ? rich::Align::Left
                            : rich::Align::Justify;
        noteParagraph();
    } else if (w == "rtlpar" || w == "ltrpar") {
        s.rightToLeft = w == "rtlpar";
        noteParagraph();
    } else if (w == "brdrb") {
        s.borderBottom = true;
    } else if (w == "plain") {
        s.font = -1;
        s.fontSize = 0;
        s.color = -1;
        s.bold = s.italic = s.underline = false;
    } else if (w == "f" && hasParam) {
        if (s.dest == Dest::FontTable) {
            if (m_fonts.size() < kMaxTableEntries || m_fonts.contains(param)) {
                m_fonts[param] = Font();
                m_tableFont = param;
            } else {
                m_tableFont = -1;
            }
        } else {
            s.font = param;
        }
    } else if (w == "fcharset" && hasParam) {
        if (s.dest == Dest::FontTable && m_fonts.contains(m_tableFont))
            m_fonts[m_tableFont].codec = codecForCharset(param);
    } else if (w == "cpg" && hasParam) {
        if (s.dest == Dest::FontTable && m_fonts.contains(m_tableFont)) {
            const QByteArray codec = codecForCodePage(param);
            if (!codec.isEmpty())
                m_fonts[m_tableFont].codec = codec;
        }
    } else if (w == "fs") {
        s.fontSize = hasParam ? qBound(0, param, 3276) : 24;
    } else if (w == "cf") {
        s.color = hasParam ? qBound(0, param, kMaxTableEntries) : 0;
    } else if (w == "b") {
        s.bold = on;
    } else if (w == "i") {
        s.italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash"
               || w == "ulth" || w == "ulwave" || w == "uldashd" || w == "uldashdd") {
        s.underline = on;
    } else if (w == "ulnone") {
        s.underline = false;
    } else if (w == "uc" && hasParam) {
        s.uc = qBound(0, param, 255);
    } else if (w == "fonttbl") {
        s.dest = Dest::FontTable;
        m_tableFont = -1;
    } else if (w == "colortbl") {
        s.dest = Dest::ColorTable;
        m_colorSet = false;
    } else if (w == "red" || w == "green" || w == "blue") {
        if (s.dest == Dest::ColorTable) {
            const int v = hasParam ? qBound(0, param, 255) : 0;
            (w == "red" ? m_red : w == "green" ? m_green : m_blue) = v;
            m_colorSet = true;
        }
    } else if (w == "deff" && hasParam) {
        m_defaultFont = param;
    } else if (w == "ansicpg" && hasParam) {
        const QByteArray codec = codecForCodePage(param);
        if (!codec.isEmpty()) {
            m_docCodec = codec;
            m_docCodecFromCpg = true;
        }
    } else if (!m_docCodecFromCpg && (w == "mac" || w == "pc" || w == "pca")) {
        m_docCodec = w == "mac" ? "macintosh" : w == "pc" ? "IBM437" : "IBM850";
    }
    // Everything else (\rtlch, \ltrch, spacing, tabs stops, ...) changes nothing here.
}

void Reader::plainByte(char c)
{
    if (consumeFallback())
        return;
    const Dest dest = state().dest;
    if (c == ';' && dest == Dest::ColorTable) {
        if (int(m_colors.size()) < kMaxTableEntries)
            m_colors.push_back(m_colorSet ? std::optional<quint32>(colorFromRgb(m_red, m_green, m_blue))
                                          : std::nullopt);
        m_red = m_green = m_blue = 0;
        m_colorSet = false;
        return;
    }
    if (c == ';' && dest == Dest::FontTable) {
        flushBytes();
        if (m_fonts.contains(m_tableFont)) {
            m_fonts[m_tableFont].nameDone = true;
        }
        return;
    }
    if (c == '\t' && dest == Dest::Body) {
        flushBytes();
        appendText(QStringLiteral("\t"));
        return;
    }
    if (dest == Dest::Body || dest == Dest::FontTable)
        m_pendingBytes.append(c);
}

void Reader::hexByte(int value)
{
    const Dest dest = state().dest;
    if (dest == Dest::Body || dest == Dest::FontTable)
        m_pendingBytes.append(char(value));
}

QByteArray Reader::currentCodec() const
{
    const State &s = m_stack.back();
    const int font = s.dest == Dest::FontTable ? m_tableFont : (s.font >= 0 ? s.font : m_defaultFont);
    const auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd() && !it->codec.isEmpty())
        return it->codec;
    return m_docCodec;
}

QStringDecoder *Reader::decoder(const QByteArray &name)
{
    auto it = m_decoders.find(name);
    if (it == m_decoders.end()) {
        auto dec = std::make_unique<QStringDecoder>(name.constData(), QStringConverter::Flag::Stateless);
        if (!dec->isValid())
            dec = std::make_unique<QStringDecoder>(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
        it = m_decoders.emplace(name, std::move(dec)).first;
    }
    return it->second.get();
}

void Reader::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    const QByteArray bytes = m_pendingBytes;
    m_pendingBytes.clear();
    QStringDecoder *dec = decoder(currentCodec());
    dec->resetState();
    appendText(dec->decode(bytes));
}

void Reader::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    const State &s = state();
    if (s.dest == Dest::FontTable) {
        if (m_fonts.contains(m_tableFont) && !m_fonts[m_tableFont].nameDone)
            m_fonts[m_tableFont].name += text;
        return;
    }
    if (s.dest != Dest::Body)
        return;
    noteParagraph();
    const rich::CharFormat format = currentFormat();
    if (!m_block.runs.isEmpty() && m_block.runs.back().format == format) {
        m_block.runs.back().text += text;
        return;
    }
    rich::Run run;
    run.text = text;
    run.format = format;
    m_block.runs.push_back(run);
}

// Remembers the paragraph properties in effect, for a last paragraph that has no \par.
void Reader::noteParagraph()
{
    if (state().dest != Dest::Body)
        return;
    m_lastAlign = state().align;
    m_lastRtl = state().rightToLeft;
}

void Reader::endParagraph()
{
    const State &s = state();
    if (s.dest != Dest::Body)
        return;
    m_block.align = s.align;
    m_block.rightToLeft = s.rightToLeft;
    m_block.kind = (m_block.runs.isEmpty() && s.borderBottom) ? rich::Block::Rule : rich::Block::Paragraph;
    m_doc.blocks.push_back(m_block);
    m_block = rich::Block();
}

rich::CharFormat Reader::currentFormat() const
{
    const State &s = m_stack.back();
    rich::CharFormat f;
    const auto font = m_fonts.constFind(s.font);
    if (font != m_fonts.constEnd())
        f.family = font->name.trimmed();   // also a name whose ';' never came
    f.pointSize = s.fontSize / 2.0;
    if (s.color >= 0 && s.color < int(m_colors.size()))
        f.color = m_colors.at(s.color);
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    return f;
}

} // namespace

rich::Document read(const QByteArray &rtf)
{
    Reader reader(rtf);
    return reader.run();
}

} // namespace qakb::rtf
