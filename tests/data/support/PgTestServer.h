#pragma once
// The PostgreSQL server the test command starts for the tests named tst_pg*
// (the "postgres" test fixture, scripts/test-postgres.sh), and databases of
// their own on it.
//
// QAKB_TEST_PG, when set, is the connection string of a server to use
// instead (a superuser's, over a Unix socket); otherwise the fixture's files
// in QAKB_TEST_PG_STATE say how to reach the one it started. A test that
// finds neither fails: the test command is supposed to start the server.
#include <QMap>
#include <QString>

class PgTestServer
{
public:
    // The superuser's connection settings (host, port, user, dbname) or
    // empty with the reason in *why.
    static QMap<QString, QString> settings(QString *why);
    static QString conninfo(const QMap<QString, QString> &settings);
};

// A fresh database on the test server, dropped again at the end of the test.
class PgTestDatabase
{
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    // Why there is no database (no server, or it refused).
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // The database's libpq connection string, and the same as a URL.
    QString conninfo() const;
    QString url() const;

private:
    QMap<QString, QString> m_settings;
    QString m_name;
    QString m_error;
};
