#include "render/PageLayout.h"

#include "core/OutputFile.h"
#include "render/AnswerPages.h"
#include "render/PdfPages.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace qakb::ui {

QPageLayout answerPageLayout()
{
    // Left 20, top 15, right 15, bottom 20 millimetres.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 15, 20),
                       QPageLayout::Millimeter);
}

int paintPages(const AnswerPages &pages, QPagedPaintDevice *device, int fromPage, int toPage)
{
    const int count = pages.pageCount();
    const int first = fromPage > 0 ? qMin(fromPage, count) : 1;
    const int last = toPage > 0 ? qMin(toPage, count) : count;
    if (first > last)
        return 0;
    QPainter painter(device);
    if (!painter.isActive())
        return 0;
    const qreal sx = qreal(device->logicalDpiX()) / AnswerPages::kLayoutDpi;
    const qreal sy = qreal(device->logicalDpiY()) / AnswerPages::kLayoutDpi;
    PainterCanvas canvas(&painter);
    for (int n = first; n <= last; ++n) {
        if (n > first)
            device->newPage();
        painter.save();
        painter.scale(sx, sy);
        pages.paintPage(n - 1, canvas);
        painter.restore();
    }
    return last - first + 1;
}

bool writePdf(const AnswerPages &pages, const QString &path, QString *error)
{
    AtomicOutputFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorText();
        return false;
    }
    QString reason;
    const bool written = writePdfPages(pages, &file, {QStringLiteral("Test"), QStringLiteral("qakb")}, &reason);
    if (!written || file.errorCode() != 0 || !file.commit()) {
        if (error)
            *error = file.errorCode() != 0 ? file.errorText() : reason;
        file.discard();
        return false;
    }
    return true;
}

bool writePdf(const QTextDocument *source, const QString &path, QString *error)
{
    const AnswerPages pages(source, answerPageLayout());
    return writePdf(pages, path, error);
}

} // namespace qakb::ui
