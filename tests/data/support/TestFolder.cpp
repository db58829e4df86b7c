#include "TestFolder.h"

#include "seed/DataFolder.h"
#include "data/Schema.h"

#include <QDir>

using namespace qakb;

TestFolder::TestFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Database"));
    qakb::seed::writeFolderFiles(m_dir.path());
    m_db.open(m_dir.path() + QStringLiteral("/Database/Data.db"), true);
    createSchema(m_db);
}

qint64 TestFolder::addSubject(qint64 parent, const QVariant &order, const QString &title)
{
    exec(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?,?,?)"), {parent, order, title});
    return m_db.lastInsertRowId();
}

qint64 TestFolder::addQuestion(const QVariant &p, const QString &q, const QString &a)
{
    exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')"), {p, q, q, a});
    return m_db.lastInsertRowId();
}

void TestFolder::exec(const QString &sql, const QVariantList &params)
{
    Statement st = m_db.prepare(sql);
    st.bindAll(params);
    while (st.step()) {
    }
}

qint64 TestFolder::scalar(const QString &sql, const QVariantList &params)
{
    Statement st = m_db.prepare(sql);
    st.bindAll(params);
    return st.step() ? st.int64(0) : -1;
}
