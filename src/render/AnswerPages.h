#pragma once
// The pages of an answer document, laid out once and painted on any surface:
// the preview on the screen, the printer and the PDF writer all paint the
// same lines, so what the preview shows is what is printed and saved.
//
// The copy of the document is laid out at a fixed resolution of its own
// (kLayoutDpi) on the page's paint rectangle; a surface scales it to its own
// resolution. A page is painted as glyph runs, each with the text it stands
// for, so a surface that keeps text (the PDF) can write the characters of
// the document and not the shapes of the glyphs.
#include <QColor>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPaintDevice>
#include <QRectF>
#include <QString>
#include <memory>

class QTextBlock;
class QTextDocument;
class QTextLine;

namespace qakb::ui {

// The text a glyph run stands for: text in logical order and, in the order
// of the glyphs, the clusters that tie characters to glyphs (a ligature is
// one glyph for two letters, a ZWNJ shares the glyph of its letter). When the
// glyphs run right to left the clusters' text runs backwards.
struct RunText
{
    struct Cluster
    {
        int from = 0;   // in text
        int length = 0; // characters (UTF-16 units)
        int glyphs = 0; // glyphs, following the previous cluster's
    };
    QString text;
    QList<Cluster> clusters;
    bool backward = false;
};

// Where a page is painted. Coordinates are the layout's pixels (kLayoutDpi)
// from the top left corner of the page's paint rectangle.
class PageCanvas
{
public:
    virtual ~PageCanvas() = default;
    // run at origin, standing for text.
    virtual void drawGlyphs(const QGlyphRun &run, const QPointF &origin, const QColor &color,
                            const RunText &text) = 0;
    virtual void fillRect(const QRectF &rect, const QColor &color) = 0;
    // Whether drawGlyphs needs the text of its runs (working it out costs a
    // look at each character's glyphs).
    virtual bool keepsText() const { return false; }
};

// Paints on a QPainter (the screen, a printer, an image). The painter is
// expected to be scaled to the layout's pixels.
class PainterCanvas : public PageCanvas
{
public:
    explicit PainterCanvas(class QPainter *painter) : m_painter(painter) {}
    void drawGlyphs(const QGlyphRun &run, const QPointF &origin, const QColor &color, const RunText &text) override;
    void fillRect(const QRectF &rect, const QColor &color) override;

private:
    class QPainter *m_painter;
};

// The paint device the pages are laid out for: only its metrics are used.
class LayoutDevice : public QPaintDevice
{
public:
    explicit LayoutDevice(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
};

class AnswerPages
{
public:
    static constexpr int kLayoutDpi = 1200;

    // A copy of source laid out on pages of layout (no background, no frame margin).
    AnswerPages(const QTextDocument *source, const QPageLayout &layout);
    ~AnswerPages();
    AnswerPages(const AnswerPages &) = delete;
    AnswerPages &operator=(const AnswerPages &) = delete;

    const QPageLayout &pageLayout() const { return m_layout; }
    int pageCount() const;
    // The paint rectangle's size in layout pixels.
    QSizeF paintSize() const { return m_paintSize; }
    const QTextDocument *document() const { return m_doc.get(); }

    // Paints page index (0-based) on canvas.
    void paintPage(int index, PageCanvas &canvas) const;

private:
    void paintBlock(const QTextBlock &block, qreal top, PageCanvas &canvas) const;
    void paintLine(const QTextBlock &block, const QTextLine &line, const QPointF &origin, PageCanvas &canvas) const;

    QPageLayout m_layout;
    QSizeF m_paintSize;
    std::unique_ptr<LayoutDevice> m_device;
    std::unique_ptr<QTextDocument> m_doc;
};

} // namespace qakb::ui
