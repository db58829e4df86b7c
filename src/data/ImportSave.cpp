#include "data/ImportSave.h"


namespace qakb {

namespace {

const char *const kInsert =
    "INSERT INTO Main (Q2, Q, A, P, Lang, Mazhab) VALUES (?, ?, ?, ?, 'Fa', '\xD8\xB4\xDB\x8C\xD8\xB9\xD9\x87')";

} // namespace

bool subjectExists(Database &db, qint64 subject)
{
    if (subject == 0)
        return true;
    Statement st = db.prepare(QStringLiteral("SELECT 1 FROM Subject WHERE SubID = ?"));
    st.bind(1, subject);
    return st.step();
}

ImportSaver::ImportSaver(Database &db, qint64 subject)
    : m_db(db), m_subject(subject), m_insert(db.prepare(QString::fromUtf8(kInsert)))
{
}

ImportSaver::~ImportSaver() = default;

void ImportSaver::save(QByteArrayView q2, QByteArrayView q, QByteArrayView a)
{
    m_insert.bindText(1, q2);
    m_insert.bindText(2, q);
    m_insert.bindText(3, a);
    m_insert.bind(4, m_subject);
    m_insert.step();
    m_insert.reset();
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
