#include "Startup.h"
#include "UiFixture.h"
#include "main/uMain.h"
#include "main/uView.h"
#include "widgets/Dialogs.h"

#include <QtTest>

using namespace qakb::ui;

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workingWindowsAreCreatedOnce()
    {
        UiFixture fx;
        createWorkingWindows();
        QVERIFY(fMain && fView);
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QVERIFY(DM->tbMain->isOpen() && DM->tbSubject->isOpen() && DM->tbSubSearch->isOpen() && DM->SubHTable->isOpen());
        destroyWorkingWindows();
        QVERIFY(!fMain && !fView);
    }

    void anErrorInACreationStepIsShownAndStartUpGoesOn()
    {
        UiFixture fx;
        fx.exec("DROP TABLE Main");
        createWorkingWindows();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains("Main"));
        QVERIFY(fMain);
        QVERIFY(fView); // the next window was still created
        QVERIFY(!DM->tbSubject->isOpen()); // the rest of the failed step was skipped
        destroyWorkingWindows();
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
