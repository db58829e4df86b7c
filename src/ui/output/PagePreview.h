#pragma once
// Shows laid-out answer pages on the screen, one under the other, zoomed and
// paged through. It paints the very pages the printer and the PDF writer
// get (AnswerPages), never a recording of them, so the screen shows what is
// printed.
#include <QAbstractScrollArea>

namespace qakb::ui {
class AnswerPages;
}

class PagePreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum ZoomMode { CustomZoom, FitToWidth, FitInView };
    // Pixels one notch of the mouse wheel scrolls.
    static constexpr int kWheelStep = 20;

    explicit PagePreview(QWidget *parent = nullptr);

    // pages are not owned and must outlive their showing.
    void setPages(const qakb::ui::AnswerPages *pages);
    const qakb::ui::AnswerPages *pages() const { return m_pages; }

    int pageCount() const;
    int currentPage() const { return m_current; } // from 1
    void setCurrentPage(int page);

    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);
    // 1.0 shows the paper in its real size on the screen.
    qreal zoomFactor() const { return m_zoom; }
    void setZoomFactor(qreal factor);

    // Where page (from 1) stands in the contents, in screen pixels.
    QRectF pageRect(int page) const;

Q_SIGNALS:
    // The zoom or the current page changed.
    void previewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF paperAtFullSize() const;
    qreal fittedZoom() const;
    void applyZoom(qreal zoom);
    void updateScrollBars();
    bool linesStartAtRight() const;
    void paintPage(class QPainter &painter, int page) const;

    const qakb::ui::AnswerPages *m_pages = nullptr;
    ZoomMode m_mode = FitToWidth;
    qreal m_zoom = 1.0;
    int m_current = 1;
    bool m_scrolling = false; // the view scrolls itself to a page
};
