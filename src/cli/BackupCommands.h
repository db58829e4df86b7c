#pragma once
// qakb-cli backup and restore.
#include <QStringList>

namespace qakb::cli {

// backup [FILE]
//
// Copies the knowledge base, as it stands at one moment, to FILE (which must
// not exist), or to a new Database/Backups/Data-YYYYMMDD-HHMMSS.db, keeping
// the newest backups as Files/Backup.ini says. Prints {"backup": path,
// "bytes": n}. Errors are thrown (status 1); nothing is left under the name.
int backupCommand(const QString &folder, QStringList args);

// restore FILE
//
// Checks FILE like any knowledge base, backs the current state up, then puts
// the checked copy in place with one rename. Prints {"restored": FILE,
// "backup": the backup of the replaced state}. A file that is no sound
// knowledge base, or a database in use, is refused (status 1) and nothing
// changes.
int restoreCommand(const QString &folder, QStringList args);

// The backup a writing command makes before a large change (an import); a
// failure is thrown as a DataError that names the command and says how to go
// on without a backup.
QString backupBeforeChange(const QString &folder, const QString &command);

} // namespace qakb::cli
