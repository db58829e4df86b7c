#include "render/AnswerPages.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextLength>

namespace qakb::ui {

namespace {

// A rule is as thick as one pixel of a 96 dpi screen.
constexpr qreal kRuleThickness = AnswerPages::kLayoutDpi / 96.0;

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar::LineSeparator;
}

// The characters (lowest and highest, in the block's text) a glyph was shaped from.
struct CharSpan
{
    int lo = INT_MAX;
    int hi = -1;
    bool empty() const { return hi < 0; }
    bool overlaps(const CharSpan &o) const { return !empty() && !o.empty() && lo <= o.hi && o.lo <= hi; }
};

// Ties the glyphs of one run to characters: consecutive glyphs from
// overlapping characters form a cluster; a character without a glyph of its
// own (a ZWNJ) joins the cluster of the character before it. Glyphs whose
// characters do not follow one order make one cluster of the whole run.
RunText runText(const QList<CharSpan> &spans, const QString &text, int start, int end)
{
    QList<CharSpan> clusters;
    QList<int> counts;
    for (const CharSpan &g : spans) {
        if (!clusters.isEmpty() && (g.empty() || g.overlaps(clusters.last()))) {
            clusters.last().lo = qMin(clusters.last().lo, g.lo);
            clusters.last().hi = qMax(clusters.last().hi, g.hi);
            ++counts.last();
        } else {
            clusters.append(g);
            counts.append(1);
        }
    }
    RunText out;
    bool ordered = !clusters.isEmpty() && !clusters.first().empty();
    out.backward = clusters.size() > 1 && clusters.at(1).lo < clusters.first().lo;
    for (int i = 1; ordered && i < clusters.size(); ++i) {
        CharSpan &before = clusters[out.backward ? i : i - 1]; // the logically earlier one
        const CharSpan &after = clusters.at(out.backward ? i - 1 : i);
        ordered = before.hi < after.lo;
        before.hi = after.lo - 1;
    }
    if (!ordered) {
        CharSpan all;
        for (const CharSpan &g : spans) {
            all.lo = qMin(all.lo, g.empty() ? INT_MAX : g.lo);
            all.hi = qMax(all.hi, g.hi);
        }
        if (all.empty())
            return out;
        clusters = {all};
        counts = {int(spans.size())};
        out.backward = false;
    }
    // The characters before the first and after the last glyph's belong to this run too.
    CharSpan &first = out.backward ? clusters.last() : clusters.first();
    CharSpan &last = out.backward ? clusters.first() : clusters.last();
    first.lo = qMin(first.lo, start);
    last.hi = qMax(last.hi, end - 1);
    const int lo = first.lo;
    out.text = text.mid(lo, last.hi - lo + 1);
    out.text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    for (int i = 0; i < clusters.size(); ++i)
        out.clusters.append({clusters.at(i).lo - lo, clusters.at(i).hi - clusters.at(i).lo + 1, counts.at(i)});
    return out;
}

bool sameGlyph(const QGlyphRun &a, int i, const QGlyphRun &b, int j)
{
    const QPointF d = a.positions().at(i) - b.positions().at(j);
    return a.glyphIndexes().at(i) == b.glyphIndexes().at(j) && qAbs(d.x()) < 1e-3 && qAbs(d.y()) < 1e-3;
}

// The texts of the glyph runs that characters start..end of the line were
// shaped into, found by asking the line for each character's glyphs.
QList<RunText> runTexts(const QTextLine &line, const QString &text, int start, int end, const QList<QGlyphRun> &runs)
{
    QList<QList<CharSpan>> spans;
    for (const QGlyphRun &run : runs)
        spans.append(QList<CharSpan>(run.glyphIndexes().size()));
    for (int c = start; c < end; ++c) {
        for (const QGlyphRun &part : line.glyphRuns(c, 1)) {
            for (int k = 0; k < part.glyphIndexes().size(); ++k) {
                for (int r = 0; r < runs.size(); ++r) {
                    for (int j = 0; j < spans.at(r).size(); ++j) {
                        if (sameGlyph(part, k, runs.at(r), j)) {
                            spans[r][j].lo = qMin(spans[r][j].lo, c);
                            spans[r][j].hi = qMax(spans[r][j].hi, c);
                        }
                    }
                }
            }
        }
    }
    QList<RunText> texts;
    for (int r = 0; r < runs.size(); ++r)
        texts.append(runs.size() == 1 ? runText(spans.at(r), text, start, end) : runText(spans.at(r), text, INT_MAX, -1));
    return texts;
}

} // namespace

void PainterCanvas::drawGlyphs(const QGlyphRun &run, const QPointF &origin, const QColor &color, const RunText &)
{
    m_painter->setPen(color);
    m_painter->drawGlyphRun(origin, run);
}

void PainterCanvas::fillRect(const QRectF &rect, const QColor &color)
{
    m_painter->fillRect(rect, color);
}

int LayoutDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return m_size.width();
    case PdmHeight: return m_size.height();
    case PdmWidthMM: return qRound(m_size.width() * 25.4 / AnswerPages::kLayoutDpi);
    case PdmHeightMM: return qRound(m_size.height() * 25.4 / AnswerPages::kLayoutDpi);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return AnswerPages::kLayoutDpi;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
}

AnswerPages::AnswerPages(const QTextDocument *source, const QPageLayout &layout)
    : m_layout(layout), m_doc(source->clone())
{
    m_paintSize = layout.paintRectPixels(kLayoutDpi).size();
    m_device = std::make_unique<LayoutDevice>(m_paintSize.toSize());
    m_doc->documentLayout()->setPaintDevice(m_device.get());
    QTextFrameFormat frame = m_doc->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.clearBackground();
    m_doc->rootFrame()->setFrameFormat(frame);
    m_doc->setPageSize(m_paintSize);
}

AnswerPages::~AnswerPages() = default;

int AnswerPages::pageCount() const
{
    return m_doc->pageCount();
}

void AnswerPages::paintPage(int index, PageCanvas &canvas) const
{
    const qreal top = index * m_paintSize.height();
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next())
        paintBlock(block, top, canvas);
}

void AnswerPages::paintBlock(const QTextBlock &block, qreal top, PageCanvas &canvas) const
{
    const qreal bottom = top + m_paintSize.height();
    const QRectF box = m_doc->documentLayout()->blockBoundingRect(block);
    if (box.bottom() < top || box.top() >= bottom)
        return;
    const QTextLayout *layout = block.layout();
    const QPointF origin = layout->position() - QPointF(0, top);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The layout moves a line that would cross a page's end to the next page.
        const qreal y = layout->position().y() + line.y();
        if (y >= top && y < bottom)
            paintLine(block, line, origin, canvas);
    }
    const QTextBlockFormat format = block.blockFormat();
    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
        const qreal width = format.lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth).value(box.width());
        const qreal y = block.length() == 1 ? box.center().y() : box.bottom();
        if (y >= top && y < bottom)
            canvas.fillRect(QRectF(box.center().x() - width / 2, y - top - kRuleThickness / 2, width, kRuleThickness),
                            Qt::black);
    }
}

// A line is painted word by word (a word is a run of letters or a run of
// blanks within one character format), so each glyph run comes with the
// text it stands for whatever the shaping made of it.
void AnswerPages::paintLine(const QTextBlock &block, const QTextLine &line, const QPointF &origin,
                            PageCanvas &canvas) const
{
    const QString text = block.text();
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int fragmentStart = fragment.position() - block.position();
        const int from = qMax(fragmentStart, lineStart);
        const int to = qMin(fragmentStart + fragment.length(), lineEnd);
        const QTextCharFormat format = fragment.charFormat();
        const QColor color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                              : QColor(Qt::black);
        for (int start = from; start < to;) {
            const bool blank = isBlank(text.at(start));
            int end = start + 1;
            while (end < to && isBlank(text.at(end)) == blank)
                ++end;
            const QList<QGlyphRun> runs = line.glyphRuns(start, end - start);
            const QList<RunText> texts =
                canvas.keepsText() ? runTexts(line, text, start, end, runs) : QList<RunText>(runs.size());
            for (int r = 0; r < runs.size(); ++r)
                canvas.drawGlyphs(runs.at(r), origin, color, texts.at(r));
            start = end;
        }
    }
}

} // namespace qakb::ui
