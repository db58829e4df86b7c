// qakb-cli-draw: the commands of qakb-cli that draw or decode pictures (see
// DrawCommands.h), started by qakb-cli-core with the user's command line. It
// runs the other commands too, the same way qakb-cli-core does.
#include "cli/Commands.h"
#include "data/Database.h"
#include "cli/DrawCommands.h"
#include "pg/ServerOpen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    qakb::pg::useServers();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // Only the commands that draw or decode pictures start a GUI application
    // (and with it a platform and fonts).
    std::unique_ptr<QCoreApplication> app;
    if (qakb::cli::needsPictures(raw)) {
        // The tool never shows a window; pictures and fonts still need a platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return qakb::cli::run(args, qakb::cli::drawingCommands());
}
