#include "TestFolder.h"

#include "PgTestServer.h"
#include "seed/DataFolder.h"
#include "data/Schema.h"
#include "pg/PgConnection.h"
#include "pg/PgSchema.h"
#include "pg/ServerOpen.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace qakb;

TestFolder::TestFolder(Backend backend) : m_backend(backend)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Database"));
    qakb::seed::writeFolderFiles(m_dir.path());
    if (backend == Backend::File) {
        m_db.open(m_dir.path() + QStringLiteral("/Database/Data.db"), true);
        createSchema(m_db);
        return;
    }
    pg::useServers();
    m_server = std::make_unique<PgTestDatabase>();
    if (!m_server->isValid()) {
        m_error = m_server->error();
        return;
    }
    try {
        auto c = std::make_unique<pg::Connection>();
        c->open(m_server->conninfo());
        BackendTransaction tx(*c);
        pg::createSchema(*c);
        tx.commit();
        m_db.open(std::move(c), false);
    } catch (const DataError &e) {
        m_error = e.message();
        return;
    }
    QFile ini(m_dir.filePath(QStringLiteral("Files/Server.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        m_error = ini.errorString();
    ini.write(QStringLiteral("[Server]\r\nUrl=%1\r\n").arg(m_server->url()).toUtf8());
}

TestFolder::~TestFolder()
{
    m_db.close();
}

void TestFolder::openAnother(Database &other)
{
    if (m_backend == Backend::File) {
        other.open(m_db.fileName(), Database::Mode::ReadWrite);
        return;
    }
    auto c = std::make_unique<pg::Connection>();
    c->open(m_server->conninfo());
    other.open(std::move(c), false);
}

void TestFolder::addBackendColumn()
{
    QTest::addColumn<Backend>("backend");
    for (const auto &[name, backend] : backends())
        QTest::newRow(qPrintable(name)) << backend;
}

QList<QPair<QString, TestFolder::Backend>> TestFolder::backends()
{
    return {{QStringLiteral("file"), Backend::File}, {QStringLiteral("server"), Backend::Server}};
}

qint64 TestFolder::addSubject(qint64 parent, const QVariant &order, const QString &title)
{
    Statement st = m_db.prepare(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?,?,?)")
                                + m_db.dialect().returningKey(QStringLiteral("Subject")));
    st.bindAll({parent, order, title});
    return st.insert();
}

qint64 TestFolder::addQuestion(const QVariant &p, const QString &q, const QString &a)
{
    Statement st =
        m_db.prepare(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')")
                     + m_db.dialect().returningKey(QStringLiteral("Main")));
    st.bindAll({p, q, q, a});
    return st.insert();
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
