// The program's application object: a data error thrown from an event
// handler (a view that reads rows while it paints, with the server gone)
// is shown once in the error box instead of ending the program, and the
// program goes on handling events.
#include "data/DataError.h"
#include "ui/Application.h"
#include "ui/widgets/Dialogs.h"

#include <QWidget>
#include <QtTest>

using qakb::ui::Dialogs;

namespace {

// A widget whose every custom event fails as a read from a lost server does.
class FailingWidget : public QWidget
{
public:
    int handled = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw qakb::DataError(QStringLiteral("SELECT failed: the connection to the server was lost"),
                                  QStringLiteral("08006"));
        }
        return QWidget::event(e);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Dialogs::setTestMode(true);
        Dialogs::clearShownTexts();
    }

    void aLostServerInAnEventIsReportedOnceAndTheProgramGoesOn()
    {
        FailingWidget w;
        for (int i = 0; i < 3; ++i) {
            QEvent e(QEvent::User);
            QVERIFY(!QCoreApplication::sendEvent(&w, &e));
        }
        QCOMPARE(w.handled, 3);
        QVERIFY(Dialogs::shownTexts().isEmpty()); // not from inside the event
        QCoreApplication::processEvents();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY2(Dialogs::shownTexts().first().contains(QStringLiteral("ارتباط با سرور پایگاه داده")),
                 qPrintable(Dialogs::shownTexts().first()));
        // A later failure is reported again.
        QEvent again(QEvent::User);
        QCoreApplication::sendEvent(&w, &again);
        QCoreApplication::processEvents();
        QCOMPARE(Dialogs::shownTexts().size(), 2);
    }
};

int main(int argc, char **argv)
{
    qakb::ui::Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
