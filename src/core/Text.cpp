#include "Text.h"

#include <QCoreApplication>
#include <QStringList>

namespace qakb {

QString normalizeLetters(QString text)
{
    text.replace(QChar(0x0649), QChar(0x064A));
    text.replace(QChar(0x06A9), QChar(0x0643));
    return text;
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
