#pragma once
// Backups and restores as the windows run them: the copy on a worker thread
// while the window stays responsive, a progress box after a moment, and the
// questions a user must answer when no backup can be made.
#include "data/Backup.h"

#include <QString>

class QWidget;

namespace qakb::ui {

struct BackupOutcome
{
    QString file;      // the backup written; empty when none was
    QString error;     // why none was written (Persian), empty when cancelled
    bool cancelled = false;
    bool ok() const { return !file.isEmpty(); }
};

// A new backup among the data folder's own, with progress after delayMs.
BackupOutcome runBackup(QWidget *parent, const QString &dataFolder, int delayMs = 300);

// What a large change (save all, a branch delete) does first: a backup. When
// none can be made the user is asked whether to go on without one; false
// when the change must not go ahead.
bool backupBeforeChange(QWidget *parent, const QString &dataFolder, int delayMs = 300);

// On leaving the program: a backup when none was made today. A failure is
// reported and changes nothing else.
void backupOnExit(QWidget *parent, const QString &dataFolder, int delayMs = 300);

// The first half of a restore: the file checked on a private copy and the
// current state backed up, with progress. A refusal or failure is reported
// and false returned; on true the restore waits (pendingRestore()) until the
// program's connection is closed.
bool prepareRestore(QWidget *parent, const QString &dataFolder, const QString &file, int delayMs = 300);
bool restorePending();
// The second half, once no connection of the program is open: the checked
// copy takes the database's place. Reports the outcome; false on failure
// (the database then stays as it was).
bool completePendingRestore(QWidget *parent, const QString &dataFolder);

} // namespace qakb::ui
