#pragma once
// A data folder in a temporary directory with an empty schema, and helpers to
// put rows into it with plain statements. On the server backend the folder's
// Files/Server.ini names a fresh database of the test server (PgTestServer.h)
// that holds the schema, and db() is connected to it: a data module made on
// the folder works on the server.
#include "data/Database.h"

#include <QMetaType>
#include <QTemporaryDir>

#include <memory>

class PgTestDatabase;

class TestFolder
{
public:
    enum class Backend { File, Server };

    explicit TestFolder(Backend backend = Backend::File);
    ~TestFolder();
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    qakb::Database &db() { return m_db; }
    Backend backend() const { return m_backend; }
    // Why the server backend is missing; empty when the folder is ready.
    QString error() const { return m_error; }
    // The server's database (Server backend only).
    PgTestDatabase *server() const { return m_server.get(); }

    // Opens another connection to the same knowledge base, as another
    // client would.
    void openAnother(qakb::Database &other);

    qint64 addSubject(qint64 parent, const QVariant &order, const QString &title);
    qint64 addQuestion(const QVariant &p, const QString &q, const QString &a = QString());
    void exec(const QString &sql, const QVariantList &params = {});
    qint64 scalar(const QString &sql, const QVariantList &params = {});

    // A "backend" column and a row per backend, for tests whose cases are
    // the backends; backends() for tables that cross other cases with them.
    static void addBackendColumn();
    static QList<QPair<QString, Backend>> backends();

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    std::unique_ptr<PgTestDatabase> m_server; // outlives the connection below
    qakb::Database m_db;
    QString m_error;
};

Q_DECLARE_METATYPE(TestFolder::Backend)

// Opens the folder for a test: fails the test when the server backend could
// not be had.
#define QAKB_OPEN_TEST_FOLDER(name, backend)                                                                          \
    TestFolder name(backend);                                                                                          \
    QVERIFY2(name.error().isEmpty(), qPrintable(name.error()))
