#pragma once
// A small RAII layer over one libpq connection to a PostgreSQL server:
// statements with $1..$n parameters bound from QVariant, result rows read
// one by one, nested transactions (BEGIN, then savepoints) and LISTEN/NOTIFY
// received by polling the connection's socket. Errors are DataError with the
// server's SQLSTATE and a message that says which statement failed.
//
// Names: the server folds unquoted names to lower case, so the tables and
// columns of a knowledge base are made unquoted (subject.subid) and SQL
// written as for SQLite (SELECT SubID FROM Subject) reads them. Result
// columns are named as SQLite names them (SubID), from canonicalName().
#include "data/Backend.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qakb::pg {

struct ResultDeleter
{
    void operator()(pg_result *r) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

class Connection;

// Statements take $1..$n placeholders, or SQLite's ? (numberPlaceholders()).
class Statement : public BackendStatement
{
public:
    Statement(Connection *connection, const QString &sql);

    void bind(int index, const QVariant &value) override;
    bool step() override;
    void reset() override;
    qint64 changes() const override { return m_changes; }

    int columnCount() const override;
    QString columnName(int i) const override;
    QVariant value(int i) const override;
    qint64 int64(int i) const override;
    QString text(int i) const override;
    bool isNull(int i) const override;
    // A text column's value as the server sent it (UTF-8), without making a
    // QString of it; null when the value is NULL or the column is not text.
    QByteArray utf8(int i) const override;

private:
    void run();
    const char *raw(int i) const;

    Connection *m_connection;
    QString m_sql;
    struct Parameter
    {
        QByteArray bytes;
        bool null = true;
        bool binary = false;
    };
    std::vector<Parameter> m_params;
    Result m_result;
    int m_row = -1;
    int m_rows = 0;
    qint64 m_changes = 0;
};

class Connection : public BackendConnection
{
public:
    Connection();
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects with a libpq connection string or URL. The password, when the
    // server asks for one, comes from libpq's own means (~/.pgpass,
    // PGPASSFILE, a service file). A read-only connection has the server
    // refuse every write it is asked for.
    void open(const QString &conninfo, bool readOnly = false);
    // Connects again with the same settings after the server or the network
    // came back; a transaction that was open is gone.
    void reconnect() override;
    pg_conn *handle() const { return m_conn; }

    QString describe() const override;
    bool isOpen() const override { return m_conn != nullptr; }
    void close() override;
    // Lost, or never connected again after it was lost.
    bool isBroken() const override;
    const SqlDialect &dialect() const override;

    void exec(const QString &sql) override;
    std::unique_ptr<BackendStatement> prepare(const QString &sql) override;
    // A statement that returns rows, with the type of Statement.
    Statement statement(const QString &sql) { return Statement(this, sql); }
    QStringList columns(const QString &table) override;

    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    int transactionDepth() const override { return m_depth; }

    void listen(const QString &channel) override;
    void notify(const QString &channel, const QString &payload) override;
    QList<ChangeNotice> notices() override;
    int socketDescriptor() const override;
    // Waits until a notice arrives or msecs pass (-1: no limit); returns what
    // arrived.
    QList<ChangeNotice> waitForNotices(int msecs);

    // Sends rows to a COPY ... FROM STDIN statement: next() appends rows in
    // COPY's text form (copyText()) to the chunk it is given and returns
    // false when there are no more. An exception from next() cancels the
    // COPY and is thrown on. Returns the rows the server took.
    qint64 copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next);

    // The server's version as a number (150004 for 15.4).
    int serverVersion() const;
    // A name quoted for SQL text, for what cannot be a parameter.
    QString quoteIdentifier(const QString &name) const;

    // Runs a command and returns its result, or throws with what failed.
    Result run(const QByteArray &sql, const std::vector<const char *> &values = {},
               const std::vector<int> &lengths = {}, const std::vector<int> &formats = {});
    // The error of a failed result (or of the connection when there is
    // none) as a DataError; what names the work that failed.
    DataError error(const pg_result *result, const QString &what) const;

private:
    void connect();
    void requireOpen() const;

    pg_conn *m_conn = nullptr;
    QString m_conninfo;
    bool m_readOnly = false;
    int m_depth = 0;
};

// The name the server keeps for a table or column of the knowledge base:
// lower case (the schema is made unquoted), except "Left" and "Top", which
// are quoted there because LEFT is a keyword.
QString serverName(const QString &name);

// The spelling SQLite's schema gives a table or column name that the server
// keeps in lower case (subid -> SubID); other names as they are.
QString canonicalName(const QString &name);

// SQL written with SQLite's ? placeholders in the server's form: each ?
// outside literals, quoted names and comments becomes $1, $2, ... in order.
// SQL that has $n placeholders already is returned as it is; SQL that mixes
// the two forms is refused (DataError). (The server's jsonb operators ?, ?|
// and ?& are not used by the program; written here they would be taken for
// placeholders.)
QString numberPlaceholders(const QString &sql);

// A value in COPY's text form, appended to row: NULL as \N, bytea as \x
// and hex digits, text with backslash, tab, newline and carriage return
// escaped.
void appendCopyText(QByteArray &row, const QVariant &value);

// What a statement is, for messages: its first words.
QString statementSummary(const QString &sql);

} // namespace qakb::pg
