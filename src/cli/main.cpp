// qakb-cli-core: the knowledge base's core and data from a terminal, started
// by the qakb-cli front (front/FrontMain.cpp) with the user's command line.
// Every command prints JSON on standard output; errors go to standard error
// with a non-zero exit status.
//
// This program links Qt Core, SQLite and libsodium only: loading Qt Gui and
// what it brings (fonts, X11, OpenGL, D-Bus...) took half of the start of a
// command that just reads. The commands that draw are run by qakb-cli-draw
// (DrawMain.cpp), which gets the command line as it stands.
#include "cli/Commands.h"
#include "data/Database.h"
#include "cli/HandOver.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    QCoreApplication app(argc, argv);
    // A command on a server is run where libpq is loaded.
    if (qakb::cli::needsPictures(raw) || qakb::cli::namesServer(raw))
        return qakb::cli::handOverToDrawing(argc, argv);
    qakb::configureSqlite();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return qakb::cli::run(args);
}
