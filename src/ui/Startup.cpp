#include "ui/Startup.h"

#include "data/uDM.h"

#include "ui/main/uMain.h"
#include "ui/admin/MoveUnit.h"
#include "ui/admin/uInsTree.h"
#include "ui/admin/uPassword.h"
#include "ui/admin/uInsertFile.h"
#include "ui/admin/uQAEdit.h"
#include "ui/appearance/uAbout.h"
#include "ui/appearance/uDesign.h"
#include "ui/appearance/uGraphic.h"
#include "ui/main/uView.h"
#include "ui/output/uFont.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/AppStyle.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QtTexts.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QToolTip>

namespace qakb::ui {

void setupApplicationLook(QApplication &app)
{
    app.setLayoutDirection(Qt::RightToLeft);
    // Qt's own texts (dialog buttons, file dialogs) in Persian.
    auto *translator = new QtPersianTexts(&app);
    if (translator->loadQtTranslation())
        QCoreApplication::installTranslator(translator);
    // The design's fonts are rarely installed; Persian fonts from Debian stand in.
    QFont::insertSubstitutions(QStringLiteral("B Koodak"), {QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")});
    QFont::insertSubstitutions(QStringLiteral("B Davat"), {QStringLiteral("Titr"), QStringLiteral("Nazli")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans"),
                                                          QStringLiteral("Nazli")});
    app.setStyle(new AppStyle);
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, QColor(0xEE, 0xEB, 0xDD));
    tip.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tip);
    QToolTip::setFont(QFont(QStringLiteral("Tahoma"), 8));
}

void createWorkingWindows()
{
    fMain = new TfMain(DM);
    guarded(fMain, [] { fMain->FormCreate(); });
    fPassword = new TfPassword(DM, fMain);
    fFont = new TfFont(DM, fMain);
    MoveForm = new TMoveForm(DM, fMain);
    fSearch = new TfSearch(DM, MoveForm, &fMain->styleSheet(), fMain);
    guarded(fMain, [] { fSearch->FormCreate(); });
    guarded(fMain, [] { MoveForm->FormCreate(); });
    fView = new TfView(fMain);
    fAbout = new TfAbout(DM, fMain);
    guarded(fMain, [] { fAbout->FormCreate(); });
    fQAEdit = new TfQAEdit(DM, &fMain->styleSheet(), fMain);
    guarded(fMain, [] { fQAEdit->FormCreate(); });
    // The editor's view page saves through the main window's save dialog.
    fQAEdit->attachSaveDialog(fMain->saveDialog());
    fInsTree = new TfInsTree(DM, fMain);
    fInsertFile = new TfInsertFile(DM, fMain);
    guarded(fMain, [] { fInsertFile->FormCreate(); });
    fGraphic = new TfGraphic(fMain);
    fDesign = new TfDesign(DM, fMain);
    guarded(fMain, [] { fDesign->FormCreate(); });
    TfMain::Windows windows;
    windows.search = fSearch;
    windows.view = fView;
    windows.picker = MoveForm;
    windows.inserter = fInsTree;
    windows.password = fPassword;
    windows.importer = fInsertFile;
    windows.editor = fQAEdit;
    windows.about = fAbout;
    windows.design = fDesign;
    windows.font = fFont;
    fMain->attachWindows(windows);
}

void destroyWorkingWindows()
{
    delete fInsTree;
    fInsTree = nullptr;
    delete fInsertFile;
    fInsertFile = nullptr;
    delete fQAEdit;
    fQAEdit = nullptr;
    delete fDesign;
    fDesign = nullptr;
    delete fGraphic;
    fGraphic = nullptr;
    delete fAbout;
    fAbout = nullptr;
    delete fView;
    fView = nullptr;
    delete MoveForm;
    MoveForm = nullptr;
    delete fSearch;
    fSearch = nullptr;
    delete fPassword;
    fPassword = nullptr;
    delete fFont;
    fFont = nullptr;
    delete fMain;
    fMain = nullptr;
}

} // namespace qakb::ui
