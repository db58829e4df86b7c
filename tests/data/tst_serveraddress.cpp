// The address of a knowledge base on a server: URLs checked as libpq reads
// them (libpq's own parser is the reference for every accepted one), a
// password refused wherever it stands, and Files/Server.ini read beside the
// folder's other settings files.
#include "data/ServerAddress.h"

#include <QtTest>
#include <libpq-fe.h>

using qakb::ServerAddress;
using qakb::ServerAddressError;

Q_DECLARE_METATYPE(ServerAddressError::Reason)

namespace {

// What libpq makes of a URL: keyword -> value, or an error text.
QMap<QString, QString> libpqReading(const QString &url, QString *error)
{
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(url.toUtf8().constData(), &err);
    QMap<QString, QString> out;
    if (!options) {
        *error = err ? QString::fromUtf8(err) : QStringLiteral("out of memory");
        PQfreemem(err);
        return out;
    }
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val)
            out.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return out;
}

} // namespace

class TestServerAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptedAsLibpqReadsThem_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("hosts"); // name:port,...
        QTest::newRow("host, port and database") << "postgresql://kb.example.org:5433/qakb?sslmode=verify-full" << ""
                                                 << "qakb" << "kb.example.org:5433";
        QTest::newRow("short scheme, default port") << "postgres://db1/centre" << "" << "centre" << "db1:0";
        QTest::newRow("user without password") << "postgresql://reader@10.0.0.5/kb" << "reader" << "kb"
                                               << "10.0.0.5:0";
        QTest::newRow("escaped user and database") << "postgresql://ali%40centre@h/%D9%85%D8%B1%DA%A9%D8%B2"
                                                   << "ali@centre" << "مرکز" << "h:0";
        QTest::newRow("two hosts for a standby") << "postgresql://a:5432,b:5433/kb?target_session_attrs=read-write"
                                                 << "" << "kb" << "a:5432,b:5433";
        QTest::newRow("IPv6 host") << "postgresql://[::1]:6000/kb" << "" << "kb" << "::1:6000";
        QTest::newRow("socket folder as host setting") << "postgresql:///kb?host=/run/postgresql&port=5432&user=u"
                                                       << "u" << "kb" << "/run/postgresql:0";
        QTest::newRow("escaped socket folder") << "postgresql://%2Ftmp%2Fpg:5432/kb" << "" << "kb" << "/tmp/pg:5432";
        QTest::newRow("password from a named file") << "postgresql://h/kb?passfile=/etc/qakb/pgpass" << "" << "kb"
                                                    << "h:0";
        QTest::newRow("service file entry") << "postgresql:///kb?service=centre" << "" << "kb" << "";
        QTest::newRow("database as a setting") << "postgresql://h?dbname=kb" << "" << "kb" << "h:0";
    }

    void acceptedAsLibpqReadsThem()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, database);
        QFETCH(QString, hosts);
        const ServerAddress a = qakb::parseServerUrl(url);
        QCOMPARE(a.url, url);
        QCOMPARE(a.user, user);
        QCOMPARE(a.database, database);
        QStringList got;
        for (const ServerAddress::Host &h : a.hosts)
            got << QStringLiteral("%1:%2").arg(h.name).arg(h.port);
        QCOMPARE(got.join(QLatin1Char(',')), hosts);
        // libpq reads the same.
        QString error;
        const QMap<QString, QString> libpq = libpqReading(url, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(libpq.value(QStringLiteral("dbname")), database);
        QCOMPARE(libpq.value(QStringLiteral("user")), user);
        QVERIFY(libpq.value(QStringLiteral("password")).isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<ServerAddressError::Reason>("reason");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("password after the user") << "postgresql://admin:secret@h/kb" << ServerAddressError::HasPassword
                                                 << "~/.pgpass";
        QTest::newRow("empty password after the user") << "postgresql://admin:@h/kb" << ServerAddressError::HasPassword
                                                       << "PGPASSFILE";
        QTest::newRow("password setting") << "postgresql://h/kb?sslmode=require&password=secret"
                                          << ServerAddressError::HasPassword << "the setting password";
        QTest::newRow("escaped password setting") << "postgresql://h/kb?pass%77ord=secret"
                                                  << ServerAddressError::HasPassword << "the setting password";
        QTest::newRow("ssl key password") << "postgresql://h/kb?sslpassword=x" << ServerAddressError::HasPassword
                                          << "sslpassword";
        QTest::newRow("key=value text, not a URL") << "host=h dbname=kb" << ServerAddressError::NotAUrl
                                                   << "postgresql://";
        QTest::newRow("other scheme") << "mysql://h/kb" << ServerAddressError::NotAUrl << "postgresql://";
        QTest::newRow("scheme in capitals") << "POSTGRESQL://h/kb" << ServerAddressError::NotAUrl << "postgresql://";
        QTest::newRow("no database") << "postgresql://h:5432" << ServerAddressError::NoDatabase << "no database";
        QTest::newRow("empty database") << "postgresql://h/" << ServerAddressError::NoDatabase << "no database";
        QTest::newRow("port not a number") << "postgresql://h:54x/kb" << ServerAddressError::BadHost << "54x";
        QTest::newRow("port too large") << "postgresql://h:65536/kb" << ServerAddressError::BadHost << "65536";
        QTest::newRow("port setting zero") << "postgresql://h/kb?port=0" << ServerAddressError::BadHost << "'0'";
        QTest::newRow("unclosed IPv6") << "postgresql://[::1/kb" << ServerAddressError::BadHost << "]";
        QTest::newRow("unknown setting") << "postgresql://h/kb?sslmod=require" << ServerAddressError::UnknownSetting
                                         << "'sslmod'";
        QTest::newRow("bad sslmode") << "postgresql://h/kb?sslmode=always" << ServerAddressError::BadSetting
                                     << "verify-full";
        QTest::newRow("setting without value") << "postgresql://h/kb?sslmode" << ServerAddressError::NotAUrl
                                               << "NAME=VALUE";
        QTest::newRow("database that is a connection string")
            << "postgresql://h?dbname=host%3Dx%20password%3Dy" << ServerAddressError::BadSetting << "plain database";
        QTest::newRow("broken escape") << "postgresql://h/k%4" << ServerAddressError::NotAUrl << "%-escape";
        QTest::newRow("space in the database") << "postgresql://h/my kb" << ServerAddressError::NotAUrl << "space";
        QTest::newRow("bytes that are not UTF-8") << "postgresql://h/%FF" << ServerAddressError::NotAUrl << "UTF-8";
    }

    void refused()
    {
        QFETCH(QString, url);
        QFETCH(ServerAddressError::Reason, reason);
        QFETCH(QString, inMessage);
        try {
            qakb::parseServerUrl(url);
            QFAIL("accepted");
        } catch (const ServerAddressError &e) {
            QCOMPARE(e.reason(), reason);
            QVERIFY2(e.message().startsWith(QStringLiteral("--server: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(inMessage), qPrintable(e.message()));
            // The password itself is never repeated in the message.
            QVERIFY2(!e.message().contains(QStringLiteral("secret")), qPrintable(e.message()));
            QVERIFY(!e.persianMessage().contains(QStringLiteral("secret")));
            QVERIFY(!e.persianMessage().isEmpty());
        }
    }

    void serverFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QString>("url");        // what it names
        QTest::addColumn<int>("reason");         // -1: accepted
        QTest::newRow("no file: the folder's own database") << QByteArray() << "" << -1;
        QTest::newRow("one server") << QByteArray("[Server]\r\nUrl=postgresql://kb:5433/qakb?sslmode=require\r\n")
                                    << "postgresql://kb:5433/qakb?sslmode=require" << -1;
        QTest::newRow("several hosts with commas")
            << QByteArray("; the centre's server and its standby\n[Server]\nUrl=postgresql://a:5432,b:5432/kb\n")
            << "postgresql://a:5432,b:5432/kb" << -1;
        QTest::newRow("section and key in other letter case") << QByteArray("[server]\nurl=postgresql://h/kb\n")
                                                               << "postgresql://h/kb" << -1;
        QTest::newRow("password in the url") << QByteArray("[Server]\nUrl=postgresql://u:Sesame-1405@h/kb\n") << ""
                                             << int(ServerAddressError::HasPassword);
        QTest::newRow("password key beside the url")
            << QByteArray("[Server]\nUrl=postgresql://u@h/kb\nPassword=Sesame-1405\n") << ""
            << int(ServerAddressError::HasPassword);
        QTest::newRow("empty url") << QByteArray("[Server]\nUrl=\n") << "" << int(ServerAddressError::FileNamesNoUrl);
        QTest::newRow("no server section") << QByteArray("[Other]\nUrl=postgresql://h/kb\n") << ""
                                           << int(ServerAddressError::FileNamesNoUrl);
        QTest::newRow("not a url") << QByteArray("[Server]\nUrl=kb.example.org\n") << ""
                                   << int(ServerAddressError::NotAUrl);
    }

    void serverFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, url);
        QFETCH(int, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Files")));
        const QString file = dir.filePath(QStringLiteral("Files/Server.ini"));
        if (!content.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            const std::optional<ServerAddress> a = qakb::readServerFile(dir.path());
            QCOMPARE(reason, -1);
            QCOMPARE(a.has_value(), !url.isEmpty());
            if (a)
                QCOMPARE(a->url, url);
        } catch (const ServerAddressError &e) {
            QCOMPARE(int(e.reason()), reason);
            QVERIFY2(e.message().startsWith(file + QStringLiteral(": ")), qPrintable(e.message()));
            // A word no temporary folder's name can hold (they have no '-').
            QVERIFY2(!e.message().contains(QStringLiteral("Sesame-1405")), qPrintable(e.message()));
        }
    }

    void commandLineGoesBeforeTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Files")));
        QFile f(dir.filePath(QStringLiteral("Files/Server.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Server]\nUrl=postgresql://from-file/kb\n");
        f.close();
        QCOMPARE(qakb::chooseServer(QStringLiteral("postgresql://given/kb"), dir.path())->url,
                 QStringLiteral("postgresql://given/kb"));
        QCOMPARE(qakb::chooseServer(QString(), dir.path())->url, QStringLiteral("postgresql://from-file/kb"));
        QTemporaryDir plain;
        QVERIFY(!qakb::chooseServer(QString(), plain.path()).has_value());
        // A folder in the file's place is refused, not taken for "no server".
        QVERIFY(QDir(plain.path()).mkpath(QStringLiteral("Files/Server.ini")));
        QVERIFY_THROWS_EXCEPTION(ServerAddressError, qakb::chooseServer(QString(), plain.path()));
    }
};

QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
