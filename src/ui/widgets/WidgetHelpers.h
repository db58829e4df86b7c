#pragma once
// Small pieces the windows share.
class QWidget;

namespace qakb::ui {

// An empty page widget named as its objectName, for a page control.
QWidget *namedPage(const char *name);

// Keeps a view's selection highlighted when its window is not active.
void matchInactiveHighlight(QWidget *w);

} // namespace qakb::ui
