// Start-up: the data module, the entry window, then the working windows and
// the main window's modal run, which is the program's main loop.
#include "ui/Application.h"
#include "ui/admin/uHistory.h"
#include "ui/BackupWork.h"
#include "ui/StartFolder.h"
#include "data/Database.h"
#include "ui/Startup.h"
#include "core/Text.h"
#include "ui/login/uEnter.h"
#include "ui/main/uMain.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"
#include "pg/ServerOpen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    qakb::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qakb"));
    QApplication::setDesktopFileName(qakb::ui::applicationId());
    qakb::ui::setupApplicationLook(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption dataDir(QStringLiteral("data-dir"),
                               QStringLiteral("Folder holding Database/ and Files/ (default: the program's folder, "
                                              "or the user's data folder when installed)."),
                               QStringLiteral("DIR"));
    parser.addOption(dataDir);
    QCommandLineOption server(QStringLiteral("server"),
                              QStringLiteral("The knowledge base on a PostgreSQL server, as postgresql://HOST:PORT/DBNAME "
                                             "(the password comes from ~/.pgpass, never from the address)."),
                              QStringLiteral("URL"));
    parser.addOption(server);
    parser.process(app);
    const qakb::ui::StartFolder folder = qakb::ui::chooseStartFolder(
        parser.value(dataDir), qakb::programFolder(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!qakb::ui::checkServerNamed(parser.value(server), folder.path, nullptr))
        return 1;
    qakb::pg::useServers();
    TDM::setServerUrl(parser.value(server));
    if (!qakb::ui::prepareStartFolder(folder, nullptr))
        return 1;

    DM = new TDM(folder.path);
    fEnter = new TfEnter(DM);
    if (!fEnter->databaseReady()) {
        // The creation step has said why; nothing else is offered.
        delete fEnter;
        fEnter = nullptr;
        delete DM;
        DM = nullptr;
        return 1;
    }
    const int result = fEnter->exec();
    delete fEnter;
    fEnter = nullptr;
    if (result == QDialog::Accepted) {
        qakb::ui::createWorkingWindows();
        fMain->showMaximized();
        fMain->exec();
        // A restore waits for the program's connection to close; a day's
        // first session of an administrator leaves a backup behind.
        if (DM->AdminUser && !DM->usesServer() && !qakb::ui::restorePending()) {
            qakb::ui::pruneHistoryOnExit(*DM);
            qakb::ui::backupOnExit(nullptr, folder.path);
        }
        qakb::ui::destroyWorkingWindows();
    }
    delete DM;
    DM = nullptr;
    if (qakb::ui::restorePending())
        qakb::ui::completePendingRestore(nullptr, folder.path);
    return 0;
}
