#pragma once
// Edits the text of an INI file in place: one key of one section gets a new
// value and every other line (unknown sections and keys, comments, broken
// lines, blank lines) stays exactly as it was, in its order.
#include <QString>

namespace qakb {

// Sets key=value in section. A key line is replaced where it stands; a key
// missing from its section is added after the section's last line that is not
// blank; a missing section is added at the end. Sections and keys are matched
// without regard to letter case; the line is written with the key as given.
// The text's line ends (CR LF or LF) are kept; a new text uses CR LF.
QString setIniValue(const QString &text, const QString &section, const QString &key, const QString &value);

} // namespace qakb
