#pragma once
// The database schema and its upgrades, recorded in PRAGMA user_version.
#include "data/Database.h"

namespace qakb {

// 1: the content and look tables; 2: the change history (data/history).
constexpr int kSchemaVersion = 2;

// Creates the tables of a new database.
void createSchema(Database &db);
// Brings an older database up to kSchemaVersion; refuses a newer one.
void upgradeSchema(Database &db);
int schemaVersion(Database &db);

} // namespace qakb
