#include "render/PdfPages.h"

#include "render/AnswerPages.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QPainterPath>
#include <QRawFont>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <algorithm>
#include <vector>

namespace qakb::ui {

namespace {

// FreeType for the whole process: cairo may keep a face in its caches after
// a PDF is written, and a face needs its library.
FT_Library freeType()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

QByteArray sfntTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0)
        return QByteArray();
    QByteArray table(int(length), Qt::Uninitialized);
    if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte *>(table.data()), &length) != 0)
        return QByteArray();
    return table;
}

const cairo_user_data_key_t kFaceKey{};

void closeFace(void *face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}

// The font file Qt laid a run out with, found the way Qt found it
// (fontconfig) and checked to be the same font by its header table.
cairo_font_face_t *openFace(const QRawFont &raw)
{
    FT_Library library = freeType();
    const QByteArray head = raw.fontTable("head");
    if (!library || head.isEmpty())
        return nullptr;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(raw.familyName().toUtf8().constData()));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8 *>(raw.styleName().toUtf8().constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    FcChar8 *file = nullptr;
    int index = 0;
    FT_Face face = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FT_New_Face(library, reinterpret_cast<const char *>(file), index, &face) != 0)
            face = nullptr;
    }
    FcPatternDestroy(match);
    if (!face)
        return nullptr;
    if (sfntTable(face, TTAG_head) != head) {
        FT_Done_Face(face);
        return nullptr;
    }
    cairo_font_face_t *cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, closeFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(face);
        return nullptr;
    }
    return cairoFace;
}

// How far (in layout pixels, 1/1200 inch) empty glyphs of no width stand
// apart and from the glyph before them: enough to keep their order, too
// little to read as a gap.
constexpr qreal kBlankStep = 0.01;

// The widest empty glyph (in font sizes) that can end where the letter
// before it starts without being read as a letter of its own.
constexpr qreal kNarrowBlank = 0.2;

// An empty glyph of the font and its width (0 when the font has none).
struct Blank
{
    quint32 index = 0;
    qreal width = 0;
};

// One letter (a character, or a surrogate pair) and the glyphs drawn for it.
struct Letter
{
    QStringView text;
    std::vector<cairo_glyph_t> glyphs;
};

// Whether the run reads from right to left: by its glyphs' places, or
// by its first strong letter when it has one glyph.
bool readsLeftward(const std::vector<cairo_glyph_t> &glyphs, const RunText &text)
{
    if (glyphs.size() > 1 && glyphs.front().x != glyphs.back().x)
        return (glyphs.front().x > glyphs.back().x) != text.backward;
    for (QChar c : text.text) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return true;
        if (c.direction() == QChar::DirL)
            return false;
    }
    return false;
}

// Text tools place the characters of a glyph that stands for several
// from left to right, which turns a right-to-left ligature (lam-alef)
// around, and do not keep a letter of no width in its line. So a joiner or
// non-joiner gets an empty glyph just before its pen place, and in
// right-to-left text each further letter of a cluster gets one just left of
// the cluster's glyphs, where it is read after them without a gap. The
// cluster's marks then stand for no text of their own. A font without any
// empty glyph keeps its clusters whole.
void appendLetters(std::vector<Letter> &letters, const std::vector<cairo_glyph_t> &glyphs,
                          QStringView chars, const QRawFont &raw, const Blank &blank, bool rightToLeft)
{
    auto isJoiner = [](QStringView letter) {
        return letter.size() == 1 && letter.at(0).category() == QChar::Other_Format;
    };
    if (blank.index == 0 || (!rightToLeft && !isJoiner(chars))) {
        letters.push_back({chars, glyphs});
        return;
    }
    // The cluster's spacing glyphs go with its first letter; its marks
    // (glyphs of no width, which may stand further left) with no text.
    std::vector<cairo_glyph_t> spacing, marks;
    for (const cairo_glyph_t &g : glyphs) {
        const bool hasWidth = raw.advancesForGlyphIndexes(QList<quint32>{quint32(g.index)}).first().x() > 0;
        (hasWidth ? spacing : marks).push_back(g);
    }
    if (spacing.empty())
        spacing.swap(marks);
    qreal left = spacing.front().x;
    for (const cairo_glyph_t &g : spacing)
        left = qMin<qreal>(left, g.x);
    // A narrow blank ends where the letter before it starts; a wide one
    // (a space's) starts just left of there and reaches into that letter.
    const qreal step = blank.width > 0 && blank.width <= kNarrowBlank * raw.pixelSize() ? blank.width : kBlankStep;
    auto emptyGlyph = [&](qreal end) { return cairo_glyph_t{blank.index, end - step, glyphs.front().y}; };
    for (qsizetype i = 0; i < chars.size();) {
        const qsizetype n = chars.at(i).isHighSurrogate() && i + 1 < chars.size() ? 2 : 1;
        Letter letter{chars.mid(i, n), {}};
        const bool first = i == 0;
        i += n;
        if (first && isJoiner(letter.text)) {
            letter.glyphs = {emptyGlyph(glyphs.front().x)};
        } else if (first) {
            letter.glyphs = spacing;
            letters.push_back(std::move(letter));
            if (!marks.empty())
                letters.push_back({QStringView(), marks});
            continue;
        } else {
            letter.glyphs = {emptyGlyph(left)};
            left -= step;
        }
        letters.push_back(std::move(letter));
    }
}

void setColor(cairo_t *cr, const QColor &color)
{
    cairo_set_source_rgba(cr, color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

class CairoCanvas : public PageCanvas
{
public:
    explicit CairoCanvas(cairo_t *cr) : m_cr(cr) {}
    ~CairoCanvas() override
    {
        for (cairo_font_face_t *face : std::as_const(m_faces)) {
            if (face)
                cairo_font_face_destroy(face);
        }
    }

    void drawGlyphs(const QGlyphRun &run, const QPointF &origin, const QColor &color, const RunText &text) override
    {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (indexes.isEmpty())
            return;
        setColor(m_cr, color);
        cairo_font_face_t *face = faceFor(raw);
        if (face) {
            std::vector<cairo_glyph_t> glyphs(size_t(indexes.size()));
            for (qsizetype i = 0; i < indexes.size(); ++i)
                glyphs[size_t(i)] = {indexes.at(i), origin.x() + positions.at(i).x(), origin.y() + positions.at(i).y()};
            cairo_set_font_face(m_cr, face);
            cairo_set_font_size(m_cr, raw.pixelSize());
            showGlyphs(glyphs, text, raw);
        } else {
            fillOutlines(run, origin);
        }
        drawDecorations(run, origin);
    }

    bool keepsText() const override { return true; }

    void fillRect(const QRectF &rect, const QColor &color) override
    {
        setColor(m_cr, color);
        cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_fill(m_cr);
    }

private:
    // The glyphs with their text, letter by letter: cairo writes each
    // glyph's characters in the font's ToUnicode map, or an ActualText span
    // where a glyph stands for other characters elsewhere.
    void showGlyphs(const std::vector<cairo_glyph_t> &glyphs, const RunText &text, const QRawFont &raw)
    {
        if (text.clusters.isEmpty()) {
            cairo_show_glyphs(m_cr, glyphs.data(), int(glyphs.size()));
            return;
        }
        const Blank blank = blankGlyph(raw);
        const bool rightToLeft = readsLeftward(glyphs, text);
        std::vector<Letter> letters;
        int glyph = 0;
        for (const RunText::Cluster &c : text.clusters) {
            const std::vector<cairo_glyph_t> slice(glyphs.begin() + glyph, glyphs.begin() + glyph + c.glyphs);
            glyph += c.glyphs;
            appendLetters(letters, slice, QStringView(text.text).mid(c.from, c.length), raw, blank, rightToLeft);
        }
        // Clusters that run backwards list the last letters first.
        if (text.backward)
            std::reverse(letters.begin(), letters.end());
        // Text tools build words from glyphs that follow each other left to
        // right: a right-to-left run goes into the page letter by letter from
        // its end (cairo writes a call's clusters in their text's order).
        if (rightToLeft) {
            for (auto it = letters.rbegin(); it != letters.rend(); ++it)
                showLetters(&*it, &*it + 1);
            return;
        }
        showLetters(letters.data(), letters.data() + letters.size());
    }

    void showLetters(const Letter *from, const Letter *to)
    {
        QString logical;
        std::vector<cairo_glyph_t> shown;
        std::vector<cairo_text_cluster_t> clusters;
        for (const Letter *l = from; l != to; ++l) {
            logical += l->text;
            shown.insert(shown.end(), l->glyphs.begin(), l->glyphs.end());
            clusters.push_back({int(l->text.toUtf8().size()), int(l->glyphs.size())});
        }
        const QByteArray utf8 = logical.toUtf8();
        cairo_show_text_glyphs(m_cr, utf8.constData(), int(utf8.size()), shown.data(), int(shown.size()),
                               clusters.data(), int(clusters.size()), cairo_text_cluster_flags_t(0));
    }

    // A glyph of the font that draws nothing, as narrow as the font has:
    // a hair or thin space's, one of no width, else the space's.
    Blank blankGlyph(const QRawFont &raw)
    {
        const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName();
        auto it = m_blanks.constFind(key);
        if (it != m_blanks.constEnd())
            return it.value();
        Blank found;
        for (char16_t empty : {u'\u200A', u'\u2009', u'\u200B', u'\uFEFF', u'\u200C', u'\u200D', u' '}) {
            const QList<quint32> index = raw.glyphIndexesForString(QString(QChar(empty)));
            if (index.size() != 1 || index.first() == 0 || !raw.pathForGlyph(index.first()).isEmpty())
                continue;
            const qreal width = raw.advancesForGlyphIndexes(index).first().x();
            if (width >= 0 && (width <= kNarrowBlank * raw.pixelSize() || empty == u' ')) {
                found = {index.first(), width};
                break;
            }
        }
        m_blanks.insert(key, found);
        return found;
    }

    cairo_font_face_t *faceFor(const QRawFont &raw)
    {
        const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName();
        auto it = m_faces.constFind(key);
        if (it == m_faces.constEnd())
            it = m_faces.insert(key, openFace(raw));
        return it.value();
    }

    // A font that is not a file fontconfig knows is drawn as outlines: the
    // page looks right, only its text cannot be copied.
    void fillOutlines(const QGlyphRun &run, const QPointF &origin)
    {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QPainterPath path = raw.pathForGlyph(indexes.at(i)).translated(origin + positions.at(i));
            for (int e = 0; e < path.elementCount(); ++e) {
                const QPainterPath::Element el = path.elementAt(e);
                if (el.isMoveTo()) {
                    cairo_move_to(m_cr, el.x, el.y);
                } else if (el.isLineTo()) {
                    cairo_line_to(m_cr, el.x, el.y);
                } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
                    const QPainterPath::Element c2 = path.elementAt(e + 1);
                    const QPainterPath::Element end = path.elementAt(e + 2);
                    cairo_curve_to(m_cr, el.x, el.y, c2.x, c2.y, end.x, end.y);
                    e += 2;
                }
            }
        }
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(m_cr);
    }

    void drawDecorations(const QGlyphRun &run, const QPointF &origin)
    {
        if (!run.underline() && !run.strikeOut() && !run.overline())
            return;
        const QRawFont raw = run.rawFont();
        const QRectF box = run.boundingRect().translated(origin);
        const qreal baseline = origin.y() + run.positions().constFirst().y();
        const qreal thickness = qMax<qreal>(raw.lineThickness(), 1);
        auto line = [&](qreal y) {
            cairo_rectangle(m_cr, box.left(), y, box.width(), thickness);
            cairo_fill(m_cr);
        };
        if (run.underline())
            line(baseline + raw.underlinePosition());
        if (run.strikeOut())
            line(baseline - raw.xHeight() / 2);
        if (run.overline())
            line(baseline - raw.ascent());
    }

    cairo_t *m_cr;
    QHash<QString, cairo_font_face_t *> m_faces;
    QHash<QString, Blank> m_blanks;
};

cairo_status_t writeTo(void *closure, const unsigned char *data, unsigned int length)
{
    auto *out = static_cast<QIODevice *>(closure);
    return out->write(reinterpret_cast<const char *>(data), length) == qint64(length) ? CAIRO_STATUS_SUCCESS
                                                                                       : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

bool writePdfPages(const AnswerPages &pages, QIODevice *out, const PdfInfo &info, QString *error)
{
    const QPageLayout &layout = pages.pageLayout();
    const QSizeF paper = layout.fullRect(QPageLayout::Point).size();
    const QPointF margin = layout.paintRect(QPageLayout::Point).topLeft();
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(writeTo, out, paper.width(), paper.height());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title.toUtf8().constData());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, info.creator.toUtf8().constData());
    cairo_t *cr = cairo_create(surface);
    {
        CairoCanvas canvas(cr);
        const double scale = 72.0 / AnswerPages::kLayoutDpi;
        for (int n = 0; n < pages.pageCount() && cairo_status(cr) == CAIRO_STATUS_SUCCESS; ++n) {
            cairo_save(cr);
            cairo_translate(cr, margin.x(), margin.y());
            cairo_scale(cr, scale, scale);
            pages.paintPage(n, canvas);
            cairo_restore(cr);
            cairo_show_page(cr);
        }
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS && error)
        *error = status == CAIRO_STATUS_WRITE_ERROR && !out->errorString().isEmpty()
                     ? out->errorString()
                     : QString::fromUtf8(cairo_status_to_string(status));
    return status == CAIRO_STATUS_SUCCESS;
}

} // namespace qakb::ui
