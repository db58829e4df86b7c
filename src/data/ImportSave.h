#pragma once
// Files imported question/answer pairs into Main as the import window's save
// does: Q2, Q and A copied as text (a field the reading never set is stored
// as the empty text), P the target subject, Lang "Fa", Mazhab "شیعه".
//
// As a sink of the import reader it writes each pair once the reading can no
// longer change it (when the next question arrives, or at finish()), so a
// whole import streams through with one pair in memory. The caller owns the
// transaction: run the reading and finish() inside one Database::Transaction
// and commit, and the import is all or nothing.
#include "data/Database.h"
#include "core/ImportReader.h"

namespace qakb {

class ImportSaver : public ImportSink
{
public:
    ImportSaver(Database &db, qint64 subject);
    ~ImportSaver() override;
    ImportSaver(const ImportSaver &) = delete;
    ImportSaver &operator=(const ImportSaver &) = delete;

    void addQuestion(QByteArrayView q, QByteArrayView q2) override;
    void setAnswer(QByteArrayView a) override;

    // Writes the pair still held. Returns the number of pairs written in all.
    qint64 finish();
    // Pairs the reading has staged so far (including the one still held).
    qint64 staged() const { return m_staged; }
    qint64 saved() const { return m_saved; }

    // Writes one pair directly (texts in UTF-8).
    void save(QByteArrayView q2, QByteArrayView q, QByteArrayView a);

private:
    void flush();

    Database &m_db;
    qint64 m_subject;
    Statement m_insert;
    bool m_holding = false;
    QByteArray m_q, m_q2, m_a;
    qint64 m_staged = 0;
    qint64 m_saved = 0;
};

// True when a subject with this id exists (0, "no subject", always does).
bool subjectExists(Database &db, qint64 subject);

} // namespace qakb
