// Start-up: the data module, the entry window, then the working windows and
// the main window's modal run, which is the program's main loop.
#include "Database.h"
#include "Startup.h"
#include "Text.h"
#include "login/uEnter.h"
#include "main/uMain.h"
#include "uDM.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qakb"));
    qakb::ui::setupApplicationLook(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption dataDir(QStringLiteral("data-dir"),
                               QStringLiteral("Folder holding Database/ and Files/ (default: the program's folder)."),
                               QStringLiteral("DIR"));
    parser.addOption(dataDir);
    parser.process(app);
    const QString folder = parser.isSet(dataDir) ? QDir(parser.value(dataDir)).absolutePath() : qakb::programFolder();

    DM = new TDM(folder);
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
        qakb::ui::destroyWorkingWindows();
    }
    delete DM;
    DM = nullptr;
    return 0;
}
