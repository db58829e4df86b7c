#pragma once
// Edits the text of an INI file in place: one key of one section gets a new
// value and every other line (unknown sections and keys, comments, broken
// lines, blank lines) stays exactly as it was, in its order.
#include <QList>
#include <QString>

namespace qakb {

// Sets key=value in section. A key line is replaced where it stands; a key
// missing from its section is added after the section's last line that is not
// blank; a missing section is added at the end. Sections and keys are matched
// without regard to letter case; the line is written with the key as given.
// The text's line ends (CR LF or LF) are kept; a new text uses CR LF.
QString setIniValue(const QString &text, const QString &section, const QString &key, const QString &value);

struct IniValue
{
    QString section;
    QString key;
    QString value;
};

// Sets the values in the INI file at `path` (made when missing) as
// setIniValue() does, every other line kept, and writes the file whole so
// that a crash leaves the old file or the new one. False, with the reason in
// *error, when the file cannot be read or written.
bool setIniFileValues(const QString &path, const QList<IniValue> &values, QString *error = nullptr);

} // namespace qakb
