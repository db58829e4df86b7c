#include "core/Text.h"

#include <QCoreApplication>
#include <QStringList>

namespace qakb {

QString normalizeLetters(QString text)
{
    text.replace(QChar(0x0649), QChar(0x064A));
    text.replace(QChar(0x06A9), QChar(0x0643));
    return text;
}

QString kafYehForm(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() == 0x06A9)
            c = QChar(0x0643);
        else if (c.unicode() == 0x06CC || c.unicode() == 0x0649)
            c = QChar(0x064A);
    }
    return text;
}

bool kafYehFormUtf8(char *text, std::size_t size)
{
    // U+06A9 is DA A9, U+06CC is DB 8C, U+0649 is D9 89; U+0643 is D9 83 and
    // U+064A is D9 8A. A lead byte is never a continuation byte, so a pair
    // found anywhere starts a character.
    auto *b = reinterpret_cast<unsigned char *>(text);
    bool changed = false;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const unsigned char lead = b[i], next = b[i + 1];
        if (lead < 0xD9 || lead > 0xDB)
            continue;
        if (i + 2 < size && (b[i + 2] & 0xC0) == 0x80)
            continue; // a longer, malformed sequence: not one of these letters
        unsigned char to = 0;
        if (lead == 0xDA && next == 0xA9)
            to = 0x83;
        else if ((lead == 0xDB && next == 0x8C) || (lead == 0xD9 && next == 0x89))
            to = 0x8A;
        if (to == 0)
            continue;
        b[i] = 0xD9;
        b[i + 1] = to;
        changed = true;
        ++i;
    }
    return changed;
}

QString quotedStr(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

namespace {

bool isBlankOrControl(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

} // namespace

QString questionTitle(const QString &question)
{
    constexpr int kTitleLength = 500;
    int begin = 0;
    int end = question.size();
    while (begin < end && isBlankOrControl(question.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(question.at(end - 1)))
        --end;
    int length = qMin(end - begin, kTitleLength);
    if (length == kTitleLength && begin + length < end && question.at(begin + length - 1).isHighSurrogate()
        && question.at(begin + length).isLowSurrogate())
        --length;
    return question.mid(begin, length);
}

QString programFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            lines << current;
            current.clear();
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty() || lines.isEmpty())
        lines << current;
    return lines;
}

} // namespace qakb
