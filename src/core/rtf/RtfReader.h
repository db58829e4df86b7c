#pragma once
// Reads RTF into a rich-text document: paragraphs with alignment and
// direction, fonts, sizes, colours, bold, italic, underline, Unicode text
// (\uN with its skip count, \'hh decoded in the font's code page), pictures and
// unknown destinations skipped. Malformed or truncated input never fails: the
// reader returns what it could read.
#include "core/rich/RichText.h"
#include <QByteArray>

namespace qakb::rtf {

rich::Document read(const QByteArray &rtf);

} // namespace qakb::rtf
