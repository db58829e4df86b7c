#pragma once
// Writes a rich-text document as RTF that word processors read back: a font
// table and colour table built from the runs, paragraphs with alignment and
// right-to-left direction, Unicode text as \uN with an ANSI fallback, rules as
// a bottom-bordered empty paragraph.
#include "rich/RichText.h"
#include <QByteArray>

namespace qakb::rtf {

QByteArray write(const rich::Document &doc, const rich::StyleSheet &styles = {});

} // namespace qakb::rtf
