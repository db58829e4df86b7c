#include "WidgetHelpers.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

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

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace qakb::ui
