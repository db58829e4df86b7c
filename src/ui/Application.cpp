#include "ui/Application.h"

#include "data/DataError.h"
#include "ui/widgets/Dialogs.h"

#include <QTimer>

namespace qakb::ui {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DataError &e) {
        if (!m_reportPending) {
            m_reportPending = true;
            QTimer::singleShot(0, this, [this, text = dataErrorText(e)] {
                Dialogs::error(activeWindow(), text);
                m_reportPending = false;
            });
        }
        return false;
    }
}

} // namespace qakb::ui
