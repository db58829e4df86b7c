#pragma once
// The tables of the change history and the triggers that fill them.
//
// The shadow tables are only ever appended to (their seq is the rowid and
// they carry no index), so a recorded row costs one append.
//
// Four tables of the knowledge base are watched: Subject, Main, tbGraphic and
// tbPic. Each has a shadow table (qakb_history_subject, ...) that receives,
// for every row a write touches, the row's key, what happened to it ('I'
// inserted, 'U' updated, 'D' deleted) and, for 'U' and 'D', every column as
// it was before. The rows of one command share a change_id, an entry of
// qakb_history (when, by whom, what kind, a short description). The one row
// of qakb_history_state names the open entry: the program writes it at the
// start of a command and clears it at the end, inside the command's
// transaction; a write that finds no open entry (another program's) opens an
// entry of kind "outside" that stays open until the program's next command.
//
// The triggers are plain SQL (INSERT ... SELECT from the state row), part of
// the schema, so they fire for every client of the file. Values are copied
// into columns without a declared type, so each keeps its exact type.
#include "data/Database.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace qakb::history {

// A watched table, its key and the columns kept in its shadow table.
struct WatchedTable
{
    QString table;   // Subject
    QString shadow;  // qakb_history_subject
    QString key;     // SubID, or rowid for a table without a key column
    QStringList columns; // every column but the key, as SQL names (quoted where needed)
    // The column of qakb_history that holds the shadow table's last seq when
    // the entry opened: an entry's rows are those after its own mark up to
    // the next entry's mark (seq only grows, so no index is needed).
    QString mark;        // seq_subject
};
// The marks of a new entry: each shadow table's last seq, as SQL expressions
// in the order of watchedTables().
QString currentMarks();
QString markColumns();
const QVector<WatchedTable> &watchedTables();

// Statements that create the history tables and triggers in a database that
// has the content tables; run inside the caller's transaction.
QStringList historySchemaStatements();
void createHistorySchema(Database &db);

// True when the database has the history tables (schema 2 and later).
bool hasHistory(Database &db);

} // namespace qakb::history
