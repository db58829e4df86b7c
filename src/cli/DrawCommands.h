#pragma once
// The commands of qakb-cli-draw, the program beside qakb-cli-core that links Qt Gui:
// the ones named by drawingCommandNames().
//   init, generate   a new data folder, its catalogue pictures drawn
//   look NAME        an appearance entry and its decoded picture
//   look NAME --set  a change through the design dialog's checks (LookCommands.h)
//   pdf              a question's printed pages (the other output commands
//                    are in OutputCommands.h)
#include "cli/Commands.h"
#include "seed/DataFolder.h"

namespace qakb::cli {

// The table run() takes in qakb-cli-draw.
QVector<Command> drawingCommands();

// The options init takes on a data folder and on a server, removed from args:
// --sample, --admin-password-file F, --look NAME.
seed::InitOptions takeInitOptions(QStringList &args);

// pdf --question ROWID OUT: the printed pages of that question's answer
// document as PDF; OUT gets the extension ".pdf". Needs a GUI application.
// Status as the other output commands: 0 written, 1 refused, 2 malformed.
int pdfCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
