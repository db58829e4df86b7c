#pragma once
// What the data layer needs of a database, whatever holds it: a connection,
// statements with bound values, nested transactions and notice of changes
// made by others. The embedded SQLite file and a PostgreSQL server each
// implement it; code above it is written once.
//
// Statements are written with ? placeholders, as the program's SQL is (the
// server's backend numbers them $1, $2, ... itself), and take values as
// QVariant: integers and booleans as
// integers, doubles as reals, byte arrays as blobs, a null QString or an
// invalid value as NULL, everything else as text. Errors are DataError with a
// message that says what failed.
#include "data/DataError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace qakb {

// One statement with its parameters and, once stepped, its result rows.
class BackendStatement
{
public:
    virtual ~BackendStatement() = default;

    virtual void bind(int index, const QVariant &value) = 0; // 1-based
    void bindAll(const QVariantList &values, int first = 1)
    {
        for (int i = 0; i < values.size(); ++i)
            bind(first + i, values.at(i));
    }
    // Runs the statement on the first call and moves to the next row: true
    // while a row is available.
    virtual bool step() = 0;
    // Back to before the first step, the bound values cleared.
    virtual void reset() = 0;
    // Rows changed by the statement once it ran to its end.
    virtual qint64 changes() const = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    virtual QVariant value(int i) const = 0;
    virtual qint64 int64(int i) const = 0;
    virtual QString text(int i) const = 0;
    virtual bool isNull(int i) const = 0;
    // A text column's value as UTF-8 bytes; null for NULL.
    virtual QByteArray utf8(int i) const { return isNull(i) ? QByteArray() : text(i).toUtf8(); }
};

// Where the SQL of one backend differs from another's: the data layer writes
// its statements once and asks its connection's dialect for these parts.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    // A table's or column's name as a quoted identifier, spelt as the
    // backend keeps it (the name given as SQLite's schema spells it).
    virtual QString quoteName(const QString &name) const = 0;
    // The column that holds a row's key in a table (SQLite's rowid, or
    // the column that stands for it).
    virtual QString rowId(const QString &table) const = 0;
    // Appended to an INSERT into the table so that Statement::insert() can
    // tell the new row's key; empty where the backend tells it by itself.
    virtual QString returningKey(const QString &table) const = 0;
    // Appended to each term of an ascending ORDER BY that may meet NULLs:
    // they come first, as SQLite orders them.
    virtual QString nullsFirst() const = 0;
    // Appended to every LIKE pattern: no escape character, as SQLite's LIKE.
    virtual QString likeEnd() const = 0;
    // A subquery that yields the integers of a JSON array bound as its one
    // parameter (for IN (...) with a list of any length).
    virtual QString jsonIntegers() const = 0;
};

// A change another connection announced (PostgreSQL's NOTIFY).
struct ChangeNotice
{
    QString channel;
    QString payload;
    int senderProcess = 0; // the server process of the connection that sent it
};

class BackendConnection
{
public:
    virtual ~BackendConnection() = default;

    // What the connection is to, for messages: a file name or a server's
    // address (never with a password).
    virtual QString describe() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // True when the connection was lost (the server stopped, the network
    // cut); reconnect() then tries to connect again with the same settings.
    // A transaction that was open is gone with the connection.
    virtual bool isBroken() const = 0;
    virtual void reconnect() = 0;
    virtual const SqlDialect &dialect() const = 0;

    // Runs statements that take no parameters and return nothing to read.
    virtual void exec(const QString &sql) = 0;
    virtual std::unique_ptr<BackendStatement> prepare(const QString &sql) = 0;
    // Column names of a table in declaration order.
    virtual QStringList columns(const QString &table) = 0;

    // Transactions nest: the outermost begins one, inner ones are
    // savepoints. Use BackendTransaction rather than these.
    virtual void beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    virtual int transactionDepth() const = 0;

    // Changes made elsewhere: listen() subscribes to a channel, and
    // notices() returns what arrived since the last call without waiting.
    // socketDescriptor() becomes readable when something may have arrived
    // (for a QSocketNotifier); -1 where the backend has no such socket.
    virtual void listen(const QString &channel) = 0;
    virtual void notify(const QString &channel, const QString &payload) = 0;
    virtual QList<ChangeNotice> notices() = 0;
    virtual int socketDescriptor() const = 0;
};

// A nested transaction on a backend connection. Rolls back unless commit()
// was called.
class BackendTransaction
{
public:
    explicit BackendTransaction(BackendConnection &connection) : m_connection(connection)
    {
        m_connection.beginTransaction();
    }
    ~BackendTransaction()
    {
        if (m_done)
            return;
        try {
            m_connection.rollbackTransaction();
        } catch (...) {
            // The connection is gone: the server rolled the work back itself.
        }
    }
    void commit()
    {
        m_done = true; // a failed commit has ended the transaction as well
        m_connection.commitTransaction();
    }
    BackendTransaction(const BackendTransaction &) = delete;
    BackendTransaction &operator=(const BackendTransaction &) = delete;

private:
    BackendConnection &m_connection;
    bool m_done = false;
};

} // namespace qakb
