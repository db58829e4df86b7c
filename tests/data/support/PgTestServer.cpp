#include "PgTestServer.h"

#include "pg/PgConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

QMap<QString, QString> PgTestServer::settings(QString *why)
{
    QString info = qEnvironmentVariable("QAKB_TEST_PG");
    if (info.isEmpty()) {
        const QString state = qEnvironmentVariable("QAKB_TEST_PG_STATE");
        if (state.isEmpty()) {
            *why = QStringLiteral("no test server: neither QAKB_TEST_PG nor QAKB_TEST_PG_STATE is set; "
                                  "run the tests through ctest, whose \"postgres\" fixture starts the server");
            return {};
        }
        QFile f(state + QStringLiteral("/conninfo"));
        if (!f.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("no test server: %1 cannot be read (%2); the fixture test postgres/start "
                                  "did not run or failed")
                       .arg(f.fileName(), f.errorString());
            return {};
        }
        info = QString::fromUtf8(f.readAll()).trimmed();
    }
    QMap<QString, QString> out;
    for (const QString &pair : info.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            out.insert(pair.left(eq), pair.mid(eq + 1));
    }
    if (!out.contains(QStringLiteral("host")) || !out.contains(QStringLiteral("port")))
        *why = QStringLiteral("the test server's settings name no host and port: %1").arg(info);
    return out;
}

QString PgTestServer::conninfo(const QMap<QString, QString> &settings)
{
    QStringList parts;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    return parts.join(QLatin1Char(' '));
}

PgTestDatabase::PgTestDatabase()
{
    m_settings = PgTestServer::settings(&m_error);
    if (!m_error.isEmpty())
        return;
    static std::atomic_int counter{0};
    m_name = QStringLiteral("qakb_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    try {
        qakb::pg::Connection admin;
        admin.open(PgTestServer::conninfo(m_settings));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        // A Persian collation, as a centre's server may well have: text that
        // must compare by code point has to say so itself.
        admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8' "
                                  "LOCALE_PROVIDER icu ICU_LOCALE 'fa-IR'")
                       .arg(m_name));
    } catch (const qakb::DataError &e) {
        m_error = QStringLiteral("the test server refused a database of the test's own: %1").arg(e.message());
    }
}

PgTestDatabase::~PgTestDatabase()
{
    if (!isValid())
        return;
    try {
        qakb::pg::Connection admin;
        admin.open(PgTestServer::conninfo(m_settings));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (const qakb::DataError &) {
        // The server is stopping with the fixture: its folder goes too.
    }
}

QString PgTestDatabase::conninfo() const
{
    QMap<QString, QString> s = m_settings;
    s.insert(QStringLiteral("dbname"), m_name);
    return PgTestServer::conninfo(s);
}

QString PgTestDatabase::url() const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("host"), m_settings.value(QStringLiteral("host")));
    query.addQueryItem(QStringLiteral("port"), m_settings.value(QStringLiteral("port")));
    query.addQueryItem(QStringLiteral("user"), m_settings.value(QStringLiteral("user")));
    return QStringLiteral("postgresql:///%1?%2").arg(m_name, query.toString(QUrl::FullyEncoded));
}
