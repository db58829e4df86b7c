// qakb-cli: the knowledge base's core and data from a terminal. Every command
// prints JSON on standard output; errors go to standard error with a non-zero
// exit status.
#include "Commands.h"
#include "Database.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    // The tool never shows a window; pictures and fonts still need a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    return qakb::cli::run(args);
}
