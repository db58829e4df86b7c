#pragma once
// The knowledge base's schema on a PostgreSQL server: the tables and columns
// of the file's schema (Schema.cpp) with the server's types, and the schema
// version in a one-row table, checked as the file's user_version is.
//
// Types: integers are bigint (SQLite's integers are 64-bit) except the look's
// flags and pixel values (integer); texts are text compared by code point
// (COLLATE "C", as SQLite's BINARY); pictures are bytea. The keys SQLite makes
// by itself are identity columns that still take explicit values: SubID,
// UserID, GraphID, MenuID, and a rowid column in Main, tbRec and tbPic, whose
// rows SQLite orders by its hidden rowid. A copy keeps every key.
#include "data/KnowledgeBase.h"
#include "pg/PgConnection.h"

#include <QVector>

namespace qakb {
class Database;
}

namespace qakb::pg {

// The one-row table that holds the schema version.
inline const char *const kVersionTable = "qakb_schema";
// The server's schema version: the file's tables (Schema.h) and, from
// version 2, the change counter and the search's fold function.
constexpr int kServerSchemaVersion = 2;

// The version the server's knowledge base has; 0 when it has no version table.
int schemaVersion(Connection &c);

// Makes the tables and records kServerSchemaVersion, inside the caller's
// transaction. Refuses (RefusedError) a database that already has a
// knowledge base or any table of its names.
void createSchema(Connection &c);

// One upgrade step: from version n to n + 1, given n - 1 as the index.
using UpgradeStep = void (*)(Connection &);
// The steps of this program (kServerSchemaVersion - 1 of them).
const QVector<UpgradeStep> &upgradeSteps();

// The change counter: a one-row table qakb_changes that statement-level
// triggers on Main, Subject, tbGraphic and tbPic raise in the writing
// transaction (once per transaction; a rollback takes it back). Whatever
// keeps a copy of the server's texts compares it to know whether the copy
// is current. Other programs may ignore the table.
qint64 changeCounter(Connection &c);

// The trigram indexes of the search (pg_trgm GIN indexes on Q, A and their
// folded forms). The extension is made when missing, which needs the right to
// create in the database.
bool hasSearchIndexes(Connection &c);
void createSearchIndexes(Connection &c);
void dropSearchIndexes(Connection &c);
// Makes them inside the caller's transaction where the server lets this
// user (pg_trgm is a trusted extension: the right to create in the database
// is enough); else leaves everything as it was and returns the server's
// reason, for a warning: the search works without them, more slowly.
QString makeSearchIndexes(Connection &c);

// Checks the knowledge base on the server before use, as a file is checked:
// a newer schema is refused, an older one is refused to a reader and
// upgraded by a writer (each step in its own transaction, under a lock that
// keeps two writers from upgrading at once), a database without the version
// table or without the tables and columns the program needs is refused as
// foreign. Throws RefusedError naming the server's address.
void checkKnowledgeBase(Connection &c, Access access);
// The same for a program whose schema is steps.size() + 1 (for tests).
void checkKnowledgeBase(Connection &c, Access access, const QVector<UpgradeStep> &steps);

// Copies every table of a knowledge base file into the server's empty
// tables, keys included, then moves the identity columns past the largest
// key. Inside the caller's transaction. Returns the rows copied per table.
QHash<QString, qint64> copyFromFile(Database &from, Connection &to);

// Moves each identity column's next value past the largest key in its table.
void syncIdentities(Connection &c);
// The same, and past floor's value for the table (by its lower-case name):
// the highest key given out before, whose row may be gone.
void syncIdentities(Connection &c, const QHash<QString, qint64> &floor);

} // namespace qakb::pg
