#pragma once
// Writes laid-out answer pages as a PDF with cairo. The fonts the pages use
// are embedded (subsets of the very font files Qt laid the text out with),
// and each word's glyphs carry the word's own characters (ToUnicode or
// ActualText), so text copied from the PDF or extracted by a tool is the
// document's text: base letters, ZWNJ and the words in their order, not the
// presentation forms the shaping chose.
#include <QString>

class QIODevice;

namespace qakb::ui {

class AnswerPages;

struct PdfInfo
{
    QString title;
    QString creator;
};

// Writes every page of pages to out. Returns false with a reason when the
// PDF could not be made or written.
bool writePdfPages(const AnswerPages &pages, QIODevice *out, const PdfInfo &info, QString *error = nullptr);

} // namespace qakb::ui
