#pragma once
// The administrator's commands on the subject tree, on one connection.
//
// Contract:
//  - Every command is one transaction: it happens completely or the database
//    is left as it was (an error, a failing trigger, a killed process).
//  - A command that has nothing to do (move up on the first sibling, move
//    down on the last, move to the root on a root subject) writes nothing and
//    leaves the connection's change stamp alone.
//  - A subject that does not exist (deleted by another client meanwhile) is
//    an error and nothing is written; so is a title longer than
//    kTitleMaxLength and a move of a subject into its own branch. These are
//    SubjectEditError with a Fault that a window can turn into its own text;
//    failures of SQLite itself stay plain DataError.
//  - Titles are stored exactly as given (no trimming, no letter changes;
//    an empty title is accepted) and always as bound parameters.
//  - Siblings are taken in the tree's order: ItemOrder, ties (an empty
//    ItemOrder included, which comes first) by SubID.
#include "data/Database.h"

#include <QString>
#include <QVector>

namespace qakb {

class SubjectEditError : public DataError
{
public:
    enum class Fault
    {
        NoSuchSubject, // the subject acted on does not exist
        NoSuchParent,  // the new parent does not exist
        TitleTooLong,  // more than kTitleMaxLength characters
        IntoOwnBranch, // the new parent is the subject itself or lies below it
    };
    SubjectEditError(Fault fault, const QString &message) : DataError(message), m_fault(fault) {}
    Fault fault() const { return m_fault; }

private:
    Fault m_fault;
};

class SubjectEditor
{
public:
    // The most characters (UTF-16 code units, as QLineEdit::maxLength counts
    // them) a subject's Title holds. Title editors should set it as their
    // maximum length; insert() and rename() refuse longer titles.
    static constexpr int kTitleMaxLength = 255;

    explicit SubjectEditor(Database &db) : m_db(db) {}

    // A new subject under parentId (0: at the root) with an empty ItemOrder.
    // Returns its SubID.
    qint64 insert(qint64 parentId, const QString &title);

    void rename(qint64 id, const QString &title);

    struct DeletedBranch
    {
        QVector<qint64> subjects;  // the subject and everything below it, parents first
        QVector<qint64> questions; // rowids of the deleted rows of Main
    };
    // Deletes the subject, every subject below it (as SubjectHierarchy walks
    // the branch) and every question filed under any of them.
    DeletedBranch deleteBranch(qint64 id);

    struct OrderChange
    {
        qint64 id = 0;
        int itemOrder = 0;
    };
    struct Reorder
    {
        bool moved = false;           // false: it was first (last); nothing written
        qint64 otherId = 0;           // the sibling it exchanged places with
        QVector<OrderChange> written; // the rows whose ItemOrder changed
    };
    // Numbers the siblings 1..n in their present order, with the subject and
    // its previous (next) sibling exchanged. Only changed numbers are written.
    Reorder moveUp(qint64 id);
    Reorder moveDown(qint64 id);

    // Parent := 0, ItemOrder kept. False (nothing written) for a root subject.
    bool moveToRoot(qint64 id);
    // Parent := newParentId, ItemOrder kept; newParentId 0 is moveToRoot().
    // Refused (IntoOwnBranch) when newParentId is the subject or any subject
    // whose chain of Parent links reaches it.
    void moveUnder(qint64 id, qint64 newParentId);

private:
    Reorder move(qint64 id, int step);
    qint64 parentOf(qint64 id); // -1 when there is no such subject
    static void checkTitle(const QString &title);

    Database &m_db;
};

} // namespace qakb
