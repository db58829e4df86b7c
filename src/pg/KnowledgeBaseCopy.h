#pragma once
// Copying a knowledge base between a data folder's file and a PostgreSQL
// server (either way, and file to file or server to server), every key kept,
// and the checksum that shows both ends hold the same.
//
// A copy reads every table of one end in key order and writes the rows to
// the other end's empty tables; the caller holds the transactions (one
// snapshot to read, one transaction to write). The keys an end has given
// out (SQLite's sqlite_sequence, the server's identity sequences) go across
// too, so a deleted SubID is never given out again.
//
// The checksum of a table is SHA-256 over a canonical encoding that does not
// depend on the backend's types:
//   "qakb-table-v1" 0x00 table name 0x00 column names joined by ',' 0x00
//   then for every row in key order, for every column in order, the value:
//     NULL     'N'
//     integer  'I' and the 64-bit value, big-endian two's complement
//     real     'R' and the IEEE 754 double's bits, big-endian
//     text     'T', the length in bytes (64-bit big-endian), the UTF-8 bytes
//     blob     'B', the length in bytes (64-bit big-endian), the bytes
// So NULL and an empty text differ, a text and a blob of the same bytes
// differ, and every integer width reads the same.
#include "pg/PgConnection.h"

#include <QCryptographicHash>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>

namespace qakb {
class Database;
}

namespace qakb::pg {

// One value as it is copied and summed.
struct CopyValue
{
    enum Kind : char
    {
        Null = 'N',
        Integer = 'I',
        Real = 'R',
        Text = 'T',
        Blob = 'B',
    };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // a text's UTF-8, a blob's bytes
};
using CopyRow = QVector<CopyValue>;

// A table as it is copied: its key first (the hidden rowid where SQLite keys
// the rows by it), then the other columns.
struct CopyTable
{
    QString name;
    QStringList columns;
    // The key comes from AUTOINCREMENT on the file: the highest key ever
    // given out is kept apart from the rows.
    bool keepsKeysGiven = false;
};
const QVector<CopyTable> &copyTables();

class RowReader
{
public:
    virtual ~RowReader() = default;
    // The next row in key order; false after the last.
    virtual bool next(CopyRow &row) = 0;
};

// One end of a copy.
class CopyEnd
{
public:
    virtual ~CopyEnd() = default;
    virtual QString describe() const = 0;
    virtual std::unique_ptr<RowReader> read(const CopyTable &table) = 0;
    // Writes the rows into the empty table; returns how many.
    virtual qint64 write(const CopyTable &table, RowReader &rows) = 0;
    // Removes every row of every table (for a copy that replaces).
    virtual void clear() = 0;
    // The highest key given out so far in each table that keeps it
    // (keepsKeysGiven), by table name; at least the largest key there.
    virtual QHash<QString, qint64> keysGiven() = 0;
    // Makes the next keys follow the given ones (and the rows' keys).
    virtual void setKeysGiven(const QHash<QString, qint64> &keys) = 0;
};

// A knowledge base file, open (for writing, when written).
class FileEnd : public CopyEnd
{
public:
    explicit FileEnd(Database &db) : m_db(db) {}
    QString describe() const override;
    std::unique_ptr<RowReader> read(const CopyTable &table) override;
    qint64 write(const CopyTable &table, RowReader &rows) override;
    void clear() override;
    QHash<QString, qint64> keysGiven() override;
    void setKeysGiven(const QHash<QString, qint64> &keys) override;

private:
    Database &m_db;
};

// A knowledge base on a server. Reading needs a transaction open on the
// connection (rows are read through a cursor, a batch at a time).
class ServerEnd : public CopyEnd
{
public:
    explicit ServerEnd(Connection &c) : m_c(c) {}
    QString describe() const override { return m_c.describe(); }
    std::unique_ptr<RowReader> read(const CopyTable &table) override;
    qint64 write(const CopyTable &table, RowReader &rows) override;
    void clear() override;
    QHash<QString, qint64> keysGiven() override;
    void setKeysGiven(const QHash<QString, qint64> &keys) override;

private:
    QString columnList(const CopyTable &table);
    Connection &m_c;
};

// The checksum of one table, fed row by row.
class TableDigest
{
public:
    explicit TableDigest(const CopyTable &table);
    void add(const CopyRow &row);
    qint64 rows() const { return m_rows; }
    QByteArray hex() const; // the SHA-256 as 64 hexadecimal digits

private:
    QCryptographicHash m_hash;
    QByteArray m_buffer;
    qint64 m_rows = 0;
};

struct TableSum
{
    QString table;
    qint64 rows = 0;
    QByteArray sha256; // hexadecimal
};

// Told the rows of a table so far (done: the table is finished).
using CopyProgress = std::function<void(const QString &table, qint64 rows, bool done)>;

// Copies every table from one end to the other (in the callers'
// transactions), and the keys given out. Returns the checksums of the rows
// as they were read.
QVector<TableSum> copyKnowledgeBase(CopyEnd &from, CopyEnd &to, const CopyProgress &progress = {});

// The checksums of every table of one end.
QVector<TableSum> sumKnowledgeBase(CopyEnd &end, const CopyProgress &progress = {});

} // namespace qakb::pg
