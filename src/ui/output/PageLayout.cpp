#include "ui/output/PageLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include "OutputFile.h"
#include <QTextDocument>
#include <QTextFrame>

namespace qakb::ui {

QPageLayout answerPageLayout()
{
    // Left 20, top 15, right 15, bottom 20 millimetres.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 15, 20),
                       QPageLayout::Millimeter);
}

std::unique_ptr<QTextDocument> layoutOnPages(const QTextDocument *source, QPagedPaintDevice *device)
{
    std::unique_ptr<QTextDocument> doc(source->clone());
    doc->documentLayout()->setPaintDevice(device);
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.clearBackground();
    doc->rootFrame()->setFrameFormat(frame);
    const QRectF paint = device->pageLayout().paintRectPixels(device->logicalDpiX());
    doc->setPageSize(paint.size());
    return doc;
}

int paintPages(const QTextDocument *source, QPagedPaintDevice *device, int fromPage, int toPage)
{
    const std::unique_ptr<QTextDocument> doc = layoutOnPages(source, device);
    const int count = doc->pageCount();
    const int first = fromPage > 0 ? qMin(fromPage, count) : 1;
    const int last = toPage > 0 ? qMin(toPage, count) : count;
    if (first > last)
        return 0;
    const QSizeF page = doc->pageSize();
    QPainter painter(device);
    for (int n = first; n <= last; ++n) {
        if (n > first)
            device->newPage();
        const QRectF clip(0, (n - 1) * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -clip.top());
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return last - first + 1;
}

bool writePdf(const QTextDocument *source, const QString &path, QString *error)
{
    AtomicOutputFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorText();
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setPageLayout(answerPageLayout());
        pdf.setResolution(600);
        pdf.setTitle(QStringLiteral("Test"));
        pdf.setCreator(QStringLiteral("qakb"));
        paintPages(source, &pdf);
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorText();
        return false;
    }
    return true;
}

} // namespace qakb::ui
