#pragma once
// Data folders damaged in the ways a user's disk, an older version or a
// stranger's file can damage them, for the tests of every layer that opens
// one: each is refused, and the database file keeps every byte.
#include "data/KnowledgeBase.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace testing {

enum class Damage
{
    NewerSchema,      // PRAGMA user_version 99
    NewerSchemaWal,   // the same in a file left in WAL mode by a newer program
    ForeignSqlite,    // someone else's SQLite file
    ForeignVersioned, // someone else's file that happens to carry our version
    ForeignWal,       // someone else's SQLite file in WAL mode
    EmptyFile,        // zero bytes
    RandomBytes,      // not a database at all
    TruncatedFile,    // cut in the middle
    CorruptSchema,    // the first page's table list overwritten
    MissingFiles,     // Files/ gone: an interrupted init of an older version
};

struct DamageCase
{
    const char *name;
    Damage damage;
    qakb::RefusedError::Reason reason;
};

QVector<DamageCase> damageCases();

// Makes a complete data folder (sample content, administrator password
// "pw-1234") and damages it.
void makeDamagedFolder(const QString &folder, Damage damage);

// Makes a complete data folder (as makeDamagedFolder) whose database has one
// damaged b-tree page: a leaf of Main says its cells leave 37 bytes of
// fragments that are not there. Every header, the schema and every read the
// program makes still pass; only a check that reads every page
// (PRAGMA quick_check) finds it, and a write would go ahead on it.
void makeFolderWithDamagedPage(const QString &folder);

// SHA-256 of a file's bytes; "missing" when there is no such file.
QByteArray checksum(const QString &file);

} // namespace testing
