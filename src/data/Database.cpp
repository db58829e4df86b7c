#include "data/Database.h"

#include "match/FastLike.h"
#include "data/FastLikeSql.h"
#include "data/SqlFold.h"

#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

#include <mutex>

namespace qakb {

bool configureSqlite()
{
    static std::once_flag once;
    static bool configured = false;
    std::call_once(once, [] {
        configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
        sqlite3_initialize();
    });
    return configured;
}

// ---- Statement ----

Statement::Statement(Database *db, sqlite3_stmt *stmt, bool owned) : m_db(db), m_stmt(stmt), m_owned(owned) {}

Statement::Statement(Database *db, std::unique_ptr<BackendStatement> other) : m_db(db), m_other(std::move(other)) {}

Statement::Statement(Statement &&o) noexcept
    : m_db(o.m_db), m_stmt(o.m_stmt), m_owned(o.m_owned), m_other(std::move(o.m_other)),
      m_counted(o.m_counted), m_held(std::move(o.m_held))
{
    o.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&o) noexcept
{
    if (this != &o) {
        release();
        m_db = o.m_db;
        m_stmt = o.m_stmt;
        m_owned = o.m_owned;
        m_other = std::move(o.m_other);
        m_counted = o.m_counted;
        m_held = std::move(o.m_held);
        o.m_stmt = nullptr;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release()
{
    m_other.reset();
    if (!m_stmt)
        return;
    if (m_owned) {
        sqlite3_finalize(m_stmt);
    } else {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_stmt = nullptr;
    m_db->reportCommits();
}

int bindVariant(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    // A null QString is SQL NULL; an empty one is the empty text.
    if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull()))
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

void Statement::bind(int index, const QVariant &v)
{
    if (m_other) {
        m_other->bind(index, v);
        return;
    }
    if (bindVariant(m_stmt, index, v) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void Statement::bindText(int index, QByteArrayView text)
{
    if (m_other) {
        m_other->bind(index, QString::fromUtf8(text.isEmpty() ? QByteArrayView("") : text));
        return;
    }
    // An empty view may have no data pointer; SQLite would read that as NULL.
    if (sqlite3_bind_text64(m_stmt, index, text.isEmpty() ? "" : text.data(), sqlite3_uint64(text.size()),
                            SQLITE_STATIC, SQLITE_UTF8)
        != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void Statement::bindAll(const QVariantList &values, int first)
{
    for (int i = 0; i < values.size(); ++i)
        bind(first + i, values.at(i));
}

bool Statement::step()
{
    if (m_other) {
        const bool row = m_other->step();
        m_db->m_otherChanges = m_other->changes();
        if (!m_counted) { // the first step ran the statement
            m_counted = true;
            m_db->m_otherTotalChanges += m_db->m_otherChanges;
        }
        return row;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        m_db->reportCommits();
        return false;
    }
    const DataError error = m_db->lastError();
    sqlite3_reset(m_stmt);
    m_db->reportCommits();
    throw error;
}

void Statement::reset()
{
    if (m_other) {
        m_other->reset();
        m_counted = false;
        return;
    }
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_db->reportCommits();
}

qint64 Statement::insert()
{
    if (m_other) {
        const qint64 id = step() ? m_other->int64(0) : 0;
        while (step()) {
        }
        m_db->m_otherInsertId = id;
        return id;
    }
    while (step()) {
    }
    return sqlite3_last_insert_rowid(m_db->handle());
}

int Statement::columnCount() const { return m_other ? m_other->columnCount() : sqlite3_column_count(m_stmt); }

QString Statement::columnName(int i) const
{
    if (m_other)
        return m_other->columnName(i);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QVariant Statement::value(int i) const
{
    if (m_other)
        return m_other->value(i);
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        return QVariant(text(i));
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(m_stmt, i);
        const int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char *>(p), n));
    }
    default:
        return QVariant();
    }
}

qint64 Statement::int64(int i) const { return m_other ? m_other->int64(i) : sqlite3_column_int64(m_stmt, i); }

QString Statement::text(int i) const
{
    if (m_other)
        return m_other->text(i);
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    const int n = sqlite3_column_bytes(m_stmt, i);
    return p ? QString::fromUtf8(p, n) : QString();
}

bool Statement::isNull(int i) const
{
    return m_other ? m_other->isNull(i) : sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

QByteArrayView Statement::textView(int i) const
{
    if (m_other) {
        if (m_held.size() <= i)
            m_held.resize(i + 1);
        m_held[i] = m_other->utf8(i);
        return m_held.at(i);
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, i)) : QByteArrayView();
}

// ---- Database ----

struct CommitHook
{
    static int commit(void *db)
    {
        static_cast<Database *>(db)->noteCommit();
        return 0; // the commit goes on
    }
};

namespace {

// The SQL of the program as SQLite reads it.
class SqliteDialect : public SqlDialect
{
public:
    QString quoteName(const QString &name) const override { return QLatin1Char('"') + name + QLatin1Char('"'); }
    QString rowId(const QString &) const override { return QStringLiteral("rowid"); }
    QString returningKey(const QString &) const override { return {}; }
    QString nullsFirst() const override { return {}; }
    QString likeEnd() const override { return {}; } // our LIKE has no escape character
    QString jsonIntegers() const override { return QStringLiteral("SELECT value FROM json_each(?)"); }
};

void onRollback(void *observer)
{
    if (CommitObserver *o = static_cast<std::unique_ptr<CommitObserver> *>(observer)->get())
        o->rolledBack();
}

} // namespace

Database::Database() = default;

const SqlDialect &Database::dialect() const
{
    static const SqliteDialect sqlite;
    return m_other ? m_other->dialect() : sqlite;
}

FilterSql Database::filterSql() const
{
    const SqlDialect *d = &dialect();
    return FilterSql{[d](const QString &name) { return d->quoteName(name); }, d->likeEnd()};
}

bool Database::inTransaction() const
{
    if (m_other)
        return m_other->transactionDepth() > 0;
    return m_db && !sqlite3_get_autocommit(m_db);
}

void Database::open(std::unique_ptr<BackendConnection> connection, bool readOnly)
{
    close();
    if (!connection || !connection->isOpen())
        throw DataError(QStringLiteral("No connection to open"));
    m_file = connection->describe();
    m_readOnly = readOnly;
    m_other = std::move(connection);
}

void Database::ensureConnected()
{
    if (m_other->transactionDepth() > 0 || !m_other->isBroken())
        return;
    m_other->reconnect(); // throws while the server is still away
    m_columns.clear();
    noteWrite(); // rows read before may have changed meanwhile
}

Database::~Database() { close(); }

DataError Database::lastError(const QString &what) const
{
    if (!m_db)
        return DataError(QStringLiteral("database not open"));
    const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
    const int code = sqlite3_extended_errcode(m_db) & 0xff;
    static_assert(SQLITE_CORRUPT == 11 && SQLITE_NOTADB == 26, "DataError::isDamage() uses these codes");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return DataError(QStringLiteral("The database file %1 is damaged (%2). Restore it from a backup; "
                                        "the program cannot work on it as it is.")
                             .arg(m_file, msg),
                         code);
    return DataError(what.isEmpty() ? msg : what + QStringLiteral(": ") + msg, code);
}

void Database::fail(const QString &what) const
{
    throw lastError(what);
}

void Database::open(const QString &file, Mode mode)
{
    configureSqlite(); // in case main() has not: before the first connection
    close();
    if (mode != Mode::Create && !QFileInfo::exists(file))
        throw DataError(QStringLiteral("Database file not found: %1").arg(file));
    int flags = SQLITE_OPEN_NOMUTEX;
    QByteArray name = file.toUtf8();
    if (mode == Mode::Unchanging) {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = "file:" + QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/") + "?immutable=1";
    } else if (mode == Mode::ReadOnly) {
        flags |= SQLITE_OPEN_READONLY;
    } else {
        flags |= SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DataError(QStringLiteral("Cannot open %1: %2").arg(file, msg));
    }
    m_db = db;
    m_file = file;
    m_readOnly = mode == Mode::ReadOnly || mode == Mode::Unchanging;
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_commit_hook(m_db, CommitHook::commit, this);
    sqlite3_rollback_hook(m_db, onRollback, &m_observer);
    try {
        // None of these writes to the file.
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // Read pages straight from the file's mapping: browsing a large base
        // then costs no read calls and no copies.
        exec(QStringLiteral("PRAGMA mmap_size = 1073741824"));
        exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // Text comparison in filters distinguishes letter case.
        exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
        // Our own LIKE, the same comparison made fast; it must come after the
        // pragma above, which puts back the built-in function.
        registerFastLike(m_db);
        // fold(), for the filters of a spelling-insensitive search.
        registerFoldFunction(m_db);
        // kafyeh(), for the subject searches.
        registerKafYehFunction(m_db);
        if (mode == Mode::Create)
            useWriteAheadLog();
    } catch (...) {
        close();
        throw;
    }
}

void Database::useWriteAheadLog()
{
    Statement st = prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!st.step() || st.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw DataError(QStringLiteral("Cannot switch %1 to write-ahead logging").arg(m_file));
}

void Database::close()
{
    for (sqlite3_stmt *s : std::as_const(m_cache))
        sqlite3_finalize(s);
    m_cache.clear();
    m_columns.clear();
    m_observer.reset();
    m_commitPending = false;
    m_other.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_savepoints = 0;
    m_dataVersion = -1;
}

void Database::exec(const QString &sql)
{
    if (m_other) {
        ensureConnected();
        m_other->exec(sql);
        return;
    }
    if (!m_db)
        fail(QString());
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        const DataError error = code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? lastError() : DataError(msg);
        reportCommits();
        throw error;
    }
    reportCommits();
}

void Database::setCommitObserver(std::unique_ptr<CommitObserver> observer)
{
    m_observer = std::move(observer);
    m_commitPending = false;
}

void Database::noteCommit()
{
    m_commitPending = true;
    if (m_observer && !m_reporting)
        m_observer->committing();
}

void Database::reportCommitsNow()
{
    if (m_reporting || !m_db || !sqlite3_get_autocommit(m_db))
        return;
    m_commitPending = false;
    if (!m_observer)
        return;
    m_reporting = true;
    m_observer->committed(*this);
    m_commitPending = false; // the observer's own commits
    m_reporting = false;
}

Statement Database::prepare(const QString &sql)
{
    if (m_other) {
        ensureConnected();
        return Statement(this, m_other->prepare(sql));
    }
    if (!m_db)
        fail(QString());
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QString());
    if (!stmt)
        throw DataError(QStringLiteral("empty SQL statement"));
    return Statement(this, stmt, true);
}

Statement Database::cached(const QString &sql)
{
    if (m_other)
        return prepare(sql);
    if (!m_db)
        fail(QString());
    sqlite3_stmt *stmt = m_cache.value(sql);
    if (!stmt) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK)
            fail(QString());
        m_cache.insert(sql, stmt);
    }
    return Statement(this, stmt, false);
}

qint64 Database::lastInsertRowId() const { return m_other ? m_otherInsertId : sqlite3_last_insert_rowid(m_db); }

qint64 Database::totalChanges() const
{
    return m_other ? m_otherTotalChanges : sqlite3_total_changes64(m_db);
}

int Database::changes() const { return m_other ? int(m_otherChanges) : sqlite3_changes(m_db); }

QStringList Database::columns(const QString &table)
{
    auto it = m_columns.constFind(table);
    if (it != m_columns.constEnd())
        return *it;
    QStringList cols;
    if (m_other) {
        ensureConnected();
        cols = m_other->columns(table);
        m_columns.insert(table, cols);
        return cols;
    }
    Statement st = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    st.bind(1, table);
    while (st.step())
        cols << st.text(0);
    if (cols.isEmpty())
        throw DataError(QStringLiteral("Table %1 does not exist").arg(table));
    m_columns.insert(table, cols);
    return cols;
}

quint64 Database::changeStamp(bool checkExternal)
{
    // A server says nothing of the writes of others: whoever asks reads again.
    if (checkExternal && m_other)
        ++m_stamp;
    if (checkExternal && m_db) {
        Statement st = cached(QStringLiteral("PRAGMA data_version"));
        if (st.step()) {
            const qint64 v = st.int64(0);
            if (m_dataVersion >= 0 && v != m_dataVersion)
                ++m_stamp;
            m_dataVersion = v;
        }
    }
    return m_stamp;
}

Database::Transaction::Transaction(Database &db) : m_db(db)
{
    if (BackendConnection *other = m_db.server()) {
        m_db.ensureConnected();
        other->beginTransaction();
        m_outermost = other->transactionDepth() == 1;
        m_changesAtStart = m_db.m_otherTotalChanges;
        return;
    }
    m_name = QStringLiteral("sp%1").arg(++m_db.m_savepoints);
    m_changesAtStart = sqlite3_total_changes64(m_db.handle());
    m_stampAtStart = m_db.m_stamp;
    m_outermost = m_db.handle() && sqlite3_get_autocommit(m_db.handle());
    try {
        m_db.exec(QStringLiteral("SAVEPOINT ") + m_name);
    } catch (...) {
        --m_db.m_savepoints;
        throw;
    }
}

Database::Transaction::~Transaction()
{
    if (BackendConnection *other = m_db.server(); other && !m_done) {
        try {
            other->rollbackTransaction();
        } catch (...) {
            // The connection is gone: the server rolled the work back itself.
        }
        // Work that wrote nothing leaves the cursors be.
        if (m_db.m_otherTotalChanges != m_changesAtStart)
            m_db.noteWrite();
        return;
    }
    if (!m_done) {
        try {
            // The transaction this savepoint began ends in a rollback, not
            // in the commit of nothing that a release would make of it.
            if (m_outermost) {
                m_db.exec(QStringLiteral("ROLLBACK"));
            } else {
                m_db.exec(QStringLiteral("ROLLBACK TO ") + m_name);
                m_db.exec(QStringLiteral("RELEASE ") + m_name);
            }
        } catch (...) {
        }
        --m_db.m_savepoints;
        // Cursors may have read rows written inside the rolled-back work;
        // work that wrote nothing leaves them be.
        if (m_db.handle() && sqlite3_total_changes64(m_db.handle()) != m_changesAtStart)
            m_db.noteWrite();
    }
}

void Database::Transaction::commit()
{
    if (BackendConnection *other = m_db.server()) {
        m_done = true; // a failed commit has ended the transaction as well
        m_db.noteWrite();
        other->commitTransaction();
        return;
    }
    m_db.exec(QStringLiteral("RELEASE ") + m_name);
    m_done = true;
    --m_db.m_savepoints;
    // A transaction around another one that already noted every row it
    // changed (a dataset's post, say) gives cursors nothing new to read.
    const bool notedInside = m_db.m_stamp != m_stampAtStart
        && sqlite3_total_changes64(m_db.handle()) == m_db.m_changesAtNote;
    if (!notedInside)
        m_db.noteWrite();
}

void Database::absorbBookkeeping(qint64 before)
{
    if (m_db && m_changesAtNote == before)
        m_changesAtNote = sqlite3_total_changes64(m_db);
}

void Database::noteWrite()
{
    ++m_stamp;
    m_changesAtNote = m_db ? sqlite3_total_changes64(m_db) : -1;
}

} // namespace qakb
