#include "ui/widgets/WorkProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace qakb::ui {

WorkProgress::WorkProgress(QWidget *window, const QString &title, const QString &label, int delayMs, int intervalMs)
    : m_window(window), m_title(title), m_label(label), m_delay(delayMs), m_interval(intervalMs)
{
    m_started.start();
    m_lastUpdate.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WorkProgress::~WorkProgress()
{
    QApplication::restoreOverrideCursor();
    delete m_box;
}

void WorkProgress::showBox()
{
    m_box = new QProgressDialog(m_window);
    m_box->setObjectName(QStringLiteral("WorkProgress"));
    m_box->setWindowTitle(m_title);
    m_box->setLabelText(m_label);
    m_box->setCancelButtonText(QStringLiteral("انصراف"));
    m_box->setLayoutDirection(Qt::RightToLeft);
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setAutoClose(false);
    m_box->setAutoReset(false);
    m_box->setMinimumDuration(0);
    m_box->setRange(0, 1000);
    QObject::connect(m_box, &QProgressDialog::canceled, m_box, [this] {
        m_cancelled = true;
        m_box->hide();
    });
    // The box is ours while the work runs; the normal pointer shows over it.
    QApplication::changeOverrideCursor(Qt::ArrowCursor);
    m_box->show();
}

bool WorkProgress::step(qint64 done, qint64 total)
{
    if (m_cancelled)
        return false;
    const bool first = !m_box && m_started.elapsed() >= m_delay;
    if (!first && m_lastUpdate.elapsed() < m_interval)
        return true;
    m_lastUpdate.restart();
    if (first)
        showBox();
    if (m_box) {
        if (total > 0)
            m_box->setValue(int(qBound(qint64(0), done * 1000 / total, qint64(1000))));
        else
            m_box->setRange(0, 0); // work that cannot say how far it is
        QApplication::processEvents();
    } else {
        // Before the box: repaint, but take no input.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !m_cancelled;
}

} // namespace qakb::ui
