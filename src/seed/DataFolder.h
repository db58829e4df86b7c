#pragma once
// Creating a complete data folder: the database with its schema, the look,
// the administrator account, the font settings and the information pages,
// optionally the sample knowledge base or a large synthetic one.
#include <QString>

namespace qakb::seed {

struct InitOptions
{
    bool sample = false;       // add the sample knowledge base
    QString adminPassword;     // empty: a password is generated
};

struct InitResult
{
    QString databaseFile;
    QString generatedPassword; // set only when the password was generated
    int subjects = 0;
    int questions = 0;
};

// Creates <folder>/Database/Data.db and <folder>/Files/. Refuses (DataError)
// when the database file already exists. Files that already exist under
// Files/ are kept.
InitResult initDataFolder(const QString &folder, const InitOptions &options);

// The font settings a new folder starts with, as the text of Files/Font.ini.
QByteArray initialFontIni();

// Adds a synthetic knowledge base to an initialised folder's database, in one
// transaction. Returns the number of questions written.
int fillSynthetic(const QString &folder, int subjects, int questions, quint32 seed);

} // namespace qakb::seed
