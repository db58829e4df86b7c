#pragma once
// Opening a knowledge base file safely. The file is checked before anything
// can write to it: its header bytes first (size, magic, schema version, page
// count), then its tables through a connection that only reads. A file that
// fails a check is refused and left exactly as it was; only an accepted file
// opened for writing is switched to write-ahead logging.
#include "data/Database.h"

#include <QStringList>
#include <QVector>

#include <atomic>

namespace qakb {

enum class Access
{
    ReadOnly,  // commands that only read: nothing in or beside the file changes
    ReadWrite, // the program and the commands that write
};

// Why a database file or a data folder is refused. message() is the English
// text (with the file's name and what to do); persianMessage() says the same
// for the windows.
class RefusedError : public DataError
{
public:
    enum Reason
    {
        Missing,          // no file at that path
        NotAFile,         // a folder or something else that is no plain file
        Unreadable,       // the file cannot be opened for reading
        Empty,            // zero bytes
        NotSqlite,        // the header is not an SQLite database's
        Truncated,        // shorter than its header says
        Damaged,          // SQLite reports the file as malformed
        Newer,            // made by a newer version of the program
        Older,            // needs an upgrade, which a read-only command cannot do
        Foreign,          // an SQLite database, but not a knowledge base
        IncompleteFolder, // a data folder left half made
        ForeignServer,    // a database on a server, but not a knowledge base
    };

    RefusedError(Reason reason, const QString &file, const QString &detail = {});
    Reason reason() const { return m_reason; }
    QString file() const { return m_file; }
    QString detail() const { return m_detail; }
    QString persianMessage() const;

    static QString englishText(Reason reason, const QString &file, const QString &detail);
    static QString persianText(Reason reason, const QString &file, const QString &detail);

private:
    Reason m_reason;
    QString m_file;
    QString m_detail;
};

// The tables and columns the program reads and writes; a database that lacks
// any of them is not a knowledge base.
struct TableColumns
{
    const char *table;
    QStringList columns;
};
const QVector<TableColumns> &requiredTables();

// The header checks, on the raw bytes: throws RefusedError.
void checkDatabaseHeader(const QString &file);

// Checks and opens a knowledge base. With ReadWrite an older schema is
// upgraded and the journal switched to WAL, but only once every check passed
// (checkIntact() included: those are writes), and a large log left by a
// stopped writer is emptied into the file and cut back.
void openKnowledgeBase(Database &db, const QString &file, Access access);

// Reads every page of the open database (PRAGMA quick_check), once per
// process and file (a file changed since it was checked is checked again): throws RefusedError (Damaged) when SQLite finds the file
// malformed. Writing commands call it before their first write, so that a
// damaged file is never written. It takes about a second per gigabyte.
// When cancel is given and becomes true the check stops with CancelledError.
void checkIntact(Database &db, const std::atomic_bool *cancel = nullptr);
// The same through a connection of its own that only reads, for a check on
// another thread than the one that uses the program's connection.
void checkIntactFile(const QString &file, const std::atomic_bool *cancel = nullptr);

// A check stopped because it was asked to.
class CancelledError : public DataError
{
public:
    CancelledError() : DataError(QStringLiteral("The check of the database was cancelled")) {}
};

// The files a complete data folder holds besides its database, relative to
// the folder.
QStringList dataFolderFiles();
// What a data folder lacks of dataFolderFiles(); empty when complete.
QStringList missingFolderFiles(const QString &folder);
// Refuses (IncompleteFolder) a folder that has a database but lacks files.
void checkDataFolder(const QString &folder);

} // namespace qakb
