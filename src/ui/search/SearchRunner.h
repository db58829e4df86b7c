#pragma once
// Runs a search filter over the hit cursor of the search window, tbQASearch.
//
// The rows are selected by the parallel search engine on a worker thread
// while the window keeps painting: the mouse shows the busy cursor at once
// and, when the search takes longer than a moment, a small modal progress
// box with a Cancel button appears. The cursor then gets the filter together
// with the rows it selects.
#include <QString>
#include <QVector>

class QWidget;
class TDM;

namespace qakb::ui {

// Makes filterText the filter of dm->tbQASearch (opening it when it is closed)
// and returns the rowids of its new view, in view order. `window` parents the
// progress box. When the user cancels, *cancelled is set, nothing is returned
// and the cursor keeps its previous filter and rows. A malformed filter throws
// FilterError, a database error DataError; the cursor is then left as it was.
QVector<qint64> runSearch(TDM *dm, const QString &filterText, QWidget *window, bool *cancelled = nullptr);

// How long a search runs before the progress box appears.
constexpr int kSearchProgressDelayMs = 300;

} // namespace qakb::ui
