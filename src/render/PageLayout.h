#pragma once
// The answer pages on a printer or in a PDF file, through the one layout of
// AnswerPages.
#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;

namespace qakb::ui {

class AnswerPages;

// The answer pages' margins: 15 mm right and top, 20 mm left and bottom.
QPageLayout answerPageLayout();

// Paints pages fromPage..toPage (1-based; 0 for "from the first" or "to the
// last") on the device, scaled to its resolution. Returns the number of pages
// painted.
int paintPages(const AnswerPages &pages, QPagedPaintDevice *device, int fromPage = 0, int toPage = 0);

// Writes the pages as a PDF file whose text can be copied and searched,
// replacing path only once the file is complete.
bool writePdf(const AnswerPages &pages, const QString &path, QString *error = nullptr);
// The same for a document laid out on the answer pages.
bool writePdf(const QTextDocument *source, const QString &path, QString *error = nullptr);

} // namespace qakb::ui
