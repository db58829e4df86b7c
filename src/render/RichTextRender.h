#pragma once
// Lays a rich-text document into a QTextDocument: one text block per
// paragraph with its alignment and direction, rules as horizontal rulers,
// runs with the formats of their text styles.
#include "core/rich/RichText.h"

class QTextDocument;
class QTextCharFormat;

namespace qakb::ui {

// Clears target and fills it with doc. Line breaks inside a run ("\n",
// "\r\n", "\r") become line separators of the same block.
void renderRichText(const rich::Document &doc, const rich::StyleSheet &styles, QTextDocument *target);

// The Qt character format of a rich-text format.
QTextCharFormat toCharFormat(const rich::CharFormat &format);

} // namespace qakb::ui
