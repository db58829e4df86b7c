// The main window's command that imports questions from text files.
#include "ui/main/uMain.h"

#include "ui/admin/uInsertFile.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"

#include <QLabel>

using namespace qakb;
using namespace qakb::ui;

void TfMain::RzToolbarButton17Click()
{
    TfInsertFile *importer = m_windows.importer;
    if (!importer)
        return;
    // Saved questions show in the list behind the window as they are saved.
    const QMetaObject::Connection saved =
        connect(importer, &TfInsertFile::questionsSaved, this, &TfMain::showSavedQuestions);
    importer->exec();
    disconnect(saved);
}

void TfMain::showSavedQuestions()
{
    guarded(this, [this] {
        Dataset *questions = m_dm->tbMain;
        if (!questions->isOpen())
            return;
        questions->refresh();
        if (showQuestionCount() > 0 && QlistPageCtrl->activePage() == TabNull)
            QlistPageCtrl->setActivePage(TabList);
    });
}
