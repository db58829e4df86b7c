#pragma once
// Creating a complete data folder: the database with its schema, the look,
// the administrator account, the font settings and the information pages,
// optionally the sample knowledge base or a large synthetic one.
#include "data/Database.h"

#include <QString>
#include <functional>

namespace qakb::seed {

struct InitOptions
{
    bool sample = false;       // add the sample knowledge base
    QString adminPassword;     // empty: a password is generated
    bool force = false;        // build anew a folder that was left half made
    QString look;              // one of lookNames(); empty: the default look
    // More content written into the new database before it is moved into
    // place (inside the same transaction as the rest); returns the number
    // of questions it wrote.
    std::function<int(Database &)> fill;
    // Nothing but the schema before fill: no look, no administrator, no
    // password (fill writes the whole content, a copy of another knowledge
    // base).
    bool bare = false;
};

struct InitResult
{
    QString databaseFile;
    QString generatedPassword; // set only when the password was generated
    int subjects = 0;
    int questions = 0;
};

// Creates <folder>/Database/Data.db and <folder>/Files/, complete or not at
// all: everything is built under a temporary name and moved into place at
// the end, the database last, so that an interrupted run leaves no database
// behind and can simply be run again. When <folder> does not exist or is
// empty, the whole folder is built beside it and renamed in one step.
// Refuses (DataError) when the database file already exists; a folder left
// half made (a database without its files) is refused too (RefusedError),
// unless options.force, which builds it anew. Files that already exist
// under Files/ are kept. A look that lookNames() does not hold is refused
// (DataError) before anything is created.
InitResult initDataFolder(const QString &folder, const InitOptions &options);

// Writes the files of Files/ that a folder lacks.
void writeFolderFiles(const QString &folder);

// The font settings a new folder starts with, as the text of Files/Font.ini.
QByteArray initialFontIni();

// Adds a synthetic knowledge base to an initialised folder's database, in one
// transaction. Returns the number of questions written.
int fillSynthetic(const QString &folder, int subjects, int questions, quint32 seed);
// The same on an open connection, inside the caller's transaction.
int fillSynthetic(Database &db, int subjects, int questions, quint32 seed);

} // namespace qakb::seed
