#include "seed/Catalog.h"

#include "core/ColorText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <stdexcept>

namespace qakb::seed {
namespace {

// How the main window's background is laid out under its header.
enum class Backdrop {
    Wave,   // a header band with a gentle wave, faint circles in the lower corners
    Arcade, // a header band ending in a row of arches, a tiled strip along the foot
};

// The colours of a look, by their part in the pictures, and the colours
// its entries give the subject tree and the question list.
struct Palette {
    QColor deep, main, mainLight;    // headers, badges, emblems
    QColor ground, groundDeep;       // the background and its lower end
    QColor paper;                    // cards and the glyphs on badges
    QColor accent, accentLight;      // rings, edges, stars
    QColor alert;                    // the exit badge
    QColor text;                     // small print
    QColor treeBack, keywordBack;    // "Tree" Color1, Color2
    QColor listOddRows, listSelected; // "List" Color1, Color2
    Backdrop backdrop;
};

// "classic": one calm palette for every picture: deep teal, sand and a little gold.
const Palette kClassic{
    QColor(0x1E, 0x4D, 0x5C), QColor(0x2F, 0x7A, 0x86), QColor(0x7F, 0xB5, 0xB5),
    QColor(0xF4, 0xEF, 0xE4), QColor(0xE9, 0xE0, 0xCD),
    QColor(0xFB, 0xF8, 0xF1),
    QColor(0xC9, 0xA4, 0x5C), QColor(0xE6, 0xCE, 0x93),
    QColor(0xA4, 0x55, 0x3F),
    QColor(0x2B, 0x3A, 0x42),
    QColor(0xF0, 0xF8, 0xF4), QColor(0xFB, 0xF8, 0xF1),
    QColor(0xEE, 0xF1, 0xE6), QColor(0xC4, 0xDF, 0xDC),
    Backdrop::Wave,
};

// "lapis": lapis-lazuli blue and saffron on a cool pale ground, with
// pomegranate red for the exit.
const Palette kLapis{
    QColor(0x1B, 0x2A, 0x6B), QColor(0x2D, 0x4B, 0xA0), QColor(0x8F, 0xA8, 0xDC),
    QColor(0xDF, 0xE7, 0xF5), QColor(0xCF, 0xDA, 0xEE),
    QColor(0xFA, 0xFB, 0xFE),
    QColor(0xE0, 0x8A, 0x2E), QColor(0xF4, 0xC2, 0x7A),
    QColor(0xB3, 0x36, 0x4A),
    QColor(0x22, 0x28, 0x3F),
    QColor(0xEE, 0xF3, 0xFC), QColor(0xFA, 0xFB, 0xFE),
    QColor(0xE6, 0xEC, 0xF8), QColor(0xF6, 0xD9, 0xA6),
    Backdrop::Arcade,
};

const Palette &paletteOf(const QString &look)
{
    return look == QLatin1String("lapis") ? kLapis : kClassic;
}

const QString kTitle = QStringLiteral("پایگاه پرسش و پاسخ");

QString colourText(const QColor &c)
{
    return qakb::colorToText(qakb::colorFromRgb(c.red(), c.green(), c.blue()));
}

// Fonts come from the font database, which only a GUI application has.
bool canDrawText()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QFont persianFont(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic"),
                   QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Right-to-left text centred (or right-aligned) in a box, with a soft shadow.
void drawCaption(QPainter &p, const QRectF &box, const QString &text, const QFont &font,
                 const QColor &colour, Qt::Alignment align = Qt::AlignCenter, bool shadow = false)
{
    if (!canDrawText())
        return;
    p.save();
    p.setLayoutDirection(Qt::RightToLeft);
    p.setFont(font);
    const int flags = int(align | Qt::AlignAbsolute) | Qt::TextWordWrap;
    if (shadow) {
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(box.translated(1.2, 1.6), flags, text);
    }
    p.setPen(colour);
    p.drawText(box, flags, text);
    p.restore();
}

// A star of `points` tips, as in Persian tile work.
QPainterPath starPath(const QPointF &centre, qreal outer, qreal inner, int points = 8)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal r = (i % 2 == 0) ? outer : inner;
        const qreal a = M_PI * i / points - M_PI / 2;
        const QPointF pt(centre.x() + r * qCos(a), centre.y() + r * qSin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

QImage newImage(const Palette &pal, const QSize &size, PicFormat format)
{
    QImage img(size, format == PicFormat::Png ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_RGB32);
    img.fill(format == PicFormat::Png ? QColor(Qt::transparent) : pal.ground);
    return img;
}

QByteArray encode(const QImage &img, PicFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PicFormat::Png)
        img.save(&buffer, "PNG");
    else
        img.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", 85);
    return bytes;
}

// ---------------------------------------------------------------- icons

// A round badge: soft shadow, teal (or given) gradient, thin gold ring.
// Returns the circle the glyph goes into.
QRectF drawBadge(const Palette &pal, QPainter &p, const QSizeF &size, const QColor &base)
{
    const qreal d = qMin(size.width(), size.height()) - 2.0;
    const QRectF circle((size.width() - d) / 2, (size.height() - d) / 2 - 0.5, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 55));
    p.drawEllipse(circle.translated(0, 1.0));
    QRadialGradient g(circle.center() - QPointF(d * 0.2, d * 0.25), d * 0.8);
    g.setColorAt(0, base.lighter(135));
    g.setColorAt(1, base.darker(140));
    p.setBrush(g);
    p.setPen(QPen(pal.accent, qMax(1.0, d / 26.0)));
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    return circle;
}

QPen glyphPen(const Palette &pal, qreal width)
{
    return QPen(pal.paper, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawMagnifier(const Palette &pal, QPainter &p, const QRectF &c)
{
    const qreal s = c.width();
    p.setPen(glyphPen(pal, s * 0.085));
    p.setBrush(Qt::NoBrush);
    const QPointF lens = c.center() + QPointF(-s * 0.06, -s * 0.06);
    const qreal r = s * 0.2;
    p.drawEllipse(lens, r, r);
    p.setPen(glyphPen(pal, s * 0.11));
    const qreal k = r / M_SQRT2;
    p.drawLine(lens + QPointF(k, k) * 1.15, lens + QPointF(k, k) * 2.35);
}

void drawInfo(const Palette &pal, QPainter &p, const QRectF &c)
{
    const qreal s = c.width();
    p.setPen(Qt::NoPen);
    p.setBrush(pal.paper);
    p.drawEllipse(QPointF(c.center().x(), c.top() + s * 0.28), s * 0.065, s * 0.065);
    p.drawRoundedRect(QRectF(c.center().x() - s * 0.055, c.top() + s * 0.41, s * 0.11, s * 0.34),
                      s * 0.04, s * 0.04);
}

void drawLetterA(const Palette &pal, QPainter &p, const QRectF &c)
{
    const qreal s = c.width();
    const QPointF top(c.center().x(), c.top() + s * 0.24);
    const QPointF left(c.center().x() - s * 0.2, c.top() + s * 0.74);
    const QPointF right(c.center().x() + s * 0.2, c.top() + s * 0.74);
    p.setPen(glyphPen(pal, s * 0.09));
    p.setBrush(Qt::NoBrush);
    QPainterPath path(left);
    path.lineTo(top);
    path.lineTo(right);
    p.drawPath(path);
    p.drawLine(QLineF(left, top).pointAt(0.36), QLineF(right, top).pointAt(0.36));
}

void drawCross(const Palette &pal, QPainter &p, const QRectF &c)
{
    const qreal s = c.width();
    const QPointF m = c.center();
    p.setPen(glyphPen(pal, s * 0.11));
    p.drawLine(m + QPointF(-s * 0.17, -s * 0.17), m + QPointF(s * 0.17, s * 0.17));
    p.drawLine(m + QPointF(s * 0.17, -s * 0.17), m + QPointF(-s * 0.17, s * 0.17));
}

void drawMinus(const Palette &pal, QPainter &p, const QRectF &c)
{
    const qreal s = c.width();
    p.setPen(glyphPen(pal, s * 0.11));
    p.drawLine(c.center() + QPointF(-s * 0.2, 0), c.center() + QPointF(s * 0.2, 0));
}

// First logo: a gold shield with an open book and a small flame above it.
void drawShieldLogo(const Palette &pal, QPainter &p, const QSizeF &size)
{
    const qreal w = size.width(), h = size.height();
    auto shield = [&](qreal inset) {
        QPainterPath path;
        path.moveTo(inset + 1, inset + 4);
        path.quadTo(w / 2, inset - 1, w - inset - 1, inset + 4);
        path.lineTo(w - inset - 1, h * 0.55);
        path.quadTo(w - inset - 1, h * 0.82, w / 2, h - inset - 1.5);
        path.quadTo(inset + 1, h * 0.82, inset + 1, h * 0.55);
        path.closeSubpath();
        return path;
    };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawPath(shield(0.5).translated(0, 1));
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, pal.accentLight);
    g.setColorAt(1, pal.accent.darker(115));
    p.setBrush(g);
    p.setPen(QPen(pal.accent.darker(150), 1.0));
    p.drawPath(shield(0.5));
    QLinearGradient inner(0, 0, 0, h);
    inner.setColorAt(0, pal.main);
    inner.setColorAt(1, pal.deep);
    p.setBrush(inner);
    p.setPen(Qt::NoPen);
    p.drawPath(shield(4.0));

    // Open book.
    const qreal cx = w / 2, by = h * 0.6, bw = w * 0.3;
    QPainterPath book;
    book.moveTo(cx, by - h * 0.06);
    book.quadTo(cx - bw * 0.5, by - h * 0.12, cx - bw, by - h * 0.07);
    book.lineTo(cx - bw, by + h * 0.1);
    book.quadTo(cx - bw * 0.5, by + h * 0.05, cx, by + h * 0.11);
    book.quadTo(cx + bw * 0.5, by + h * 0.05, cx + bw, by + h * 0.1);
    book.lineTo(cx + bw, by - h * 0.07);
    book.quadTo(cx + bw * 0.5, by - h * 0.12, cx, by - h * 0.06);
    book.closeSubpath();
    p.setBrush(pal.paper);
    p.drawPath(book);
    p.setPen(QPen(pal.deep, 0.9));
    p.drawLine(QPointF(cx, by - h * 0.05), QPointF(cx, by + h * 0.1));

    // Flame of knowledge.
    QPainterPath flame;
    const qreal fy = h * 0.33;
    flame.moveTo(cx, fy - h * 0.12);
    flame.quadTo(cx + w * 0.14, fy, cx, fy + h * 0.07);
    flame.quadTo(cx - w * 0.14, fy, cx, fy - h * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accentLight);
    p.drawPath(flame);
}

// Second logo: a round medallion with an eight-pointed star over a ribbon.
void drawStarLogo(const Palette &pal, QPainter &p, const QSizeF &size)
{
    const qreal w = size.width(), h = size.height();
    const QPointF c(w / 2, h / 2 - 0.5);
    const qreal r = h / 2 - 2.5;

    // Ribbon behind the medallion, its notched ends showing on both sides.
    const qreal top = c.y() + r * 0.2, bottom = c.y() + r * 0.62, mid = (top + bottom) / 2;
    QPainterPath ribbon;
    ribbon.moveTo(0.5, top);
    ribbon.lineTo(w - 0.5, top);
    ribbon.lineTo(w - 5.0, mid);
    ribbon.lineTo(w - 0.5, bottom);
    ribbon.lineTo(0.5, bottom);
    ribbon.lineTo(5.0, mid);
    ribbon.closeSubpath();
    QLinearGradient rg(0, top, 0, bottom);
    rg.setColorAt(0, pal.accentLight);
    rg.setColorAt(1, pal.accent.darker(120));
    p.setBrush(rg);
    p.setPen(QPen(pal.accent.darker(150), 0.8));
    p.drawPath(ribbon);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(c + QPointF(0, 1), r, r);
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.35), r * 1.5);
    g.setColorAt(0, pal.main.lighter(125));
    g.setColorAt(1, pal.deep);
    p.setBrush(g);
    p.setPen(QPen(pal.accent, 2.0));
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accentLight);
    for (int i = 0; i < 16; ++i) {
        const qreal a = 2 * M_PI * i / 16;
        p.drawEllipse(c + QPointF(qCos(a), qSin(a)) * (r - 5), 1.1, 1.1);
    }
    p.setBrush(pal.accent);
    p.drawPath(starPath(c, r * 0.62, r * 0.42));
    p.setBrush(pal.deep);
    p.drawEllipse(c, r * 0.24, r * 0.24);
    p.setBrush(pal.paper);
    p.drawEllipse(c, r * 0.1, r * 0.1);
}

QImage drawIcon(const Palette &pal, const CatalogEntry &e, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Png);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(size);
    if (e.name == QLatin1String("Arm1")) {
        drawShieldLogo(pal, p, s);
    } else if (e.name == QLatin1String("Arm2")) {
        drawStarLogo(pal, p, s);
    } else if (e.name == QLatin1String("Exit")) {
        drawCross(pal, p, drawBadge(pal, p, s, pal.alert));
    } else {
        const QRectF c = drawBadge(pal, p, s, pal.main);
        if (e.name == QLatin1String("Software"))
            drawInfo(pal, p, c);
        else if (e.name == QLatin1String("Font"))
            drawLetterA(pal, p, c);
        else if (e.name == QLatin1String("Minimize"))
            drawMinus(pal, p, c);
        else
            drawMagnifier(pal, p, c); // "Search", "TreeSearch"
    }
    return img;
}

// ---------------------------------------------------------- backgrounds

// A soft raised card: shadow, fill, fine gold edge.
void drawCard(const Palette &pal, QPainter &p, const QRectF &r, qreal radius, const QColor &fill, int alpha = 255)
{
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0x40, 0x38, 0x28, 10 + 6 * (3 - i)));
        p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    QColor f = fill;
    f.setAlpha(alpha);
    p.setBrush(f);
    p.setPen(QPen(QColor(pal.accent.red(), pal.accent.green(), pal.accent.blue(), 120), 1.0));
    p.drawRoundedRect(r, radius, radius);
}

// Faint lattice of eight-pointed stars over a band.
void drawStarLattice(QPainter &p, const QRectF &band, qreal step, const QColor &colour)
{
    p.save();
    p.setClipRect(band);
    p.setPen(QPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    int row = 0;
    for (qreal y = band.top(); y < band.bottom() + step; y += step * 0.5, ++row) {
        const qreal shift = (row % 2) ? step * 0.5 : 0;
        for (qreal x = band.left() - step + shift; x < band.right() + step; x += step)
            p.drawPath(starPath(QPointF(x, y), step * 0.22, step * 0.14));
    }
    p.restore();
}

// Faint circles in the lower corners and a header band ending in a
// gentle wave with a gold edge.
void paintWaveHeader(const Palette &pal, QPainter &p, qreal w, qreal h, qreal sx, qreal sy)
{
    // Large faint circles in the lower corners.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(pal.mainLight.red(), pal.mainLight.green(), pal.mainLight.blue(), 28));
    p.drawEllipse(QPointF(-40 * sx, h + 30 * sy), 260 * sx, 260 * sy);
    p.drawEllipse(QPointF(w + 60 * sx, h - 40 * sy), 200 * sx, 200 * sy);

    // Header band with a gentle wave.
    const qreal hb = 185 * sy;
    QPainterPath header;
    header.moveTo(0, 0);
    header.lineTo(w, 0);
    header.lineTo(w, hb - 18 * sy);
    header.cubicTo(w * 0.7, hb + 14 * sy, w * 0.3, hb - 34 * sy, 0, hb);
    header.closeSubpath();
    QLinearGradient hg(0, 0, 0, hb);
    hg.setColorAt(0, pal.deep);
    hg.setColorAt(1, pal.main);
    p.setBrush(hg);
    p.drawPath(header);
    p.save();
    p.setClipPath(header);
    drawStarLattice(p, QRectF(0, 0, w, hb), 46 * sx, QColor(255, 255, 255, 22));
    p.restore();
    QPainterPath edge;
    edge.moveTo(w, hb - 18 * sy);
    edge.cubicTo(w * 0.7, hb + 14 * sy, w * 0.3, hb - 34 * sy, 0, hb);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal.accent, 2.0 * sy));
    p.drawPath(edge.translated(0, 3 * sy));
}

// Faint rosettes in the lower corners, a header band whose foot hangs in a
// row of pointed scallops like a tent's valance, and a tiled strip of stars
// along the foot of the window.
void paintArcadeHeader(const Palette &pal, QPainter &p, qreal w, qreal h, qreal sx, qreal sy)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(pal.mainLight.red(), pal.mainLight.green(), pal.mainLight.blue(), 34));
    p.drawPath(starPath(QPointF(-20 * sx, h + 10 * sy), 300 * sx, 215 * sx));
    p.drawPath(starPath(QPointF(w + 40 * sx, h - 60 * sy), 190 * sx, 135 * sx));

    const qreal top = 148 * sy, drop = 30 * sy;
    const int arches = 14;
    const qreal aw = w / arches;
    QPainterPath foot; // the scalloped lower edge, right to left
    foot.moveTo(w, top);
    for (int i = 0; i < arches; ++i) {
        const qreal x0 = w - i * aw, x1 = x0 - aw, mid = (x0 + x1) / 2;
        foot.cubicTo(x0, top + drop * 0.9, mid + aw * 0.18, top + drop * 0.7, mid, top + drop);
        foot.cubicTo(mid - aw * 0.18, top + drop * 0.7, x1, top + drop * 0.9, x1, top);
    }
    QPainterPath header;
    header.moveTo(0, top);
    header.lineTo(0, 0);
    header.lineTo(w, 0);
    header.lineTo(w, top);
    header.connectPath(foot);
    header.closeSubpath();
    QLinearGradient hg(0, 0, 0, top + drop);
    hg.setColorAt(0, pal.deep);
    hg.setColorAt(1, pal.main);
    p.setBrush(hg);
    p.drawPath(header);
    p.save();
    p.setClipPath(header);
    drawStarLattice(p, QRectF(0, 0, w, top + drop), 40 * sx, QColor(255, 255, 255, 26));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal.accent, 2.0 * sy));
    p.drawPath(foot.translated(0, 3 * sy));

    const qreal strip = 22 * sy;
    const QRectF band(0, h - strip, w, strip);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.deep);
    p.drawRect(band);
    p.setPen(QPen(pal.accent, 1.5 * sy));
    p.drawLine(QPointF(0, band.top() + 0.5), QPointF(w, band.top() + 0.5));
    p.setPen(Qt::NoPen);
    int n = 0;
    for (qreal x = strip / 2; x < w; x += strip * 1.3, ++n) {
        p.setBrush(n % 2 ? pal.mainLight : pal.accentLight);
        p.drawPath(starPath(QPointF(x, band.center().y() + 0.7 * sy), strip * 0.36, strip * 0.2));
    }
}

QImage drawMainBack(const Palette &pal, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Jpeg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const qreal sx = w / 950.0, sy = h / 742.0;

    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0, pal.ground);
    base.setColorAt(1, pal.groundDeep);
    p.fillRect(img.rect(), base);

    if (pal.backdrop == Backdrop::Wave)
        paintWaveHeader(pal, p, w, h, sx, sy);
    else
        paintArcadeHeader(pal, p, w, h, sx, sy);

    drawCaption(p, QRectF(270 * sx, 70 * sy, 400 * sx, 62 * sy), kTitle,
                persianFont(int(38 * sy), true), pal.paper, Qt::AlignCenter, true);
    drawCaption(p, QRectF(270 * sx, 128 * sy, 400 * sx, 30 * sy),
                QStringLiteral("پرسش‌ها و پاسخ‌های علمی، فرهنگی و زبانی"),
                persianFont(int(18 * sy), false), pal.accentLight);

    // Resting places for the controls.
    drawCard(pal, p, QRectF(316 * sx, 198 * sy, 190 * sx, 86 * sy), 40 * sy, pal.paper, 150);
    drawCard(pal, p, QRectF(592 * sx, 236 * sy, 233 * sx, 450 * sy), 14 * sy, pal.paper);
    drawCard(pal, p, QRectF(133 * sx, 303 * sy, 465 * sx, 410 * sy), 14 * sy, pal.paper);
    drawCard(pal, p, QRectF(80 * sx, 620 * sy, 43 * sx, 80 * sy), 20 * sx, pal.paper, 170);
    p.setPen(QPen(QColor(pal.accent.red(), pal.accent.green(), pal.accent.blue(), 140), 1.0));
    p.drawLine(QPointF(602 * sx, 296 * sy), QPointF(815 * sx, 296 * sy));
    return img;
}

QImage drawNullPage(const Palette &pal, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Jpeg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, pal.paper);
    bg.setColorAt(1, pal.ground);
    p.fillRect(img.rect(), bg);
    drawStarLattice(p, QRectF(0, 0, w, h), 52, QColor(pal.accent.red(), pal.accent.green(), pal.accent.blue(), 26));

    // An open book with a question mark: nothing filed here yet.
    const QPointF c(w / 2, h * 0.38);
    const qreal bw = qMin(w, h) * 0.26;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(pal.mainLight.red(), pal.mainLight.green(), pal.mainLight.blue(), 60));
    p.drawEllipse(c, bw * 1.35, bw * 1.1);
    for (int side : {-1, 1}) {
        QPainterPath page;
        page.moveTo(c.x(), c.y() - bw * 0.35);
        page.quadTo(c.x() + side * bw * 0.5, c.y() - bw * 0.6, c.x() + side * bw, c.y() - bw * 0.4);
        page.lineTo(c.x() + side * bw, c.y() + bw * 0.45);
        page.quadTo(c.x() + side * bw * 0.5, c.y() + bw * 0.25, c.x(), c.y() + bw * 0.5);
        page.closeSubpath();
        p.setBrush(pal.paper);
        p.setPen(QPen(pal.main, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(page);
        p.setPen(QPen(pal.mainLight, 1.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const qreal y = c.y() - bw * 0.18 + i * bw * 0.2;
            p.drawLine(QPointF(c.x() + side * bw * 0.18, y), QPointF(c.x() + side * bw * 0.8, y - bw * 0.05));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawEllipse(QPointF(c.x(), c.y() - bw * 0.95), bw * 0.28, bw * 0.28);
    p.setPen(QPen(pal.paper, bw * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF q(c.x(), c.y() - bw * 0.98);
    p.drawArc(QRectF(q.x() - bw * 0.1, q.y() - bw * 0.14, bw * 0.2, bw * 0.18), 200 * 16, -250 * 16);
    p.drawLine(QPointF(q.x(), q.y() + bw * 0.05), QPointF(q.x(), q.y() + bw * 0.1));
    p.drawPoint(QPointF(q.x(), q.y() + bw * 0.19));

    drawCaption(p, QRectF(20, h * 0.66, w - 40, h * 0.12),
                QStringLiteral("در این موضوع هنوز پرسشی ثبت نشده است"),
                persianFont(int(h * 0.065), true), pal.deep);
    drawCaption(p, QRectF(20, h * 0.78, w - 40, h * 0.1),
                QStringLiteral("موضوع دیگری را از درخت موضوعی برگزینید"),
                persianFont(int(h * 0.048), false), pal.text);
    return img;
}

// The login picture; the enter picture is cut from the same drawing so
// that the two meet without a seam.
void paintLogin(const Palette &pal, QPainter &p, const QSizeF &size)
{
    const qreal w = size.width(), h = size.height();
    QRadialGradient bg(QPointF(w / 2, h * 0.35), qMax(w, h) * 0.75);
    bg.setColorAt(0, pal.main);
    bg.setColorAt(1, pal.deep);
    p.fillRect(QRectF(0, 0, w, h), bg);
    drawStarLattice(p, QRectF(0, 0, w, h), 60, QColor(255, 255, 255, 14));
    // Fade every edge into the window colour so the picture has no seam.
    const qreal fade = 48;
    const QColor clear(pal.deep.red(), pal.deep.green(), pal.deep.blue(), 0);
    const QLineF edges[] = {{0, 0, 0, fade}, {0, h, 0, h - fade}, {0, 0, fade, 0}, {w, 0, w - fade, 0}};
    for (const QLineF &e : edges) {
        QLinearGradient g(e.p1(), e.p2());
        g.setColorAt(0, pal.deep);
        g.setColorAt(1, clear);
        p.fillRect(QRectF(0, 0, w, h), g);
    }

    const QPointF c(w / 2, h * 0.27);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawEllipse(c, 86, 86);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(c + QPointF(0, 3), 62, 62);
    QRadialGradient medal(c - QPointF(18, 22), 90);
    medal.setColorAt(0, pal.accentLight);
    medal.setColorAt(1, pal.accent.darker(120));
    p.setBrush(medal);
    p.drawEllipse(c, 62, 62);
    p.setBrush(pal.deep);
    p.drawPath(starPath(c, 48, 33));
    p.setBrush(pal.accentLight);
    p.drawPath(starPath(c, 30, 21));
    p.setBrush(pal.deep);
    p.drawEllipse(c, 11, 11);

    drawCaption(p, QRectF(40, h * 0.43, w - 80, 70), kTitle, persianFont(44, true), pal.paper,
                Qt::AlignCenter, true);
    drawCaption(p, QRectF(40, h * 0.55, w - 80, 34),
                QStringLiteral("پرسش‌ها و پاسخ‌های علمی، فرهنگی و زبانی"), persianFont(20, false),
                pal.accentLight);
    p.setPen(QPen(QColor(pal.accent.red(), pal.accent.green(), pal.accent.blue(), 170), 1.2));
    p.drawLine(QPointF(w * 0.3, h * 0.66), QPointF(w * 0.7, h * 0.66));
    drawCaption(p, QRectF(40, h * 0.68, w - 80, 40), QStringLiteral("برای ورود روی دکمه زیر بزنید"),
                persianFont(17, false), pal.paper);
}

void paintEnterButton(const Palette &pal, QPainter &p, const QRectF &r)
{
    const qreal d = qMin(r.width(), r.height()) - 2;
    const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(circle.translated(0, 1));
    QRadialGradient g(circle.center() - QPointF(d * 0.2, d * 0.25), d);
    g.setColorAt(0, pal.accentLight);
    g.setColorAt(1, pal.accent.darker(125));
    p.setBrush(g);
    p.drawEllipse(circle);
    // An arrow pointing left: forward in a right-to-left window.
    const QPointF m = circle.center();
    const qreal s = d * 0.22;
    p.setPen(QPen(pal.deep, d * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(m + QPointF(s * 1.1, 0), m - QPointF(s * 1.0, 0));
    p.drawLine(m - QPointF(s * 1.0, 0), m + QPointF(-s * 0.1, -s * 0.9));
    p.drawLine(m - QPointF(s * 1.0, 0), m + QPointF(-s * 0.1, s * 0.9));
}

QImage drawLogin(const Palette &pal, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Jpeg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paintLogin(pal, p, QSizeF(size));
    return img;
}

QImage drawLoginButton(const Palette &pal, const CatalogEntry &e, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Jpeg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.translate(-e.left, -e.top);
    paintLogin(pal, p, QSizeF(600, 520));
    p.restore();
    paintEnterButton(pal, p, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

// The about picture: a rounded card on plain white. The window takes its
// outline from the colour of the bottom-left pixel, so that corner stays white.
QImage drawAbout(const Palette &pal, const QSize &size)
{
    QImage img = newImage(pal, size, PicFormat::Jpeg);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QRectF card(0, 0, w, h);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, pal.deep);
    g.setColorAt(1, pal.main);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(card, 18, 18);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(card, 18, 18);
    p.setClipPath(clip);
    drawStarLattice(p, card, 48, QColor(255, 255, 255, 18));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal.accent, 1.5));
    p.drawRoundedRect(card.adjusted(5, 5, -5, -5), 14, 14);

    // Emblem on the right, where a right-to-left reader starts.
    const QPointF c(w - h * 0.5, h * 0.5);
    const qreal r = h * 0.3;
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawEllipse(c, r, r);
    p.setBrush(pal.deep);
    p.drawPath(starPath(c, r * 0.78, r * 0.54));
    p.setBrush(pal.accentLight);
    p.drawPath(starPath(c, r * 0.48, r * 0.33));

    const qreal textRight = w - h;
    drawCaption(p, QRectF(60, h * 0.14, textRight - 60, h * 0.3), kTitle, persianFont(int(h * 0.19), true),
                pal.paper, Qt::AlignRight | Qt::AlignVCenter, true);
    drawCaption(p, QRectF(60, h * 0.44, textRight - 60, h * 0.2),
                QStringLiteral("خواندن، جستجو و نگهداری پرسش‌ها و پاسخ‌ها در درختی از موضوعات"),
                persianFont(int(h * 0.09), false), pal.accentLight, Qt::AlignRight | Qt::AlignVCenter);
    drawCaption(p, QRectF(60, h * 0.66, textRight - 60, h * 0.18),
                QStringLiteral("نسخه ۰٫۱ — ساخته‌شده با Qt و SQLite"), persianFont(int(h * 0.075), false),
                pal.paper, Qt::AlignRight | Qt::AlignVCenter);
    return img;
}

QSize defaultSize(const QString &name)
{
    if (name == QLatin1String("MainBack"))
        return {950, 742};
    if (name == QLatin1String("NullPage"))
        return {440, 360};
    if (name == QLatin1String("Login"))
        return {600, 520};
    if (name == QLatin1String("LoginBtn"))
        return {31, 33};
    if (name == QLatin1String("About"))
        return {870, 210};
    return {46, 47};
}

CatalogEntry area(const QString &name, int left, int top, int width, int height, PicFormat format)
{
    CatalogEntry e;
    e.name = name;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    e.format = format;
    return e;
}

CatalogEntry icon(const QString &name, const QString &hint, int left, int top, int width, int height)
{
    CatalogEntry e = area(name, left, top, width, height, PicFormat::Png);
    e.hint = hint;
    return e;
}

} // namespace

QStringList lookNames()
{
    return {QStringLiteral("classic"), QStringLiteral("lapis")};
}

QString defaultLookName()
{
    return QStringLiteral("classic");
}

QVector<CatalogEntry> catalogEntries(const QString &lookIn)
{
    const QString look = lookIn.isEmpty() ? defaultLookName() : lookIn;
    if (!lookNames().contains(look))
        throw std::invalid_argument("unknown look: " + look.toStdString());
    const Palette &pal = paletteOf(look);
    QVector<CatalogEntry> list;
    list.reserve(15);
    // Picture buttons at their places in the main window's 950 x 742 panel;
    // "TreeSearch" sits in the 196 x 56 subject search bar.
    list << icon(QStringLiteral("Arm1"), QStringLiteral("Tavarin"), 220, 70, 43, 63)
         << icon(QStringLiteral("Arm2"), QStringLiteral("Morvesta"), 680, 72, 69, 62)
         << icon(QStringLiteral("Search"), QStringLiteral("جستجو"), 328, 228, 46, 47)
         << icon(QStringLiteral("Software"), QStringLiteral("درباره نرم افزار"), 388, 220, 46, 47)
         << icon(QStringLiteral("Font"), QStringLiteral("فونت"), 447, 207, 46, 47)
         << icon(QStringLiteral("Exit"), QStringLiteral("خروج"), 88, 663, 27, 27)
         << icon(QStringLiteral("Minimize"), QStringLiteral("کوچک نمایی"), 88, 629, 27, 27)
         << icon(QStringLiteral("TreeSearch"), QStringLiteral("جستجو در موضوعات"), 4, 4, 24, 24);

    CatalogEntry mainBack = area(QStringLiteral("MainBack"), 0, 0, 950, 742, PicFormat::Jpeg);
    mainBack.color1 = colourText(pal.ground);
    list << mainBack;
    list << area(QStringLiteral("NullPage"), 0, 0, 440, 360, PicFormat::Jpeg);
    CatalogEntry login = area(QStringLiteral("Login"), 0, 0, 600, 520, PicFormat::Jpeg);
    login.color1 = colourText(pal.deep);
    list << login;
    list << area(QStringLiteral("LoginBtn"), 284, 414, 31, 33, PicFormat::Jpeg);
    // Window size 870 x 210; Left and Top place the close button.
    list << area(QStringLiteral("About"), 8, 8, 870, 210, PicFormat::Jpeg);

    CatalogEntry tree = area(QStringLiteral("Tree"), 602, 300, 213, 376, PicFormat::None);
    tree.visible = true;
    tree.visible2 = false;
    tree.color1 = colourText(pal.treeBack);    // tree background
    tree.color2 = colourText(pal.keywordBack); // keyword list
    list << tree;
    CatalogEntry qlist = area(QStringLiteral("List"), 143, 313, 445, 390, PicFormat::None);
    qlist.color1 = colourText(pal.listOddRows);  // odd rows
    qlist.color2 = colourText(pal.listSelected); // selected row
    list << qlist;
    for (CatalogEntry &e : list)
        e.look = look;
    return list;
}

QByteArray drawCatalogPicture(const CatalogEntry &entry)
{
    if (entry.format == PicFormat::None)
        return {};
    QSize size(entry.width, entry.height);
    if (size.width() <= 0 || size.height() <= 0)
        size = defaultSize(entry.name);

    const Palette &pal = paletteOf(entry.look);
    QImage img;
    if (entry.format == PicFormat::Png)
        img = drawIcon(pal, entry, size);
    else if (entry.name == QLatin1String("MainBack"))
        img = drawMainBack(pal, size);
    else if (entry.name == QLatin1String("NullPage"))
        img = drawNullPage(pal, size);
    else if (entry.name == QLatin1String("Login"))
        img = drawLogin(pal, size);
    else if (entry.name == QLatin1String("LoginBtn"))
        img = drawLoginButton(pal, entry, size);
    else if (entry.name == QLatin1String("About"))
        img = drawAbout(pal, size);
    else
        img = drawNullPage(pal, size);
    return encode(img, entry.format);
}

QImage drawApplicationIcon(int size)
{
    QImage img = newImage(kClassic, QSize(size, size), PicFormat::Png);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shield is taller than wide; it stands centred in the square.
    constexpr qreal kUnits = 48.0, kShieldWidth = 40.0;
    p.scale(size / kUnits, size / kUnits);
    p.translate((kUnits - kShieldWidth) / 2, 0);
    drawShieldLogo(kClassic, p, QSizeF(kShieldWidth, kUnits));
    return img;
}

} // namespace qakb::seed
