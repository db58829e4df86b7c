#pragma once
// The program's application object. A data error that escapes an event
// handler (a list reading its rows while it paints when the server has gone
// away, say) does not end the program: the event is dropped and the error
// box says what happened once the event is over, one box for a burst of
// such errors. Other exceptions are not caught here.
#include <QApplication>

namespace qakb::ui {

class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

private:
    bool m_reportPending = false;
};

} // namespace qakb::ui
