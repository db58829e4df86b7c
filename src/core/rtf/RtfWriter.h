#pragma once
// Writes a rich-text document as RTF that word processors read back: a font
// table and colour table built from the runs, paragraphs with alignment and
// direction (\rtlpar with \rtlch runs, or \ltrpar with \ltrch runs), Unicode
// text as \uN with an ANSI fallback, rules as a bottom-bordered empty paragraph.
#include "core/rich/RichText.h"
#include <QByteArray>

namespace qakb::rtf {

QByteArray write(const rich::Document &doc, const rich::StyleSheet &styles = {});

} // namespace qakb::rtf
