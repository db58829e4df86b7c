#include "data/ImportStage.h"
#include "data/history/History.h"

#include "data/ImportSave.h"

#include <limits>
#include <sqlite3.h>

namespace qakb {

namespace {

int bindText(sqlite3_stmt *st, int index, QByteArrayView text)
{
    // An empty view may have no data pointer; SQLite would read that as NULL.
    return sqlite3_bind_text64(st, index, text.isEmpty() ? "" : text.data(), sqlite3_uint64(text.size()),
                               SQLITE_STATIC, SQLITE_UTF8);
}

sqlite3_stmt *prepareRaw(Database &db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("prepare a statement of the staging table"));
    return st;
}

void run(Database &db, sqlite3_stmt *st, const QString &what)
{
    if (sqlite3_step(st) != SQLITE_DONE) {
        sqlite3_reset(st);
        db.fail(what);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    db.noteWrite();
}

QByteArrayView columnText(sqlite3_stmt *st, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(st, column)) : QByteArrayView();
}

// A statement finalised when it goes out of scope.
struct RawStatement
{
    sqlite3_stmt *st;
    ~RawStatement() { sqlite3_finalize(st); }
};

void requireSubject(Database &db, qint64 subject)
{
    if (!subjectExists(db, subject))
        throw MissingSubjectError(subject);
}

} // namespace

ImportStager::ImportStager(Database &db) : m_db(db)
{
    m_addQuestion = prepareRaw(db, "INSERT INTO tbRec (Q2, Q) VALUES (?, ?)");
    m_addAnswer = prepareRaw(db, "INSERT INTO tbRec (A) VALUES (?)");
    m_setAnswer = prepareRaw(db, "UPDATE tbRec SET A = ? WHERE rowid = ?");
}

ImportStager::~ImportStager()
{
    sqlite3_finalize(m_addQuestion);
    sqlite3_finalize(m_addAnswer);
    sqlite3_finalize(m_setAnswer);
}

void ImportStager::addQuestion(QByteArrayView q, QByteArrayView q2)
{
    if (bindText(m_addQuestion, 1, q2) != SQLITE_OK || bindText(m_addQuestion, 2, q) != SQLITE_OK)
        m_db.fail(QStringLiteral("bind a staged question"));
    run(m_db, m_addQuestion, QStringLiteral("stage a question"));
    m_last = m_db.lastInsertRowId();
    ++m_staged;
}

void ImportStager::setAnswer(QByteArrayView a)
{
    if (m_last == 0) {
        if (bindText(m_addAnswer, 1, a) != SQLITE_OK)
            m_db.fail(QStringLiteral("bind a staged answer"));
        run(m_db, m_addAnswer, QStringLiteral("stage an answer"));
        m_last = m_db.lastInsertRowId();
        ++m_staged;
        return;
    }
    if (bindText(m_setAnswer, 1, a) != SQLITE_OK || sqlite3_bind_int64(m_setAnswer, 2, m_last) != SQLITE_OK)
        m_db.fail(QStringLiteral("bind a staged answer"));
    run(m_db, m_setAnswer, QStringLiteral("stage an answer"));
}

void emptyStaging(Database &db)
{
    db.exec(QStringLiteral("DELETE FROM tbRec"));
    db.noteWrite();
}

void updateStagedPair(Database &db, qint64 rowid, const QString &q, const QString &a)
{
    if (q.isNull() && a.isNull())
        return;
    Database::Transaction tx(db);
    if (!q.isNull()) {
        Statement st = db.prepare(QStringLiteral("UPDATE tbRec SET Q = ? WHERE rowid = ?"));
        st.bind(1, q);
        st.bind(2, rowid);
        st.step();
    }
    if (!a.isNull()) {
        Statement st = db.prepare(QStringLiteral("UPDATE tbRec SET A = ? WHERE rowid = ?"));
        st.bind(1, a);
        st.bind(2, rowid);
        st.step();
    }
    tx.commit();
}

bool saveStagedPair(Database &db, qint64 rowid, qint64 subject)
{
    Database::Transaction tx(db);
    requireSubject(db, subject);
    history::Command cmd(db, history::Kind::QuestionInsert, subject);
    RawStatement row{prepareRaw(db, "SELECT Q2, Q, A FROM tbRec WHERE rowid = ?")};
    sqlite3_bind_int64(row.st, 1, rowid);
    const int rc = sqlite3_step(row.st);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        db.fail(QStringLiteral("read a staged pair"));
    ImportSaver saver(db, subject);
    saver.save(columnText(row.st, 0), columnText(row.st, 1), columnText(row.st, 2));
    sqlite3_reset(row.st);
    RawStatement drop{prepareRaw(db, "DELETE FROM tbRec WHERE rowid = ?")};
    sqlite3_bind_int64(drop.st, 1, rowid);
    run(db, drop.st, QStringLiteral("remove a saved pair from the staging table"));
    cmd.close();
    tx.commit();
    return true;
}

qint64 saveAllStaged(Database &db, qint64 subject, const SaveProgress &progress)
{
    // Pairs go in batches, each saved and then removed from tbRec, so the
    // removal's work is spread over the run and progress covers it too.
    constexpr int kBatch = 256;
    Database::Transaction tx(db);
    requireSubject(db, subject);
    history::Command cmd(db, history::Kind::ImportSave, subject);
    qint64 total = 0;
    {
        Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM tbRec"));
        if (count.step())
            total = count.int64(0);
    }
    if (progress && !progress(0, total))
        return -1;
    ImportSaver saver(db, subject);
    RawStatement rows{prepareRaw(db, "SELECT rowid, Q2, Q, A FROM tbRec WHERE rowid > ? ORDER BY rowid LIMIT ?")};
    RawStatement drop{prepareRaw(db, "DELETE FROM tbRec WHERE rowid > ? AND rowid <= ?")};
    qint64 done = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        sqlite3_bind_int64(rows.st, 1, after);
        sqlite3_bind_int(rows.st, 2, kBatch);
        qint64 last = after;
        int rc;
        while ((rc = sqlite3_step(rows.st)) == SQLITE_ROW) {
            last = sqlite3_column_int64(rows.st, 0);
            saver.save(columnText(rows.st, 1), columnText(rows.st, 2), columnText(rows.st, 3));
            ++done;
        }
        if (rc != SQLITE_DONE)
            db.fail(QStringLiteral("read the staged pairs"));
        sqlite3_reset(rows.st);
        if (last == after)
            break;
        sqlite3_bind_int64(drop.st, 1, after);
        sqlite3_bind_int64(drop.st, 2, last);
        run(db, drop.st, QStringLiteral("remove the saved pairs from the staging table"));
        after = last;
        if (progress && !progress(done, total))
            return -1;
    }
    cmd.close();
    tx.commit();
    return done;
}

} // namespace qakb
