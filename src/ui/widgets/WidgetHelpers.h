#pragma once
// Small pieces the windows share.
class QWidget;

namespace qakb::ui {

// An empty page widget named as its objectName, for a page control.
QWidget *namedPage(const char *name);

// Gives a tree control the full right-to-left layout: reading order,
// alignment and mirrored branches.
void setTreeRightToLeft(QWidget *tree);

// Keeps a view's selection highlighted when its window is not active.
void matchInactiveHighlight(QWidget *w);

} // namespace qakb::ui
