#include "ui/output/PagePreview.h"

#include "render/AnswerPages.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

using qakb::ui::AnswerPages;
using qakb::ui::PainterCanvas;

namespace {

// Room around and between the pages, in screen pixels.
constexpr int kGap = 10;

} // namespace

PagePreview::PagePreview(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(kWheelStep);
    horizontalScrollBar()->setSingleStep(kWheelStep);
}

void PagePreview::setPages(const AnswerPages *pages)
{
    m_pages = pages;
    m_current = qBound(1, m_current, qMax(1, pageCount()));
    if (m_mode == CustomZoom)
        updateScrollBars();
    else
        applyZoom(fittedZoom());
    viewport()->update();
    Q_EMIT previewChanged();
}

int PagePreview::pageCount() const
{
    return m_pages ? m_pages->pageCount() : 0;
}

void PagePreview::setCurrentPage(int page)
{
    page = qBound(1, page, qMax(1, pageCount()));
    m_scrolling = true;
    verticalScrollBar()->setValue(qRound(pageRect(page).top()) - kGap);
    m_scrolling = false;
    if (page != m_current) {
        m_current = page;
        Q_EMIT previewChanged();
    }
}

void PagePreview::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    if (mode != CustomZoom)
        applyZoom(fittedZoom());
}

void PagePreview::setZoomFactor(qreal factor)
{
    m_mode = CustomZoom;
    applyZoom(factor);
}

QSizeF PagePreview::paperAtFullSize() const
{
    if (!m_pages)
        return QSizeF(logicalDpiX() * 210 / 25.4, logicalDpiY() * 297 / 25.4);
    const QSizeF mm = m_pages->pageLayout().fullRect(QPageLayout::Millimeter).size();
    return QSizeF(mm.width() * logicalDpiX() / 25.4, mm.height() * logicalDpiY() / 25.4);
}

qreal PagePreview::fittedZoom() const
{
    const QSizeF paper = paperAtFullSize();
    const qreal width = (viewport()->width() - 2 * kGap) / paper.width();
    if (m_mode == FitInView)
        return qMax<qreal>(0.01, qMin(width, (viewport()->height() - 2 * kGap) / paper.height()));
    return qMax<qreal>(0.01, width);
}

QRectF PagePreview::pageRect(int page) const
{
    const QSizeF size = paperAtFullSize() * m_zoom;
    const qreal x = qMax<qreal>(kGap, (viewport()->width() - size.width()) / 2);
    return QRectF(QPointF(x, kGap + (page - 1) * (size.height() + kGap)), size);
}

bool PagePreview::linesStartAtRight() const
{
    return m_pages && m_pages->document()->begin().textDirection() == Qt::RightToLeft;
}

// A new zoom keeps the place on the current page and shows the start of the
// lines: the right edge for right-to-left text.
void PagePreview::applyZoom(qreal zoom)
{
    const QScrollBar *v = verticalScrollBar();
    const qreal place = v->maximum() > 0 ? qreal(v->value()) / v->maximum() : 0;
    const bool changed = !qFuzzyCompare(zoom, m_zoom);
    m_zoom = zoom;
    updateScrollBars();
    m_scrolling = true;
    verticalScrollBar()->setValue(qRound(place * verticalScrollBar()->maximum()));
    horizontalScrollBar()->setValue(linesStartAtRight() ? horizontalScrollBar()->maximum() : 0);
    m_scrolling = false;
    viewport()->update();
    if (changed)
        Q_EMIT previewChanged();
}

void PagePreview::updateScrollBars()
{
    const QSizeF page = paperAtFullSize() * m_zoom;
    const int count = qMax(1, pageCount());
    const int width = qCeil(page.width()) + 2 * kGap;
    const int height = qCeil(count * (page.height() + kGap)) + kGap;
    QScrollBar *h = horizontalScrollBar();
    const bool atRight = h->value() == h->maximum();
    h->setRange(0, qMax(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    if (atRight && linesStartAtRight())
        h->setValue(h->maximum());
    QScrollBar *v = verticalScrollBar();
    v->setRange(0, qMax(0, height - viewport()->height()));
    v->setPageStep(viewport()->height());
}

void PagePreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mode == CustomZoom)
        updateScrollBars();
    else
        applyZoom(fittedZoom());
}

void PagePreview::wheelEvent(QWheelEvent *event)
{
    // Each notch (120) scrolls kWheelStep pixels.
    const QPoint steps = event->angleDelta();
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    if (steps.y() != 0 && !(event->modifiers() & Qt::ShiftModifier))
        v->setValue(v->value() - steps.y() * kWheelStep / 120);
    else if (steps.y() != 0)
        h->setValue(h->value() - steps.y() * kWheelStep / 120);
    if (steps.x() != 0)
        h->setValue(h->value() - steps.x() * kWheelStep / 120);
    event->accept();
}

void PagePreview::scrollContentsBy(int, int)
{
    viewport()->update();
    if (m_scrolling || pageCount() == 0)
        return;
    // The page across the middle of the view is the current one.
    const qreal pitch = pageRect(2).top() - pageRect(1).top();
    const qreal middle = verticalScrollBar()->value() + viewport()->height() / 2.0 - kGap;
    const int page = qBound(1, int(middle / pitch) + 1, pageCount());
    if (page != m_current) {
        m_current = page;
        Q_EMIT previewChanged();
    }
}

void PagePreview::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF visible = QRectF(event->rect()).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (int page = 1; page <= pageCount(); ++page) {
        const QRectF rect = pageRect(page);
        if (rect.intersects(visible))
            paintPage(painter, page);
    }
}

void PagePreview::paintPage(QPainter &painter, int page) const
{
    const QRectF rect = pageRect(page);
    painter.fillRect(rect.translated(2, 2), QColor(0, 0, 0, 90));
    painter.fillRect(rect, Qt::white);
    const QPageLayout &layout = m_pages->pageLayout();
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    const qreal perMm = rect.width() / layout.fullRect(QPageLayout::Millimeter).width();
    painter.save();
    painter.setClipRect(rect);
    painter.translate(rect.topLeft() + paint.topLeft() * perMm);
    const qreal scale = perMm * 25.4 / AnswerPages::kLayoutDpi;
    painter.scale(scale, scale);
    PainterCanvas canvas(&painter);
    m_pages->paintPage(page - 1, canvas);
    painter.restore();
}
