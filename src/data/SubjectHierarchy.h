#pragma once
// The subject hierarchy, read in one pass: each subject's children in sibling
// order, pre-order walks of a branch, and the chain of ancestors. The tree
// windows, the subject path, the branch of a search and the command line all
// walk it, so a damaged hierarchy looks the same everywhere:
//  - a subject whose Parent is 0, names no subject, or names itself is a root
//    (one that names itself is a loop of one and counts as cut);
//  - a loop of subjects that no root reaches is cut at its first subject in
//    index order (Parent, ItemOrder, SubID), which becomes a root. Such cuts
//    are listed by loopCuts(), so that callers can report them.
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

namespace qakb {

class Database;

class SubjectHierarchy
{
public:
    struct Subject
    {
        qint64 id = 0;
        qint64 parentId = 0; // as stored
        QVariant itemOrder;  // null when empty
        QString title;
    };

    SubjectHierarchy() = default;
    // Subjects in the index order Parent, ItemOrder, SubID.
    explicit SubjectHierarchy(QVector<Subject> subjects);
    // Reads the table Subject of a connection.
    static SubjectHierarchy read(Database &db);

    int size() const { return int(m_subjects.size()); }
    bool isEmpty() const { return m_subjects.isEmpty(); }
    // Node numbers are positions in index order; -1 for no node.
    int nodeOf(qint64 id) const { return m_byId.value(id, -1); }
    bool contains(qint64 id) const { return m_byId.contains(id); }
    const Subject &subject(int node) const { return m_subjects.at(node); }
    int parentOf(int node) const { return m_parent.at(node); }
    const QVector<int> &children(int node) const { return m_children.at(node); }
    const QVector<int> &roots() const { return m_roots; }
    int depth(int node) const;

    // The node and everything below it, parents before children, siblings
    // in order. The whole forest when node is -1.
    QVector<int> preorder(int node = -1) const;
    // SubIDs of a branch in pre-order; empty when there is no such subject.
    QVector<qint64> branchIds(qint64 id) const;
    // The nodes from the subject's root down to the subject itself; empty
    // when there is no such subject.
    QVector<int> pathTo(qint64 id) const;
    // The subjects at which loops were cut, in index order.
    const QVector<qint64> &loopCuts() const { return m_loopCuts; }

private:
    QVector<Subject> m_subjects;
    QVector<int> m_parent;
    QVector<QVector<int>> m_children;
    QVector<int> m_roots;
    QVector<qint64> m_loopCuts;
    QHash<qint64, int> m_byId;
};

} // namespace qakb
