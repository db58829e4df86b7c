#pragma once
// Backups of a knowledge base and restoring one.
//
// A backup is a copy of the database as it stood at one moment, made through
// a connection of its own while the program may go on reading. Its log is
// emptied into the file and the file copied whole while a write transaction
// keeps writers waiting (as fast as a plain copy); when readers keep the log
// from being emptied, the pages are copied through SQLite's online backup
// inside one read transaction instead, and writers go on meanwhile.
// It is written into a private build folder beside its final place and takes
// its final name with one rename, so that a backup under its final name is
// always whole; a build folder that a stopped run left is removed by the next
// backup or restore. The backups of a data folder live in
// Database/Backups/Data-YYYYMMDD-HHMMSS.db (folder 0700, files 0600); the
// newest backupsKept() are kept.
//
// A restore checks the chosen file the way an opening does (header, schema
// version, tables, every page) on a private copy, backs the current state up,
// and puts the copy in place with one rename, only while no connection (this
// program's or another's) has the database open: SQLite then never pairs the
// old write-ahead log with the new file.
#include "data/Database.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace qakb {

// How far a copy has got (pages done of total); false stops it.
using BackupProgress = std::function<bool(qint64 done, qint64 total)>;

// A backup or restore stopped because it was asked to. Nothing was changed.
class BackupCancelled : public DataError
{
public:
    BackupCancelled() : DataError(QStringLiteral("The backup was cancelled")) {}
};

// The database cannot be replaced now: a connection has it open.
class DatabaseInUse : public DataError
{
public:
    explicit DatabaseInUse(const QString &file);
};

// What a backend does for backups. The data folder's SQLite file is one; a
// server's backend implements the same through its own tools.
class BackupStore
{
public:
    virtual ~BackupStore() = default;
    // Makes a backup at target, or, when target is empty, a new one among the
    // store's own (then pruned to the setting). Returns the file written.
    // Throws DataError (nothing left under the final name), or
    // BackupCancelled when progress said stop.
    virtual QString backup(const QString &target = {}, const BackupProgress &progress = {}) = 0;
    // Replaces the knowledge base by the backup in file after checking it;
    // returns the backup made of the state it replaced (empty when there was
    // no database to back up). Throws RefusedError for a file that is no
    // sound knowledge base, DatabaseInUse, DataError; nothing changes then.
    virtual QString restore(const QString &file, const BackupProgress &progress = {}) = 0;
};

// A restore in two steps, for the program, whose own connection must close
// before the file can be replaced: prepare() checks the file and backs the
// current state up while the program still runs; complete() puts it in place.
// A prepared restore that is never completed leaves nothing behind.
class PreparedRestore
{
public:
    PreparedRestore() = default;
    PreparedRestore(PreparedRestore &&other) noexcept;
    PreparedRestore &operator=(PreparedRestore &&other) noexcept;
    PreparedRestore(const PreparedRestore &) = delete;
    PreparedRestore &operator=(const PreparedRestore &) = delete;
    ~PreparedRestore();

    bool isValid() const { return !m_staging.isEmpty(); }
    QString source() const { return m_source; }         // the file chosen
    QString safetyBackup() const { return m_safety; }   // the backup of the state replaced
    void discard();

private:
    friend class SqliteBackupStore;
    QString m_database; // the file to replace
    QString m_staging;  // the private build folder holding the checked copy
    QString m_source;
    QString m_safety;
};

class SqliteBackupStore : public BackupStore
{
public:
    // dataFolder holds Database/Data.db and Files/.
    explicit SqliteBackupStore(const QString &dataFolder);

    QString backup(const QString &target = {}, const BackupProgress &progress = {}) override;
    QString restore(const QString &file, const BackupProgress &progress = {}) override;

    PreparedRestore prepareRestore(const QString &file, const BackupProgress &progress = {});
    void completeRestore(PreparedRestore &prepared);

    QString databaseFile() const;
    QString backupFolder() const; // <folder>/Database/Backups
    // The backups in the folder, newest first (names as made by backup()).
    QStringList backups() const;
    // Removes all but the newest keep backups; returns the names removed.
    QStringList prune(int keep);
    // Whether no backup has been made today (local time) yet.
    bool noBackupToday(const QDateTime &now = QDateTime::currentDateTime()) const;

    // The number of backups kept: [Backup] Keep= of Files/Backup.ini, 1 to
    // 1000; kDefaultKept when the file, the key or a sound value is missing.
    int backupsKept() const;
    static constexpr int kDefaultKept = 10;
    QString settingsFile() const; // <folder>/Files/Backup.ini

    // The name a backup made at that moment gets: Data-YYYYMMDD-HHMMSS.db.
    static QString backupName(const QDateTime &when);

private:
    QString m_folder;
};

} // namespace qakb
