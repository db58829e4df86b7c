#include "pg/PgConnection.h"

#include <QHash>
#include <QUrl>
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace qakb::pg {

namespace {

// Type numbers of the server's built-in types (pg_type.oid).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700, kText = 25, kVarchar = 1043;

// The server's notices (a DROP ... IF EXISTS that found nothing, say) are
// not errors; libpq would print them on standard error.
void ignoreNotice(void *, const char *) {}

// SQLSTATE for a connection that broke without a word from the server.
const char *const kConnectionFailure = "08006";

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

} // namespace

void ResultDeleter::operator()(pg_result *r) const
{
    PQclear(r);
}

QString canonicalName(const QString &name)
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        const char *const known[] = {"Subject", "SubID", "Parent", "ItemOrder", "Title", "Main", "P", "Q", "Q2", "A",
                                     "Lang", "Mazhab", "Users", "UserID", "UserName", "Password", "tbRec",
                                     "tbGraphic", "GraphID", "GName", "Visible", "Visible2", "Hint", "Height",
                                     "Width", "Left", "Top", "Color1", "Color2", "tbPic", "PicID", "Pic", "tbMenu",
                                     "MenuID"};
        for (const char *n : known)
            h.insert(QString::fromLatin1(n).toLower(), QString::fromLatin1(n));
        return h;
    }();
    return names.value(name, name);
}

QString serverName(const QString &name)
{
    if (name == QLatin1String("Left") || name == QLatin1String("Top"))
        return name;
    return name.toLower();
}

namespace {

// SQL of the knowledge base written for SQLite, as the server reads it.
class ServerDialect : public SqlDialect
{
public:
    QString quoteName(const QString &name) const override
    {
        return QLatin1Char('"') + serverName(name) + QLatin1Char('"');
    }
    QString rowId(const QString &table) const override
    {
        // The tables whose rowid SQLite makes the key column they declare.
        static const QHash<QString, QString> keys{{QStringLiteral("subject"), QStringLiteral("subid")},
                                                  {QStringLiteral("users"), QStringLiteral("userid")},
                                                  {QStringLiteral("tbgraphic"), QStringLiteral("graphid")},
                                                  {QStringLiteral("tbmenu"), QStringLiteral("menuid")}};
        return keys.value(table.toLower(), QStringLiteral("rowid"));
    }
    QString returningKey(const QString &table) const override
    {
        return QStringLiteral(" RETURNING ") + rowId(table);
    }
    QString nullsFirst() const override { return QStringLiteral(" NULLS FIRST"); }
    // The server's LIKE takes backslash as its escape character unless told.
    QString likeEnd() const override { return QStringLiteral(" ESCAPE ''"); }
    QString jsonIntegers() const override
    {
        return QStringLiteral("SELECT CAST(jsonb_array_elements_text(CAST(? AS jsonb)) AS bigint)");
    }
};

} // namespace

QString statementSummary(const QString &sql)
{
    QString s = sql.simplified();
    if (s.size() > 60)
        s = s.left(57) + QStringLiteral("...");
    return s;
}

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The length of the dollar-quote opening tag at i ($$ or $tag$), or 0.
int dollarTag(const QString &sql, int i)
{
    int j = i + 1;
    if (j < sql.size() && sql.at(j).isDigit())
        return 0; // $1: a placeholder
    while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
        ++j;
    return j < sql.size() && sql.at(j) == QLatin1Char('$') ? j - i + 1 : 0;
}

// The index just past the quoted text that starts at i with quote.
int skipQuoted(const QString &sql, int i, QChar quote, bool backslashEscapes)
{
    for (int j = i + 1; j < sql.size(); ++j) {
        if (backslashEscapes && sql.at(j) == QLatin1Char('\\')) {
            ++j;
        } else if (sql.at(j) == quote) {
            if (j + 1 < sql.size() && sql.at(j + 1) == quote)
                ++j; // a doubled quote stands for itself
            else
                return j + 1;
        }
    }
    return int(sql.size());
}

// The index just past the (nesting) block comment that starts at i.
int skipBlockComment(const QString &sql, int i)
{
    int depth = 0;
    for (int j = i; j + 1 < sql.size(); ++j) {
        if (sql.at(j) == QLatin1Char('/') && sql.at(j + 1) == QLatin1Char('*')) {
            ++depth;
            ++j;
        } else if (sql.at(j) == QLatin1Char('*') && sql.at(j + 1) == QLatin1Char('/')) {
            ++j;
            if (--depth == 0)
                return j + 1;
        }
    }
    return int(sql.size());
}

} // namespace

QString numberPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int questionMarks = 0;
    bool numbered = false;
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        int end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const bool escapeString = c == QLatin1Char('\'') && i > 0
                && (sql.at(i - 1) == QLatin1Char('E') || sql.at(i - 1) == QLatin1Char('e'))
                && (i < 2 || !isNameChar(sql.at(i - 2)));
            end = skipQuoted(sql, i, c, escapeString);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            end = sql.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? int(sql.size()) : end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            end = skipBlockComment(sql, i);
        } else if (c == QLatin1Char('$') && (i == 0 || !isNameChar(sql.at(i - 1)))) {
            if (const int tag = dollarTag(sql, i)) {
                const int close = sql.indexOf(sql.mid(i, tag), i + tag);
                end = close < 0 ? int(sql.size()) : close + tag;
            } else if (next.isDigit()) {
                numbered = true;
            }
        } else if (c == QLatin1Char('?')) {
            out += QStringLiteral("$%1").arg(++questionMarks);
            i = end;
            continue;
        }
        out += QStringView(sql).mid(i, end - i);
        i = end;
    }
    if (numbered && questionMarks > 0)
        throw DataError(QStringLiteral("The statement mixes ? and $n placeholders: %1").arg(statementSummary(sql)));
    return out;
}

// ---- Statement ----

Statement::Statement(Connection *connection, const QString &sql)
    : m_connection(connection), m_sql(sql.contains(QLatin1Char('?')) ? numberPlaceholders(sql) : sql)
{
}

void Statement::bind(int index, const QVariant &v)
{
    if (index < 1 || index > 65535)
        throw DataError(QStringLiteral("Parameter $%1 out of range in: %2").arg(index).arg(statementSummary(m_sql)));
    if (size_t(index) > m_params.size())
        m_params.resize(size_t(index));
    Parameter &p = m_params[size_t(index - 1)];
    p = Parameter();
    // A null QString is SQL NULL; an empty one is the empty text.
    if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull()))
        return;
    p.null = false;
    if (isInteger(v)) {
        p.bytes = QByteArray::number(v.toLongLong());
    } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        p.bytes = QByteArray::number(v.toDouble(), 'g', 17);
    } else if (v.typeId() == QMetaType::QByteArray) {
        p.bytes = v.toByteArray();
        p.binary = true;
    } else {
        p.bytes = v.toString().toUtf8();
    }
}

void Statement::run()
{
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    for (const Parameter &p : m_params) {
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    m_result = m_connection->run(m_sql.toUtf8(), values, lengths, formats);
    m_rows = PQntuples(m_result.get());
    // Rows written; a SELECT's count of rows read is no change.
    const QByteArray command = PQcmdStatus(m_result.get());
    const bool writes = command.startsWith("INSERT") || command.startsWith("UPDATE") || command.startsWith("DELETE")
        || command.startsWith("MERGE");
    m_changes = writes ? QByteArray(PQcmdTuples(m_result.get())).toLongLong() : 0;
}

bool Statement::step()
{
    if (!m_result) {
        run();
        m_row = -1;
    }
    if (m_row < m_rows)
        ++m_row;
    return m_row < m_rows;
}

void Statement::reset()
{
    m_result.reset();
    m_params.clear();
    m_row = -1;
    m_rows = 0;
    m_changes = 0;
}

int Statement::columnCount() const
{
    return m_result ? PQnfields(m_result.get()) : 0;
}

QString Statement::columnName(int i) const
{
    return canonicalName(QString::fromUtf8(PQfname(m_result.get(), i)));
}

const char *Statement::raw(int i) const
{
    if (!m_result || m_row < 0 || m_row >= m_rows || i < 0 || i >= PQnfields(m_result.get()))
        throw DataError(QStringLiteral("No value %1 in the current row of: %2").arg(i).arg(statementSummary(m_sql)));
    return PQgetvalue(m_result.get(), m_row, i);
}

bool Statement::isNull(int i) const
{
    raw(i);
    return PQgetisnull(m_result.get(), m_row, i);
}

QVariant Statement::value(int i) const
{
    const char *v = raw(i);
    if (PQgetisnull(m_result.get(), m_row, i))
        return QVariant();
    const int length = PQgetlength(m_result.get(), m_row, i);
    switch (PQftype(m_result.get(), i)) {
    case kBool:
        // SQLite has no booleans: truth reads as the integer it stores.
        return QVariant(qlonglong(v[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(QByteArray(v, length).toLongLong());
    case kFloat4:
    case kFloat8:
        return QVariant(QByteArray(v, length).toDouble());
    case kNumeric: {
        // A sum of integers comes back as numeric: whole numbers stay integers.
        bool whole = false;
        const qlonglong n = QByteArray(v, length).toLongLong(&whole);
        return whole ? QVariant(n) : QVariant(QByteArray(v, length).toDouble());
    }
    case kBytea: {
        size_t n = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
        if (!bytes)
            throw DataError(QStringLiteral("Out of memory reading a blob of: %1").arg(statementSummary(m_sql)));
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(v, length));
    }
}

QByteArray Statement::utf8(int i) const
{
    const char *v = raw(i);
    if (PQgetisnull(m_result.get(), m_row, i))
        return QByteArray();
    switch (PQftype(m_result.get(), i)) {
    case kText:
    case kVarchar:
        return QByteArray(v, PQgetlength(m_result.get(), m_row, i));
    default:
        return QByteArray();
    }
}

qint64 Statement::int64(int i) const
{
    const QVariant v = value(i);
    return v.typeId() == QMetaType::QString ? v.toString().toLongLong() : v.toLongLong();
}

QString Statement::text(int i) const
{
    if (isNull(i))
        return QString();
    const QVariant v = value(i);
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// ---- Connection ----

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

void Connection::open(const QString &conninfo, bool readOnly)
{
    close();
    m_conninfo = conninfo;
    m_readOnly = readOnly;
    connect();
}

void Connection::connect()
{
    const QByteArray info = m_conninfo.toUtf8();
    // The connection string may be a URL or key=value pairs; the program's
    // own settings come after it and cannot be overridden by it.
    const char *const keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
    const char *const values[] = {info.constData(), "qakb", "UTF8", nullptr};
    pg_conn *conn = PQconnectdbParams(keywords, values, 1);
    if (!conn)
        throw DataError(QStringLiteral("Cannot connect to the server: out of memory"), QString::fromLatin1("08001"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn)).simplified();
        PQfinish(conn);
        throw DataError(QStringLiteral("Cannot connect to the server: %1").arg(msg), QString::fromLatin1("08001"));
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    m_conn = conn;
    m_depth = 0;
    try {
        // Backslashes in literals are plain characters, as in SQLite.
        exec(QStringLiteral("SET standard_conforming_strings = on"));
        if (m_readOnly)
            exec(QStringLiteral("SET default_transaction_read_only = on"));
    } catch (...) {
        close();
        throw;
    }
}

bool Connection::isBroken() const
{
    if (!m_conn)
        return true;
    // A server that stopped or ended the connection has closed its end: the
    // socket reads as ready, and reading it tells libpq so. (A cut cable
    // says nothing until a statement fails; the one after it reconnects.)
    // Its last words (a FATAL message) may come before the end.
    const int fd = PQsocket(m_conn);
    for (int reads = 0; fd >= 0 && reads < 8 && PQstatus(m_conn) == CONNECTION_OK; ++reads) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !PQconsumeInput(m_conn))
            break;
    }
    return PQstatus(m_conn) == CONNECTION_BAD;
}

const SqlDialect &Connection::dialect() const
{
    static const ServerDialect dialect;
    return dialect;
}

void Connection::reconnect()
{
    close();
    connect();
}

void Connection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_depth = 0;
}

QString Connection::describe() const
{
    if (!m_conn)
        return QStringLiteral("(no server)");
    const QString host = QString::fromUtf8(PQhost(m_conn));
    return QStringLiteral("postgresql://%1:%2/%3")
        .arg(host.startsWith(QLatin1Char('/')) ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host,
             QString::fromUtf8(PQport(m_conn)), QString::fromUtf8(PQdb(m_conn)));
}

void Connection::requireOpen() const
{
    if (!m_conn)
        throw DataError(QStringLiteral("Not connected to a server"), QString::fromLatin1(kConnectionFailure));
}

DataError Connection::error(const pg_result *result, const QString &what) const
{
    QString state = result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    QString msg = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) : QString();
    if (msg.isEmpty())
        msg = QString::fromUtf8(m_conn ? PQerrorMessage(m_conn) : "not connected").trimmed();
    if (state.isEmpty() || (m_conn && PQstatus(m_conn) == CONNECTION_BAD)) {
        if (state.isEmpty() || !state.startsWith(QLatin1String("08")))
            state = QString::fromLatin1(kConnectionFailure);
        msg = QStringLiteral("the connection to the server was lost (%1)").arg(msg.simplified());
    }
    if (result) {
        const QString detail = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL));
        if (!detail.isEmpty())
            msg += QStringLiteral(" (%1)").arg(detail);
    }
    return DataError(QStringLiteral("%1 failed: %2 [SQLSTATE %3]").arg(what, msg, state), state);
}

Result Connection::run(const QByteArray &sql, const std::vector<const char *> &values,
                       const std::vector<int> &lengths, const std::vector<int> &formats)
{
    requireOpen();
    Result r(values.empty() ? PQexec(m_conn, sql.constData())
                            : PQexecParams(m_conn, sql.constData(), int(values.size()), nullptr, values.data(),
                                           lengths.data(), formats.data(), 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        throw error(r.get(), statementSummary(QString::fromUtf8(sql)));
    return r;
}

void Connection::exec(const QString &sql)
{
    run(sql.toUtf8());
}

std::unique_ptr<BackendStatement> Connection::prepare(const QString &sql)
{
    requireOpen();
    return std::make_unique<Statement>(this, sql);
}

QStringList Connection::columns(const QString &table)
{
    // The rowid column is the row's identity, which SQLite does not list
    // among a table's columns either.
    Statement st(this, QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                      "AND attnum > 0 AND NOT attisdropped AND attname <> 'rowid' ORDER BY attnum"));
    st.bind(1, table.toLower());
    QStringList cols;
    while (st.step())
        cols << canonicalName(st.text(0));
    if (cols.isEmpty())
        throw DataError(QStringLiteral("Table %1 does not exist").arg(table), QString::fromLatin1("42P01"));
    return cols;
}

void Connection::beginTransaction()
{
    exec(m_depth == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT sp%1").arg(m_depth));
    ++m_depth;
}

void Connection::commitTransaction()
{
    if (m_depth <= 0)
        throw DataError(QStringLiteral("No transaction to commit"));
    // The transaction ends here whether or not the statement succeeds.
    const int level = --m_depth;
    if (level > 0) {
        exec(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(level));
        return;
    }
    // The server answers COMMIT of a failed transaction with a rollback,
    // not with an error.
    Result r = run(QByteArrayLiteral("COMMIT"));
    if (qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
        throw DataError(QStringLiteral("COMMIT failed: the server rolled the transaction back after an earlier error"),
                        QString::fromLatin1("25P02"));
}

void Connection::rollbackTransaction()
{
    if (m_depth <= 0)
        throw DataError(QStringLiteral("No transaction to roll back"));
    const int level = --m_depth;
    if (level == 0)
        exec(QStringLiteral("ROLLBACK"));
    else
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT sp%1; RELEASE SAVEPOINT sp%1").arg(level));
}

QString Connection::quoteIdentifier(const QString &name) const
{
    requireOpen();
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw error(nullptr, QStringLiteral("Quoting the name %1").arg(name));
    const QString out = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return out;
}

void Connection::listen(const QString &channel)
{
    exec(QStringLiteral("LISTEN ") + quoteIdentifier(channel));
}

void Connection::notify(const QString &channel, const QString &payload)
{
    Statement st(this, QStringLiteral("SELECT pg_notify($1, $2)"));
    st.bind(1, channel);
    st.bind(2, payload);
    st.step();
}

QList<ChangeNotice> Connection::notices()
{
    requireOpen();
    if (!PQconsumeInput(m_conn))
        throw error(nullptr, QStringLiteral("Reading notices"));
    QList<ChangeNotice> out;
    while (PGnotify *n = PQnotifies(m_conn)) {
        out.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra), n->be_pid});
        PQfreemem(n);
    }
    return out;
}

int Connection::socketDescriptor() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

QList<ChangeNotice> Connection::waitForNotices(int msecs)
{
    QList<ChangeNotice> out = notices();
    if (!out.isEmpty())
        return out;
    pollfd fd{socketDescriptor(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&fd, 1, msecs);
    } while (rc < 0 && errno == EINTR);
    return notices();
}

void appendCopyText(QByteArray &row, const QVariant &v)
{
    if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull())) {
        row += "\\N";
        return;
    }
    if (isInteger(v)) {
        row += QByteArray::number(v.toLongLong());
        return;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        row += QByteArray::number(v.toDouble(), 'g', 17);
        return;
    }
    if (v.typeId() == QMetaType::QByteArray) {
        // bytea's hex input form, its backslash doubled for COPY.
        row += "\\\\x";
        row += v.toByteArray().toHex();
        return;
    }
    const QByteArray text = v.toString().toUtf8();
    for (const char c : text) {
        switch (c) {
        case '\\':
            row += "\\\\";
            break;
        case '\t':
            row += "\\t";
            break;
        case '\n':
            row += "\\n";
            break;
        case '\r':
            row += "\\r";
            break;
        default:
            row += c;
        }
    }
}

qint64 Connection::copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next)
{
    requireOpen();
    const QString what = statementSummary(sql);
    Result start(PQexec(m_conn, sql.toUtf8().constData()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        throw error(start.get(), what);
    QByteArray chunk;
    bool more = true;
    try {
        while (more) {
            chunk.clear();
            more = next(chunk);
            if (!chunk.isEmpty() && PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) != 1)
                throw error(nullptr, what);
        }
    } catch (...) {
        PQputCopyEnd(m_conn, "cancelled by the program");
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
        throw;
    }
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        throw error(nullptr, what);
    Result end(PQgetResult(m_conn));
    while (PGresult *r = PQgetResult(m_conn))
        PQclear(r);
    if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
        throw error(end.get(), what);
    return QByteArray(PQcmdTuples(end.get())).toLongLong();
}

int Connection::serverVersion() const
{
    return m_conn ? PQserverVersion(m_conn) : 0;
}

} // namespace qakb::pg
