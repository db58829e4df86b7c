#pragma once
// Small pieces the windows share.
#include <QColor>
#include <QPixmap>

class QWidget;

namespace qakb::ui {

// An empty page widget named as its objectName, for a page control.
QWidget *namedPage(const char *name);

// Gives a tree control the full right-to-left layout: reading order,
// alignment and mirrored branches.
void setTreeRightToLeft(QWidget *tree);

// A 48 x 48 paper tile: the base colour with faint diagonal hatching in the
// line colour. The document views lie on it (warm off-white by default).
QPixmap paperTile(const QColor &base = QColor(0xFB, 0xF9, 0xF3), const QColor &line = QColor(0xF1, 0xEC, 0xE0));

// A magnifying glass, size x size, for a search button; the hover picture
// is a shade brighter.
QPixmap magnifierPicture(int size, bool hover = false);

// The busy mouse cursor for as long as it lives.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Keeps a view's selection highlighted when its window is not active.
void matchInactiveHighlight(QWidget *w);

// Black or white, whichever stands out more from the background (the larger
// contrast ratio of their relative luminances).
QColor readableTextColour(const QColor &background);

} // namespace qakb::ui
