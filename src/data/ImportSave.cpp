#include "data/ImportSave.h"

#include <sqlite3.h>

namespace qakb {

namespace {

const char *const kInsert =
    "INSERT INTO Main (Q2, Q, A, P, Lang, Mazhab) VALUES (?, ?, ?, ?, 'Fa', '\xD8\xB4\xDB\x8C\xD8\xB9\xD9\x87')";

int bindText(sqlite3_stmt *st, int index, QByteArrayView text)
{
    // An empty view may have no data pointer; SQLite would read that as NULL.
    return sqlite3_bind_text64(st, index, text.isEmpty() ? "" : text.data(), sqlite3_uint64(text.size()),
                               SQLITE_STATIC, SQLITE_UTF8);
}

} // namespace

bool subjectExists(Database &db, qint64 subject)
{
    if (subject == 0)
        return true;
    Statement st = db.prepare(QStringLiteral("SELECT 1 FROM Subject WHERE SubID = ?"));
    st.bind(1, subject);
    return st.step();
}

ImportSaver::ImportSaver(Database &db, qint64 subject) : m_db(db), m_subject(subject)
{
    if (sqlite3_prepare_v2(db.handle(), kInsert, -1, &m_insert, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("prepare the import's insert"));
}

ImportSaver::~ImportSaver()
{
    sqlite3_finalize(m_insert);
}

void ImportSaver::save(QByteArrayView q2, QByteArrayView q, QByteArrayView a)
{
    sqlite3_reset(m_insert);
    if (bindText(m_insert, 1, q2) != SQLITE_OK || bindText(m_insert, 2, q) != SQLITE_OK
        || bindText(m_insert, 3, a) != SQLITE_OK || sqlite3_bind_int64(m_insert, 4, m_subject) != SQLITE_OK)
        m_db.fail(QStringLiteral("bind an imported pair"));
    if (sqlite3_step(m_insert) != SQLITE_DONE) {
        const QString what = QStringLiteral("save an imported pair");
        sqlite3_reset(m_insert);
        m_db.fail(what);
    }
    sqlite3_clear_bindings(m_insert);
    ++m_saved;
    m_db.noteWrite();
}

void ImportSaver::flush()
{
    if (!m_holding)
        return;
    m_holding = false;
    save(m_q2, m_q, m_a);
}

void ImportSaver::addQuestion(QByteArrayView q, QByteArrayView q2)
{
    flush();
    m_q.resize(0);
    m_q.append(q);
    m_q2.resize(0);
    m_q2.append(q2);
    m_a.resize(0);
    m_holding = true;
    ++m_staged;
}

void ImportSaver::setAnswer(QByteArrayView a)
{
    if (!m_holding && m_staged == 0) {
        m_q.resize(0);
        m_q2.resize(0);
        m_holding = true;
        ++m_staged;
    } else if (!m_holding) {
        // The last pair was written already; only a new question releases a
        // pair, so this cannot happen while the reading runs.
        return;
    }
    m_a.resize(0);
    m_a.append(a);
}

qint64 ImportSaver::finish()
{
    flush();
    return m_saved;
}

} // namespace qakb
