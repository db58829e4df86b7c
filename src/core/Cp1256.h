#pragma once
// Text in the Windows-1256 code page for the plain-text export. Characters the
// code page lacks get a best-fit letter where one exists (U+06CC "ی" becomes
// the byte of "ي", Persian and Arabic-Indic digits become ASCII digits, the
// Persian letter forms of other code pages fold to their Arabic forms); every
// other missing character, a character outside the Basic Multilingual Plane
// included, becomes one '?'. No byte-order mark is ever written.
#include <QByteArray>
#include <QStringView>

namespace qakb {

// The character of a byte of the code page (every byte has one). Held in a
// table of our own: opening the system's converter costs a command-line run
// more than the rest of an export of a small subject.
char16_t windows1256Char(unsigned char byte);

// Appends the encoded text to out.
void appendWindows1256(QStringView text, QByteArray &out);

inline QByteArray toWindows1256(QStringView text)
{
    QByteArray out;
    appendWindows1256(text, out);
    return out;
}

} // namespace qakb
