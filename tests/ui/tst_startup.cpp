#include "ui/Startup.h"
#include "UiFixture.h"
#include "ui/main/uMain.h"
#include "ui/admin/MoveUnit.h"
#include "ui/admin/uQAEdit.h"
#include "ui/main/uView.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureButton.h"

#include <QtTest>

using namespace qakb::ui;

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workingWindowsAreCreatedOnce()
    {
        UiFixture fx;
        DM = fx.dmp(); // start-up makes its windows on the program's data module
        createWorkingWindows();
        QVERIFY(fMain && fSearch && MoveForm && fView && fQAEdit);
        QVERIFY(Dialogs::shownTexts().isEmpty());
        // The editor ran its creation step: its pages have no tabs.
        QVERIFY(!fQAEdit->RzPageControl1->isTabVisible(fQAEdit->TabEdit));
        QVERIFY(!fQAEdit->RzPageControl1->isTabVisible(fQAEdit->TabQView));
        // The main window's search command opens the search window on its list page.
        QVERIFY(fMain->AdvGlowButton2->isEnabled());
        QVERIFY(fx.dm().tbMain->isOpen() && fx.dm().tbSubject->isOpen() && fx.dm().tbSubSearch->isOpen() && fx.dm().SubHTable->isOpen());
        destroyWorkingWindows();
        DM = nullptr;
        QVERIFY(!fMain && !fSearch && !MoveForm && !fView && !fQAEdit);
    }

    void anErrorInACreationStepIsShownAndStartUpGoesOn()
    {
        UiFixture fx;
        fx.exec("DROP TABLE Main");
        DM = fx.dmp();
        createWorkingWindows();
        QVERIFY(Dialogs::shownTexts().size() >= 1);
        QVERIFY(Dialogs::shownTexts().first().contains("Main"));
        QVERIFY(fMain);
        QVERIFY(fSearch && MoveForm && fView); // the next windows were still created
        QVERIFY(!fx.dm().tbSubject->isOpen()); // the rest of the failed step was skipped
        destroyWorkingWindows();
        DM = nullptr;
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
