#pragma once
// qakb-cli history and undo: the change history of the knowledge base.
#include <QStringList>

namespace qakb::cli {

// history [--limit N] [--subject ID]
//   The recorded changes, newest first, as a JSON array of {"id", "time"
//   (UTC, ISO 8601), "author" (null for another program's), "kind",
//   "description", "subject", "undoes", "undone_by", "bytes"}.
// history --prune
//   Drops the oldest changes beyond Files/History.ini's [History] Days= and
//   MaxMB= (90 days, 500 MB when unset); prints {"pruned", "bytes"}.
int historyCommand(const QString &folder, QStringList args);

// undo --change ID
//   Takes change ID back as a change of its own, in one transaction; prints
//   {"restored": ID, "change": the new change}. When a later change depends
//   on it (or it was taken back already) nothing changes: the reason goes to
//   stderr, one line per conflicting row, and the status is 1.
int undoCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
