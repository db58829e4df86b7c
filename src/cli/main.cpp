// qakb-cli: the knowledge base's core and data from a terminal. Every command
// prints JSON on standard output; errors go to standard error with a non-zero
// exit status.
#include "Commands.h"
#include "Database.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // Only the commands that draw or decode pictures start a GUI application
    // (and with it a platform and fonts); it costs far more than the work of
    // a command that just reads.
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
    return qakb::cli::run(args);
}
