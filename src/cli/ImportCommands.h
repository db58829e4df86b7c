#pragma once
// qakb-cli parse and import: the text import's reading without its window.
#include <QStringList>

namespace qakb::cli {

// parse FILE...
//
// Prints the pairs one reading of the files, in this order, stages in an
// empty staging table: [{"Q": text|null, "Q2": text|null, "A": text|null}, ...]
// in staging order, null where the reading never set the field.
int parseCommand(QStringList args);

// import --subject SUBID [--no-backup] FILE...
//
// Reads the files the same way and saves every pair under the subject as the
// import window's save all does, in one transaction, after a backup (unless
// --no-backup; a backup that fails refuses the import); the staging table is not
// used. Prints {"staged": n, "saved": n}. A subject id that names no subject
// (0 is "no subject" and allowed) is refused and nothing is written; a file
// that cannot be read writes nothing either. Errors are thrown (the caller
// reports them, status 1); a malformed command line gives 2.
int importCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
