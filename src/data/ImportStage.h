#pragma once
// The staging table tbRec of the import window: the reading stores its pairs
// there, the administrator reviews them, and saving moves them into Main.
//
// Contract:
//  - ImportStager is the reader's sink: a question block appends a row
//    (Q, Q2; A stays NULL until an answer block sets it), an answer block sets
//    A of the row stored last, or appends a row with only A when it has stored
//    none. It writes through prepared statements and leaves the transaction
//    to the caller, so a whole reading is one transaction.
//  - saveStagedPair and saveAllStaged move pairs into Main with the fields of
//    ImportSaver (Q2, Q, A as text, P, Lang "Fa", Mazhab "شیعه") and remove
//    them from tbRec in the same transaction: a pair is never both saved and
//    still staged. A target subject that no longer exists is refused with
//    MissingSubjectError before anything is written.
//  - saveAllStaged is all or nothing: cancelled or failed, it rolls back and
//    every pair stays staged.
#include "data/Database.h"
#include "core/ImportReader.h"

#include <functional>

namespace qakb {

// The subject the pairs were to be filed under is gone (another client deleted it).
class MissingSubjectError : public DataError
{
public:
    explicit MissingSubjectError(qint64 subject)
        : DataError(QStringLiteral("No subject has the SubID %1; nothing was saved").arg(subject)), m_subject(subject)
    {
    }
    qint64 subject() const { return m_subject; }

private:
    qint64 m_subject;
};

class ImportStager : public ImportSink
{
public:
    explicit ImportStager(Database &db);
    ~ImportStager() override;
    ImportStager(const ImportStager &) = delete;
    ImportStager &operator=(const ImportStager &) = delete;

    void addQuestion(QByteArrayView q, QByteArrayView q2) override;
    void setAnswer(QByteArrayView a) override;

    // Rows appended so far.
    qint64 staged() const { return m_staged; }

private:
    Database &m_db;
    Statement m_addQuestion;
    Statement m_addAnswer;
    Statement m_setAnswer;
    qint64 m_last = 0; // rowid of the row stored last
    qint64 m_staged = 0;
};

// Removes every staged pair (one statement, in the caller's transaction or its own).
void emptyStaging(Database &db);

// Writes the question and answer texts of a staged pair (a field given as a
// null string is left as it is).
void updateStagedPair(Database &db, qint64 rowid, const QString &q, const QString &a);

// Moves the staged pair with this rowid into Main under `subject`. Returns
// false when no such pair is staged (nothing is written).
bool saveStagedPair(Database &db, qint64 rowid, qint64 subject);

// Called every few pairs with the pairs saved so far and the number staged;
// returning false cancels the save.
using SaveProgress = std::function<bool(qint64 done, qint64 total)>;

// Moves every staged pair, in staging order, into Main under `subject` in one
// transaction. Returns the number saved, or -1 when cancelled (nothing saved).
qint64 saveAllStaged(Database &db, qint64 subject, const SaveProgress &progress = {});

} // namespace qakb
