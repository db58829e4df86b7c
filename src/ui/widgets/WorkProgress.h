#pragma once
// Progress of long work that runs on the window's thread in pieces (reading a
// large file, saving thousands of rows). The work calls step() between
// pieces. Until the delay has passed the window only repaints; after it a
// modal progress box with a cancel button appears. step() returns false once
// the user has cancelled, and the work stops at that point.
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace qakb::ui {

class WorkProgress
{
public:
    // delayMs: how long the work runs before the box appears; intervalMs: how
    // often, at most, the box is updated and events are handled.
    WorkProgress(QWidget *window, const QString &title, const QString &label, int delayMs = 300,
                 int intervalMs = 50);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // A total of 0 shows the box busy, without a share done.
    bool step(qint64 done, qint64 total);
    bool cancelled() const { return m_cancelled; }
    // The box while it is shown (objectName "WorkProgress").
    QProgressDialog *box() const { return m_box; }

private:
    void showBox();

    QWidget *m_window;
    QString m_title;
    QString m_label;
    int m_delay;
    int m_interval;
    QElapsedTimer m_started;
    QElapsedTimer m_lastUpdate;
    QPointer<QProgressDialog> m_box;
    bool m_cancelled = false;
};

} // namespace qakb::ui
