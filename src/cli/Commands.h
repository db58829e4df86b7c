#pragma once
#include <QStringList>
#include <QVector>

namespace qakb {
struct ServerAddress;
}

namespace qakb::cli {

// A command that the caller of run() adds: the word that names it and what
// runs it with the data folder and the arguments after the word, and what
// runs it when the knowledge base is on a server (--server, or the folder's
// Files/Server.ini); none: the command works on a data folder only.
struct Command
{
    QLatin1String name;
    int (*run)(const QString &folder, QStringList args);
    int (*runOnServer)(const ServerAddress &server, QStringList args) = nullptr;
};

// The commands that draw or decode pictures (init and generate draw the
// catalogue's pictures, look decodes one, pdf draws pages). They need Qt Gui
// and run in qakb-cli-draw (see DrawCommands.h); qakb-cli-core hands them over.
const QStringList &drawingCommandNames();

// True when the command line names a server (--server, or the data folder's
// Files/Server.ini): the program that links the server's backend runs it.
bool namesServer(QStringList args);

// True when the command line's command is one of drawingCommandNames().
bool needsPictures(const QStringList &args);

// Runs one command line (without the program name); returns the exit status.
// drawing holds the commands that draw, in the program that has them.
int run(QStringList args, const QVector<Command> &drawing = {});

} // namespace qakb::cli
