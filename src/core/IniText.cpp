#include "core/IniText.h"

#include "core/OutputFile.h"
#include "core/SystemError.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace qakb {
namespace {

QString stripped(const QString &line)
{
    QString t = line.trimmed();
    if (t.startsWith(QChar(0xFEFF)))
        t = t.mid(1).trimmed();
    return t;
}

std::optional<QString> sectionOf(const QString &line)
{
    const QString t = stripped(line);
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return std::nullopt;
}

bool isKeyLine(const QString &line, const QString &key)
{
    const QString t = stripped(line);
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    return eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

QString setIniValue(const QString &text, const QString &section, const QString &key, const QString &value)
{
    const QString eol = (text.isEmpty() || text.contains(QLatin1String("\r\n"))) ? QStringLiteral("\r\n")
                                                                                : QStringLiteral("\n");
    QStringList lines;
    if (!text.isEmpty()) {
        lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n")));
        if (text.endsWith(QLatin1Char('\n')))
            lines.removeLast();
    }
    const QString entry = key + QLatin1Char('=') + value;

    qsizetype start = -1;
    qsizetype end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = sectionOf(lines.at(i));
        if (!name)
            continue;
        if (start >= 0) {
            end = i;
            break;
        }
        if (name->compare(section, Qt::CaseInsensitive) == 0)
            start = i;
    }
    if (start < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        bool replaced = false;
        for (qsizetype j = start + 1; j < end; ++j) {
            if (isKeyLine(lines.at(j), key)) {
                lines[j] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            qsizetype at = end;
            while (at > start + 1 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    }
    return lines.join(eol) + eol;
}

bool setIniFileValues(const QString &path, const QList<IniValue> &values, QString *error)
{
    QString text;
    QFile file(path);
    if (file.exists()) {
        if (!isSmallRegularFile(path, kSideFileLimit)) {
            if (error)
                *error = QStringLiteral("%1 is not a regular file of at most %2 MB").arg(path).arg(kSideFileLimit >> 20);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        text = QString::fromUtf8(file.readAll());
        file.close();
    }
    for (const IniValue &v : values)
        text = setIniValue(text, v.section, v.key, v.value);
    return writeWholeFile(path, text.toUtf8(), error);
}

} // namespace qakb
