#pragma once
// Colours stored as text: a colour name ("clBlack", "clBtnFace") or a whole
// number, decimal or hexadecimal after '$', holding the value 0x00BBGGRR.
#include <QString>
#include <optional>

namespace qakb {

// Reads a colour text. Names are compared without regard to letter case.
// Returns nothing when the text is neither a name nor a whole number.
std::optional<quint32> colorFromText(const QString &text);

// Writes a colour value: its name when a name has that value, otherwise '$'
// followed by exactly eight upper-case hexadecimal digits.
QString colorToText(quint32 value);

// True for system colours (0xFF000000 plus a theme colour index).
inline bool isSystemColor(quint32 value) { return (value & 0xFF000000u) == 0xFF000000u; }

// A plain 0x00BBGGRR value from red, green and blue.
inline quint32 colorFromRgb(int r, int g, int b)
{
    return quint32(r & 0xFF) | (quint32(g & 0xFF) << 8) | (quint32(b & 0xFF) << 16);
}

// Number of named colours known to the reader and writer.
int colorNameCount();

} // namespace qakb
