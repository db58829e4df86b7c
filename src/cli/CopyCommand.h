#pragma once
// qakb-cli copy [--replace] [--verify] FROM TO
//
// Copies a knowledge base, every table with its keys and the look's pictures
// (the look is all in the tables), from FROM to TO. Each of them is
//   - a server's address, postgresql://... or postgres://..., or
//   - a data folder: its Files/Server.ini, when it has one, names the server
//     that holds its knowledge base, as for every other command (the folder's
//     own Database/ is then not used); otherwise its Database/Data.db.
// The receiving side is written in one transaction: on a server one
// transaction; a new folder is built beside its place and renamed into it
// only when whole (as init builds one); a folder that holds a knowledge base
// already, with --replace, has its tables emptied and filled in one SQLite
// transaction. A target that holds a knowledge base is refused without
// --replace. The files of Files/ (font settings, information pages) belong
// to a desk, not to the knowledge base: a new folder gets the ones init
// writes, an existing one keeps its own.
//
// Afterwards both ends are summed table by table (KnowledgeBaseCopy.h) and the
// sums printed as JSON; status 1 when any differs. --verify compares two
// knowledge bases that way without copying. Progress goes to standard error,
// a line per table and per 20,000 rows.
#include <QStringList>

namespace qakb::cli {

int copyCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
