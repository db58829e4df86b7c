#pragma once
// The data layer's connection: prepared statements with QVariant binding,
// nested transactions, table columns and a change stamp that cursors use to
// notice each other's writes. It works on the data folder's SQLite file
// itself (SQLite's calls made directly, nothing between them and the
// program), or hands every call to another backend's connection (a
// PostgreSQL server's, data/Backend.h). Where the SQL of the two differs the
// code above asks dialect().
#include "data/Backend.h"
#include "data/DataError.h"
#include "core/FilterParser.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace qakb {

class Database;

// Told of the commits made through one connection. committing() and
// rolledBack() are called from inside SQLite as a transaction ends, before a
// commit reaches the files (they must not use the connection); committed()
// once the connection is back outside any transaction after one or more
// commits (it may use the connection, a transaction of its own included:
// the commits it makes itself are not reported again). None may throw.
class CommitObserver
{
public:
    virtual ~CommitObserver() = default;
    virtual void committing() {}
    virtual void rolledBack() {}
    virtual void committed(Database &db) = 0;
};

// Sets SQLite up for this program; to be called first thing in main(), before
// any connection is opened. It turns off SQLite's count of every allocation,
// which takes one global mutex per allocation and makes parallel scans wait
// for each other (the count only feeds sqlite3_memory_used() and the soft heap
// limit, which the program does not use). Later calls do nothing; a call after
// SQLite has started leaves its defaults. Returns true when the settings hold.
bool configureSqlite();

// Binds a value to a parameter of a statement (1-based): integers and booleans
// as integers, doubles as reals, byte arrays as blobs, a null QString or an
// invalid value as NULL, everything else as UTF-8 text. Returns SQLite's code.
int bindVariant(sqlite3_stmt *stmt, int index, const QVariant &value);

// One prepared statement. Cached statements are owned by the Database and are
// reset (not finalised) when the handle goes out of scope.
class Statement
{
public:
    Statement() = default;
    Statement(Database *db, sqlite3_stmt *stmt, bool owned);
    Statement(Database *db, std::unique_ptr<BackendStatement> other);
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    void bind(int index, const QVariant &value); // 1-based
    void bindAll(const QVariantList &values, int first = 1);
    // Binds text given as UTF-8 bytes, which must stay as they are until the
    // statement has run (SQLite reads them in place).
    void bindText(int index, QByteArrayView utf8);
    bool step();                                 // true while a row is available
    void reset();
    // Runs an INSERT to its end and returns the new row's key; the statement
    // ends with the dialect's returningKey() for the table.
    qint64 insert();

    int columnCount() const;
    QString columnName(int i) const;
    QVariant value(int i) const;
    qint64 int64(int i) const;
    QString text(int i) const;
    bool isNull(int i) const;
    // A text column's bytes, valid until the next step; empty for NULL.
    QByteArrayView textView(int i) const;
    // For readers that take columns straight from SQLite in a tight loop;
    // null when the statement runs on another backend.
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    void release();
    Database *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_owned = false;
    std::unique_ptr<BackendStatement> m_other;
    bool m_counted = false; // its changes are in the connection's total
    mutable QList<QByteArray> m_held; // textView()'s bytes on another backend
};

class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Mode
    {
        ReadOnly,  // nothing is ever written to the file or beside it
        // Read only, as the file stands: no locks, no log or shared-memory
        // file made or read beside it (SQLite's immutable). For a reader that
        // checks by other means that nobody changed the file meanwhile.
        Unchanging,
        ReadWrite, // an existing file; its journal mode is left as it is
        Create,    // a new or existing file, switched to write-ahead logging
    };
    // Opens the file. Only Create makes a missing file; only Create changes
    // the file by itself (the journal mode). Use openKnowledgeBase() for a
    // file that comes from outside: it checks the file before this.
    void open(const QString &file, Mode mode);
    void open(const QString &file, bool create = false)
    {
        open(file, create ? Mode::Create : Mode::ReadWrite);
    }
    // Works on another backend's open connection from now on (a server's):
    // every call goes to it, and a lost connection is connected again by the
    // next call made outside a transaction. readOnly: the connection refuses
    // writes.
    void open(std::unique_ptr<BackendConnection> connection, bool readOnly);
    // The other backend's connection; null on an SQLite file.
    BackendConnection *server() const { return m_other.get(); }
    bool isServer() const { return m_other != nullptr; }
    const SqlDialect &dialect() const;
    // How parseFilter() writes a filter's SQL for this connection.
    FilterSql filterSql() const;
    bool inTransaction() const;
    // Switches the journal to write-ahead logging (a write to the header).
    void useWriteAheadLog();
    bool isReadOnly() const { return m_readOnly; }
    void close();
    bool isOpen() const { return m_db != nullptr || m_other != nullptr; }
    // The file's name, or the server's address.
    QString fileName() const { return m_file; }
    sqlite3 *handle() const { return m_db; }

    void exec(const QString &sql);
    Statement prepare(const QString &sql);
    // A statement kept prepared for the life of the connection.
    Statement cached(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;
    // Rows written through this connection since it was opened.
    qint64 totalChanges() const;

    // Column names of a table in declaration order (cached).
    QStringList columns(const QString &table);

    // Counts writes made through this connection and notices writes made by
    // other connections (PRAGMA data_version) when checkExternal is true.
    quint64 changeStamp(bool checkExternal);
    quint64 changeStamp() const { return m_stamp; }
    void noteWrite();
    // Bookkeeping rows (the change history's) written since the connection's
    // total of changes stood at `before`: when every write before them had
    // been noted, they give cursors nothing new to read.
    void absorbBookkeeping(qint64 before);

    // Hands the connection an observer of its commits (replacing any other);
    // it lives as long as the connection stays open.
    void setCommitObserver(std::unique_ptr<CommitObserver> observer);
    CommitObserver *commitObserver() const { return m_observer.get(); }

    [[noreturn]] void fail(const QString &what) const;
    // The error of the last call on this connection as an exception; a
    // damaged file gets a message that names it and says what to do.
    DataError lastError(const QString &what = {}) const;

    // A nested transaction (SAVEPOINT). Rolls back unless commit() was called.
    class Transaction
    {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        Database &m_db;
        QString m_name;
        qint64 m_changesAtStart = 0;
        quint64 m_stampAtStart = 0;
        bool m_outermost = false; // the savepoint began the transaction
        bool m_done = false;
    };

private:
    friend class Statement;
    // Tells the observer of commits made since it was last told, when the
    // connection is outside any transaction.
    void reportCommits()
    {
        if (m_commitPending)
            reportCommitsNow();
    }
    void reportCommitsNow();
    friend struct CommitHook;
    void noteCommit();
    // Connects the other backend again when it was lost, outside a transaction.
    void ensureConnected();
    sqlite3 *m_db = nullptr;
    std::unique_ptr<BackendConnection> m_other;
    qint64 m_otherChanges = 0;
    qint64 m_otherTotalChanges = 0; // rows written through the other backend's connection
    qint64 m_otherInsertId = 0;
    std::unique_ptr<CommitObserver> m_observer;
    bool m_commitPending = false;
    bool m_reporting = false;
    QString m_file;
    bool m_readOnly = false;
    QHash<QString, sqlite3_stmt *> m_cache;
    QHash<QString, QStringList> m_columns;
    quint64 m_stamp = 1;
    qint64 m_changesAtNote = -1; // rows changed through this connection at the last noteWrite()
    qint64 m_dataVersion = -1;
    int m_savepoints = 0;
};

} // namespace qakb
