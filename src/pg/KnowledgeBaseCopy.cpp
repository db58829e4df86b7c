#include "pg/KnowledgeBaseCopy.h"

#include "data/Database.h"
#include "data/KnowledgeBase.h"
#include "pg/PgSchema.h"

#include <QtEndian>
#include <sqlite3.h>

#include <cstring>

namespace qakb::pg {

namespace {

// A statement on the file (pg::Statement is one on the server).
using FileStatement = ::qakb::Statement;

// Rows between two progress reports.
constexpr qint64 kProgressRows = 20000;
// Rows the server sends per FETCH.
constexpr int kFetchRows = 2000;

QString quotedName(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString quotedList(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << quotedName(n);
    return out.join(QStringLiteral(", "));
}

// ---- the file ----

class FileReader : public RowReader
{
public:
    FileReader(Database &db, const CopyTable &t)
        : m_st(db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                              .arg(quotedList(t.columns), quotedName(t.name), quotedName(t.columns.first()))))
        , m_count(int(t.columns.size()))
    {
    }

    bool next(CopyRow &row) override
    {
        if (!m_st.step())
            return false;
        sqlite3_stmt *st = m_st.handle();
        row.resize(m_count);
        for (int i = 0; i < m_count; ++i) {
            CopyValue &v = row[i];
            v.bytes.clear();
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                v.kind = CopyValue::Integer;
                v.integer = sqlite3_column_int64(st, i);
                break;
            case SQLITE_FLOAT:
                v.kind = CopyValue::Real;
                v.real = sqlite3_column_double(st, i);
                break;
            case SQLITE_TEXT:
                v.kind = CopyValue::Text;
                v.bytes = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i));
                break;
            case SQLITE_BLOB:
                v.kind = CopyValue::Blob;
                v.bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                break;
            default:
                v.kind = CopyValue::Null;
            }
        }
        return true;
    }

private:
    FileStatement m_st;
    int m_count;
};

void bindValue(Database &db, sqlite3_stmt *st, int index, const CopyValue &v)
{
    int rc = SQLITE_OK;
    switch (v.kind) {
    case CopyValue::Integer:
        rc = sqlite3_bind_int64(st, index, v.integer);
        break;
    case CopyValue::Real:
        rc = sqlite3_bind_double(st, index, v.real);
        break;
    case CopyValue::Text:
        // constData() of an empty array is "", never null: an empty text
        // stays a text and does not become NULL.
        rc = sqlite3_bind_text64(st, index, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    case CopyValue::Blob:
        rc = v.bytes.isEmpty() ? sqlite3_bind_zeroblob(st, index, 0)
                               : sqlite3_bind_blob64(st, index, v.bytes.constData(),
                                                     sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case CopyValue::Null:
        rc = sqlite3_bind_null(st, index);
        break;
    }
    if (rc != SQLITE_OK)
        throw db.lastError();
}

// ---- the server ----

class ServerReader : public RowReader
{
public:
    ServerReader(Connection &c, const QString &select) : m_c(c), m_fetch(c.statement(QStringLiteral("FETCH %1 FROM qakb_copy").arg(kFetchRows)))
    {
        m_c.exec(QStringLiteral("DECLARE qakb_copy NO SCROLL CURSOR FOR ") + select);
    }
    ~ServerReader() override
    {
        try {
            m_c.exec(QStringLiteral("CLOSE qakb_copy"));
        } catch (...) {
            // The transaction has failed or the connection is gone: the
            // cursor went with it.
        }
    }

    bool next(CopyRow &row) override
    {
        if (m_done)
            return false;
        if (!m_fetch.step()) {
            if (m_inBatch < kFetchRows) {
                m_done = true;
                return false;
            }
            m_fetch.reset();
            m_inBatch = 0;
            if (!m_fetch.step()) {
                m_done = true;
                return false;
            }
        }
        ++m_inBatch;
        const int count = m_fetch.columnCount();
        row.resize(count);
        for (int i = 0; i < count; ++i) {
            if (m_fetch.isNull(i)) {
                row[i] = CopyValue();
                continue;
            }
            // Texts as the server sent them: no QString made and undone.
            QByteArray text = m_fetch.utf8(i);
            if (!text.isNull()) {
                row[i].kind = CopyValue::Text;
                row[i].bytes = std::move(text);
            } else {
                row[i] = fromVariant(m_fetch.value(i));
            }
        }
        return true;
    }

private:
    static CopyValue fromVariant(const QVariant &value)
    {
        CopyValue v;
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            v.kind = CopyValue::Integer;
            v.integer = value.toLongLong();
            break;
        case QMetaType::Double:
            v.kind = CopyValue::Real;
            v.real = value.toDouble();
            break;
        case QMetaType::QByteArray:
            v.kind = CopyValue::Blob;
            v.bytes = value.toByteArray();
            break;
        default:
            v.kind = CopyValue::Text;
            v.bytes = value.toString().toUtf8();
        }
        return v;
    }

    Connection &m_c;
    Statement m_fetch;
    int m_inBatch = 0;
    bool m_done = false;
};

// A value in COPY's text form.
void appendCopyValue(QByteArray &out, const CopyValue &v)
{
    switch (v.kind) {
    case CopyValue::Null:
        out += "\\N";
        return;
    case CopyValue::Integer:
        out += QByteArray::number(v.integer);
        return;
    case CopyValue::Real:
        out += QByteArray::number(v.real, 'g', 17);
        return;
    case CopyValue::Blob:
        out += "\\\\x";
        out += v.bytes.toHex();
        return;
    case CopyValue::Text:
        for (const char c : v.bytes) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
        return;
    }
}

// The server's spelling of a table's columns (lower case, but "Left").
QString serverColumnName(Connection &c, const QString &table, const QString &column)
{
    Statement st = c.statement(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                              "AND attnum > 0 AND NOT attisdropped AND lower(attname) = lower($2)"));
    st.bind(1, table.toLower());
    st.bind(2, column);
    if (!st.step())
        throw DataError(QStringLiteral("The server's table %1 has no column %2").arg(table, column));
    return st.text(0);
}

void appendBigEndian(QByteArray &out, quint64 n)
{
    char bytes[8];
    qToBigEndian(n, bytes);
    out.append(bytes, 8);
}

} // namespace

const QVector<CopyTable> &copyTables()
{
    static const QVector<CopyTable> tables = [] {
        QVector<CopyTable> out;
        for (const TableColumns &t : requiredTables()) {
            CopyTable c{QString::fromLatin1(t.table), t.columns, false};
            // Subject, Users, tbGraphic and tbMenu have their key first
            // (AUTOINCREMENT); the others are keyed by the hidden rowid.
            if (c.columns.first().endsWith(QLatin1String("ID")) && c.name != QLatin1String("tbPic"))
                c.keepsKeysGiven = true;
            else
                c.columns.prepend(QStringLiteral("rowid"));
            out << c;
        }
        return out;
    }();
    return tables;
}

// ---- FileEnd ----

QString FileEnd::describe() const
{
    return m_db.fileName();
}

std::unique_ptr<RowReader> FileEnd::read(const CopyTable &table)
{
    return std::make_unique<FileReader>(m_db, table);
}

qint64 FileEnd::write(const CopyTable &table, RowReader &rows)
{
    QStringList marks;
    for (int i = 0; i < table.columns.size(); ++i)
        marks << QStringLiteral("?");
    FileStatement insert = m_db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(quotedName(table.name), quotedList(table.columns),
                                             marks.join(QLatin1Char(','))));
    sqlite3_stmt *st = insert.handle();
    CopyRow row;
    qint64 written = 0;
    while (rows.next(row)) {
        if (row.size() != table.columns.size())
            throw DataError(QStringLiteral("A row of %1 has %2 values, not %3").arg(table.name).arg(row.size()).arg(table.columns.size()));
        sqlite3_reset(st);
        for (int i = 0; i < row.size(); ++i)
            bindValue(m_db, st, i + 1, row.at(i));
        insert.step();
        ++written;
    }
    return written;
}

void FileEnd::clear()
{
    for (const CopyTable &t : copyTables())
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(quotedName(t.name)));
    m_db.exec(QStringLiteral("DELETE FROM sqlite_sequence"));
}

QHash<QString, qint64> FileEnd::keysGiven()
{
    QHash<QString, qint64> out;
    for (const CopyTable &t : copyTables()) {
        if (!t.keepsKeysGiven)
            continue;
        FileStatement st = m_db.prepare(QStringLiteral("SELECT max(coalesce((SELECT max(%1) FROM %2), 0), "
                                                   "coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = ?), 0))")
                                        .arg(quotedName(t.columns.first()), quotedName(t.name)));
        st.bind(1, t.name);
        out.insert(t.name, st.step() ? st.int64(0) : 0);
    }
    return out;
}

void FileEnd::setKeysGiven(const QHash<QString, qint64> &keys)
{
    for (const CopyTable &t : copyTables()) {
        if (!t.keepsKeysGiven)
            continue;
        FileStatement drop = m_db.prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
        drop.bind(1, t.name);
        drop.step();
        // SQLite keeps no row for a table that never gave out a key.
        FileStatement set = m_db.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?1, seq FROM "
                                                    "(SELECT max(?2, coalesce((SELECT max(%1) FROM %2), 0)) AS seq) "
                                                    "WHERE seq > 0")
                                         .arg(quotedName(t.columns.first()), quotedName(t.name)));
        set.bindAll({t.name, keys.value(t.name, 0)});
        set.step();
    }
}

// ---- ServerEnd ----

QString ServerEnd::columnList(const CopyTable &table)
{
    QStringList names;
    for (const QString &column : table.columns)
        names << m_c.quoteIdentifier(serverColumnName(m_c, table.name, column));
    return names.join(QStringLiteral(", "));
}

std::unique_ptr<RowReader> ServerEnd::read(const CopyTable &table)
{
    const QString key = m_c.quoteIdentifier(serverColumnName(m_c, table.name, table.columns.first()));
    return std::make_unique<ServerReader>(m_c, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                                   .arg(columnList(table), table.name.toLower(), key));
}

// COPY takes the rows as one stream: no statement text to build, no
// parameter limit and no answer to wait for per batch of rows (which a
// network's round trips would make slow).
qint64 ServerEnd::write(const CopyTable &table, RowReader &rows)
{
    const int count = int(table.columns.size());
    CopyRow row;
    return m_c.copyIn(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table.name.toLower(), columnList(table)),
                      [&](QByteArray &chunk) {
                          while (chunk.size() < (1 << 20)) {
                              if (!rows.next(row))
                                  return false;
                              if (row.size() != count)
                                  throw DataError(QStringLiteral("A row of %1 has %2 values, not %3")
                                                      .arg(table.name)
                                                      .arg(row.size())
                                                      .arg(count));
                              for (int i = 0; i < count; ++i) {
                                  if (i > 0)
                                      chunk += '\t';
                                  appendCopyValue(chunk, row.at(i));
                              }
                              chunk += '\n';
                          }
                          return true;
                      });
}

void ServerEnd::clear()
{
    QStringList names;
    for (const CopyTable &t : copyTables())
        names << t.name.toLower();
    m_c.exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(names.join(QStringLiteral(", "))));
}

QHash<QString, qint64> ServerEnd::keysGiven()
{
    QHash<QString, qint64> out;
    for (const CopyTable &t : copyTables()) {
        if (!t.keepsKeysGiven)
            continue;
        const QString key = m_c.quoteIdentifier(serverColumnName(m_c, t.name, t.columns.first()));
        Statement seq = m_c.statement(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"));
        seq.bindAll({t.name.toLower(), serverColumnName(m_c, t.name, t.columns.first())});
        qint64 given = 0;
        if (seq.step() && !seq.isNull(0)) {
            Statement last = m_c.statement(
                QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM %1").arg(seq.text(0)));
            if (last.step())
                given = last.int64(0);
        }
        Statement max = m_c.statement(QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2").arg(key, t.name.toLower()));
        if (max.step())
            given = qMax(given, max.int64(0));
        out.insert(t.name, given);
    }
    return out;
}

void ServerEnd::setKeysGiven(const QHash<QString, qint64> &keys)
{
    QHash<QString, qint64> floor;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        floor.insert(it.key().toLower(), it.value());
    syncIdentities(m_c, floor);
}

// ---- TableDigest ----

TableDigest::TableDigest(const CopyTable &table) : m_hash(QCryptographicHash::Sha256)
{
    m_hash.addData(QByteArrayView("qakb-table-v1", 14)); // with its 0 byte
    m_hash.addData(table.name.toUtf8());
    m_hash.addData(QByteArrayView("\0", 1));
    m_hash.addData(table.columns.join(QLatin1Char(',')).toUtf8());
    m_hash.addData(QByteArrayView("\0", 1));
}

void TableDigest::add(const CopyRow &row)
{
    m_buffer.clear();
    for (const CopyValue &v : row) {
        m_buffer += char(v.kind);
        switch (v.kind) {
        case CopyValue::Null:
            break;
        case CopyValue::Integer:
            appendBigEndian(m_buffer, quint64(v.integer));
            break;
        case CopyValue::Real: {
            quint64 bits = 0;
            static_assert(sizeof bits == sizeof v.real, "a double has 64 bits");
            std::memcpy(&bits, &v.real, sizeof bits);
            appendBigEndian(m_buffer, bits);
            break;
        }
        case CopyValue::Text:
        case CopyValue::Blob:
            appendBigEndian(m_buffer, quint64(v.bytes.size()));
            m_buffer += v.bytes;
            break;
        }
    }
    m_hash.addData(m_buffer);
    ++m_rows;
}

QByteArray TableDigest::hex() const
{
    return m_hash.resultView().toByteArray().toHex();
}

// ---- copying and summing ----

namespace {

// Passes the rows of another reader on, summing them and telling progress.
class SummingReader : public RowReader
{
public:
    SummingReader(RowReader &rows, const CopyTable &table, const CopyProgress &progress)
        : m_rows(rows), m_table(table), m_digest(table), m_progress(progress)
    {
    }
    bool next(CopyRow &row) override
    {
        if (!m_rows.next(row))
            return false;
        m_digest.add(row);
        if (m_progress && m_digest.rows() % kProgressRows == 0)
            m_progress(m_table.name, m_digest.rows(), false);
        return true;
    }
    TableSum sum() const { return {m_table.name, m_digest.rows(), m_digest.hex()}; }

private:
    RowReader &m_rows;
    const CopyTable &m_table;
    TableDigest m_digest;
    const CopyProgress &m_progress;
};

} // namespace

QVector<TableSum> copyKnowledgeBase(CopyEnd &from, CopyEnd &to, const CopyProgress &progress)
{
    QVector<TableSum> sums;
    for (const CopyTable &t : copyTables()) {
        std::unique_ptr<RowReader> rows = from.read(t);
        SummingReader summing(*rows, t, progress);
        const qint64 written = to.write(t, summing);
        const TableSum sum = summing.sum();
        if (written != sum.rows)
            throw DataError(QStringLiteral("%1 rows of %2 were read but %3 written").arg(sum.rows).arg(t.name).arg(written));
        if (progress)
            progress(t.name, sum.rows, true);
        sums << sum;
    }
    to.setKeysGiven(from.keysGiven());
    return sums;
}

QVector<TableSum> sumKnowledgeBase(CopyEnd &end, const CopyProgress &progress)
{
    QVector<TableSum> sums;
    for (const CopyTable &t : copyTables()) {
        std::unique_ptr<RowReader> rows = end.read(t);
        SummingReader summing(*rows, t, progress);
        CopyRow row;
        while (summing.next(row)) {
        }
        if (progress)
            progress(t.name, summing.sum().rows, true);
        sums << summing.sum();
    }
    return sums;
}

} // namespace qakb::pg
