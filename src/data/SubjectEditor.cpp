#include "data/SubjectEditor.h"

#include "data/SubjectHierarchy.h"
#include "data/history/History.h"

#include <QSet>

namespace qakb {

namespace {

SubjectEditError noSuchSubject(qint64 id)
{
    return SubjectEditError(SubjectEditError::Fault::NoSuchSubject,
                            QStringLiteral("Subject %1 does not exist (it may have been deleted meanwhile); "
                                           "nothing was changed.")
                                .arg(id));
}

SubjectEditError noSuchParent(qint64 id)
{
    return SubjectEditError(SubjectEditError::Fault::NoSuchParent,
                            QStringLiteral("The new parent subject %1 does not exist (it may have been deleted "
                                           "meanwhile); nothing was changed.")
                                .arg(id));
}

// An id list as a JSON array, for the dialect's jsonIntegers(): one bound parameter however
// long the list.
QString jsonArray(const QVector<qint64> &ids)
{
    QString out;
    out.reserve(int(ids.size()) * 7 + 2);
    out += QLatin1Char('[');
    for (int i = 0; i < ids.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QString::number(ids.at(i));
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace

void SubjectEditor::checkTitle(const QString &title)
{
    if (title.size() > kTitleMaxLength)
        throw SubjectEditError(SubjectEditError::Fault::TitleTooLong,
                               QStringLiteral("A subject title holds at most %1 characters; this one has %2. "
                                              "Nothing was changed.")
                                   .arg(kTitleMaxLength)
                                   .arg(title.size()));
}

qint64 SubjectEditor::parentOf(qint64 id)
{
    Statement st = m_db.cached(QStringLiteral("SELECT Parent FROM Subject WHERE SubID = ?"));
    st.bind(1, id);
    return st.step() ? st.int64(0) : -1;
}

qint64 SubjectEditor::insert(qint64 parentId, const QString &title)
{
    checkTitle(title);
    Database::Transaction tx(m_db);
    if (parentId != 0 && parentOf(parentId) < 0)
        throw noSuchParent(parentId);
    history::Command cmd(m_db, history::Kind::SubjectInsert);
    Statement st = m_db.cached(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?, NULL, ?)")
                               + m_db.dialect().returningKey(QStringLiteral("Subject")));
    st.bind(1, parentId);
    st.bind(2, title.isNull() ? QString(QLatin1String("")) : title);
    const qint64 id = st.insert();
    cmd.setSubject(id);
    cmd.close();
    tx.commit();
    return id;
}

void SubjectEditor::rename(qint64 id, const QString &title)
{
    checkTitle(title);
    Database::Transaction tx(m_db);
    if (parentOf(id) < 0)
        throw noSuchSubject(id);
    history::Command cmd(m_db, history::Kind::SubjectRename, id);
    Statement st = m_db.cached(QStringLiteral("UPDATE Subject SET Title = ? WHERE SubID = ?"));
    st.bind(1, title.isNull() ? QString(QLatin1String("")) : title);
    st.bind(2, id);
    st.step();
    if (m_db.changes() == 0)
        throw noSuchSubject(id);
    cmd.close();
    tx.commit();
}

SubjectEditor::DeletedBranch SubjectEditor::deleteBranch(qint64 id)
{
    Database::Transaction tx(m_db);
    DeletedBranch out;
    // The walk is read inside the transaction, so it is the branch that goes.
    out.subjects = SubjectHierarchy::read(m_db).branchIds(id);
    if (out.subjects.isEmpty())
        throw noSuchSubject(id);
    history::Command cmd(m_db, history::Kind::BranchDelete, id);
    const QString ids = jsonArray(out.subjects);
    const SqlDialect &sql = m_db.dialect();
    {
        Statement st = m_db.cached(QStringLiteral("DELETE FROM Main WHERE P IN (%1) RETURNING %2")
                                       .arg(sql.jsonIntegers(), sql.rowId(QStringLiteral("Main"))));
        st.bind(1, ids);
        while (st.step())
            out.questions.append(st.int64(0));
    }
    {
        Statement st = m_db.cached(QStringLiteral("DELETE FROM Subject WHERE SubID IN (%1)").arg(sql.jsonIntegers()));
        st.bind(1, ids);
        st.step();
        if (m_db.changes() != out.subjects.size())
            throw DataError(QStringLiteral("Deleting the branch of subject %1 removed %2 subjects instead of %3; "
                                           "nothing was changed.")
                                .arg(id)
                                .arg(m_db.changes())
                                .arg(out.subjects.size()));
    }
    cmd.close();
    tx.commit();
    return out;
}

SubjectEditor::Reorder SubjectEditor::moveUp(qint64 id) { return move(id, -1); }

SubjectEditor::Reorder SubjectEditor::moveDown(qint64 id) { return move(id, +1); }

SubjectEditor::Reorder SubjectEditor::move(qint64 id, int step)
{
    Database::Transaction tx(m_db);
    const qint64 parent = parentOf(id);
    if (parent < 0)
        throw noSuchSubject(id);
    struct Sibling
    {
        qint64 id;
        QVariant order;
    };
    QVector<Sibling> siblings;
    int at = -1;
    {
        Statement st = m_db.cached(
            QStringLiteral("SELECT SubID, ItemOrder FROM Subject WHERE Parent = ? ORDER BY ItemOrder%1, SubID")
                .arg(m_db.dialect().nullsFirst()));
        st.bind(1, parent);
        while (st.step()) {
            if (st.int64(0) == id)
                at = int(siblings.size());
            siblings.append({st.int64(0), st.value(1)});
        }
    }
    const int other = at + step;
    Reorder out;
    if (at < 0 || other < 0 || other >= siblings.size())
        return out; // first (last) already: the transaction ends unwritten
    // The siblings numbered 1..n in their present order, the two exchanged.
    QVector<int> numbers(siblings.size());
    for (int k = 0; k < numbers.size(); ++k)
        numbers[k] = k + 1;
    std::swap(numbers[at], numbers[other]);
    history::Command cmd(m_db, step < 0 ? history::Kind::SubjectUp : history::Kind::SubjectDown, id);
    Statement st = m_db.cached(QStringLiteral("UPDATE Subject SET ItemOrder = ? WHERE SubID = ?"));
    for (int k = 0; k < siblings.size(); ++k) {
        const QVariant &old = siblings.at(k).order;
        if (old.typeId() == QMetaType::LongLong && old.toLongLong() == numbers.at(k))
            continue; // already so numbered
        st.bind(1, numbers.at(k));
        st.bind(2, siblings.at(k).id);
        st.step();
        st.reset();
        out.written.append({siblings.at(k).id, numbers.at(k)});
    }
    cmd.close();
    tx.commit();
    out.moved = true;
    out.otherId = siblings.at(other).id;
    return out;
}

bool SubjectEditor::moveToRoot(qint64 id)
{
    Database::Transaction tx(m_db);
    const qint64 parent = parentOf(id);
    if (parent < 0)
        throw noSuchSubject(id);
    if (parent == 0)
        return false;
    history::Command cmd(m_db, history::Kind::SubjectToRoot, id);
    Statement st = m_db.cached(QStringLiteral("UPDATE Subject SET Parent = 0 WHERE SubID = ?"));
    st.bind(1, id);
    st.step();
    cmd.close();
    tx.commit();
    return true;
}

void SubjectEditor::moveUnder(qint64 id, qint64 newParentId)
{
    if (newParentId == 0) {
        moveToRoot(id);
        return;
    }
    Database::Transaction tx(m_db);
    if (parentOf(id) < 0)
        throw noSuchSubject(id);
    // Follow the stored Parent links up from the new parent; a loop in them
    // ends the walk where it repeats.
    QSet<qint64> seen;
    for (qint64 node = newParentId; node != 0 && !seen.contains(node);) {
        if (node == id)
            throw SubjectEditError(SubjectEditError::Fault::IntoOwnBranch,
                                   QStringLiteral("Subject %1 cannot be moved under itself or under a subject "
                                                  "below it; nothing was changed.")
                                       .arg(id));
        seen.insert(node);
        const qint64 up = parentOf(node);
        if (up < 0) {
            if (node == newParentId)
                throw noSuchParent(newParentId);
            break; // a Parent naming no subject: that chain ends there
        }
        node = up;
    }
    history::Command cmd(m_db, history::Kind::SubjectUnder, id);
    Statement st = m_db.cached(QStringLiteral("UPDATE Subject SET Parent = ? WHERE SubID = ?"));
    st.bind(1, newParentId);
    st.bind(2, id);
    st.step();
    cmd.close();
    tx.commit();
}

} // namespace qakb
