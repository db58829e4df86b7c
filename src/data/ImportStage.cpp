#include "data/ImportStage.h"
#include "data/history/History.h"

#include "data/ImportSave.h"

#include <limits>

namespace qakb {

namespace {

// Runs a statement that writes, ready for its next use afterwards.
void run(Database &db, Statement &st)
{
    st.step();
    st.reset();
    db.noteWrite();
}

void requireSubject(Database &db, qint64 subject)
{
    if (!subjectExists(db, subject))
        throw MissingSubjectError(subject);
}

} // namespace

ImportStager::ImportStager(Database &db)
    : m_db(db),
      m_addQuestion(db.prepare(QStringLiteral("INSERT INTO tbRec (Q2, Q) VALUES (?, ?)")
                               + db.dialect().returningKey(QStringLiteral("tbRec")))),
      m_addAnswer(db.prepare(QStringLiteral("INSERT INTO tbRec (A) VALUES (?)")
                             + db.dialect().returningKey(QStringLiteral("tbRec")))),
      m_setAnswer(db.prepare(QStringLiteral("UPDATE tbRec SET A = ? WHERE %1 = ?")
                                 .arg(db.dialect().rowId(QStringLiteral("tbRec")))))
{
}

ImportStager::~ImportStager() = default;

void ImportStager::addQuestion(QByteArrayView q, QByteArrayView q2)
{
    m_addQuestion.bindText(1, q2);
    m_addQuestion.bindText(2, q);
    m_last = m_addQuestion.insert();
    m_addQuestion.reset();
    m_db.noteWrite();
    ++m_staged;
}

void ImportStager::setAnswer(QByteArrayView a)
{
    if (m_last == 0) {
        m_addAnswer.bindText(1, a);
        m_last = m_addAnswer.insert();
        m_addAnswer.reset();
        m_db.noteWrite();
        ++m_staged;
        return;
    }
    m_setAnswer.bindText(1, a);
    m_setAnswer.bind(2, m_last);
    run(m_db, m_setAnswer);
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
    const QString key = db.dialect().rowId(QStringLiteral("tbRec"));
    Statement row = db.prepare(QStringLiteral("SELECT Q2, Q, A FROM tbRec WHERE %1 = ?").arg(key));
    row.bind(1, rowid);
    if (!row.step())
        return false;
    ImportSaver saver(db, subject);
    saver.save(row.textView(0), row.textView(1), row.textView(2));
    row.reset();
    Statement drop = db.prepare(QStringLiteral("DELETE FROM tbRec WHERE %1 = ?").arg(key));
    drop.bind(1, rowid);
    run(db, drop);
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
    const QString key = db.dialect().rowId(QStringLiteral("tbRec"));
    Statement rows =
        db.prepare(QStringLiteral("SELECT %1, Q2, Q, A FROM tbRec WHERE %1 > ? ORDER BY %1 LIMIT ?").arg(key));
    Statement drop = db.prepare(QStringLiteral("DELETE FROM tbRec WHERE %1 > ? AND %1 <= ?").arg(key));
    qint64 done = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        rows.bind(1, after);
        rows.bind(2, kBatch);
        qint64 last = after;
        while (rows.step()) {
            last = rows.int64(0);
            saver.save(rows.textView(1), rows.textView(2), rows.textView(3));
            ++done;
        }
        rows.reset();
        if (last == after)
            break;
        drop.bind(1, after);
        drop.bind(2, last);
        run(db, drop);
        after = last;
        if (progress && !progress(done, total))
            return -1;
    }
    cmd.close();
    tx.commit();
    return done;
}

} // namespace qakb
