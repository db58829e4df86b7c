#include "ui/widgets/WidgetHelpers.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace qakb::ui {

QWidget *namedPage(const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void matchInactiveHighlight(QWidget *w)
{
    QPalette pal = w->palette();
    if (pal.color(QPalette::Inactive, QPalette::Highlight) == pal.color(QPalette::Active, QPalette::Highlight)
        && pal.color(QPalette::Inactive, QPalette::HighlightedText)
            == pal.color(QPalette::Active, QPalette::HighlightedText))
        return;
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(pal);
}

void setTreeRightToLeft(QWidget *tree)
{
    // Qt gives all three with the right-to-left layout direction; children
    // set their own.
    tree->setLayoutDirection(Qt::RightToLeft);
}

QPixmap paperTile(const QColor &base, const QColor &line)
{
    QPixmap tile(48, 48);
    tile.fill(base);
    QPainter p(&tile);
    p.setPen(QPen(line, 1));
    for (int x = -48; x < 48; x += 12)
        p.drawLine(x, 48, x + 48, 0);
    return tile;
}

QPixmap magnifierPicture(int size, bool hover)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    const QColor ink = hover ? QColor(0x1E, 0x6A, 0x7A) : QColor(0x2E, 0x4E, 0x58);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(0xE4, 0xF0, 0xF4, hover ? 0xFF : 0xC0));
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    return pm;
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

namespace {

double relativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

QColor readableTextColour(const QColor &background)
{
    const double l = relativeLuminance(background);
    const double onBlack = (l + 0.05) / 0.05;
    const double onWhite = 1.05 / (l + 0.05);
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace qakb::ui
