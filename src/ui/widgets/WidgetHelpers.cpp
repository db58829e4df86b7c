#include "WidgetHelpers.h"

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

} // namespace qakb::ui
