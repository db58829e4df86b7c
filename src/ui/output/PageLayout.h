#pragma once
// Lays a QTextDocument out on the pages of a printer or PDF writer: a copy of
// the document in the device's resolution, the page's paint rectangle as its
// page size, no frame margin of its own and no background.
#include <QPageLayout>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;

namespace qakb::ui {

// The answer pages' margins: 15 mm right and top, 20 mm left and bottom.
QPageLayout answerPageLayout();

// The copy of source laid out on the device's pages.
std::unique_ptr<QTextDocument> layoutOnPages(const QTextDocument *source, QPagedPaintDevice *device);

// Paints pages fromPage..toPage (1-based; 0 for "from the first" or "to the
// last") of source on the device. Returns the number of pages painted.
int paintPages(const QTextDocument *source, QPagedPaintDevice *device, int fromPage = 0, int toPage = 0);

// Writes the pages of source as a PDF file (text kept as text, so it stays
// searchable), replacing path only once the file is complete.
bool writePdf(const QTextDocument *source, const QString &path, QString *error = nullptr);

} // namespace qakb::ui
