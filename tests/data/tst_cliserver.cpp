// qakb-cli on a knowledge base on the real test server: init makes there the
// same knowledge base a data folder gets, in one transaction, and refuses a
// database that has one; the address is checked before anything is done.
#include "data/Database.h"
#include "core/Password.h"
#include "pg/PgConnection.h"
#include "PgTestServer.h"
#include "ProgramRun.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qakb;

namespace {

const QString kProgram = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");

// Every row of every table in key order, one line each, pictures as digests:
// the same text from the file and from the server.
const QStringList kTableDumps = {
    QStringLiteral("SELECT SubID || '|' || Parent || '|' || coalesce(ItemOrder::text, 'NULL') || '|' || "
                   "coalesce(Title, 'NULL') FROM Subject ORDER BY SubID"),
    QStringLiteral("SELECT rowid || '|' || coalesce(P::text, 'NULL') || '|' || coalesce(Q, 'NULL') || '|' || "
                   "coalesce(Q2, 'NULL') || '|' || coalesce(A, 'NULL') || '|' || coalesce(Lang, 'NULL') || '|' || "
                   "coalesce(Mazhab, 'NULL') FROM Main ORDER BY rowid"),
    QStringLiteral("SELECT UserID || '|' || UserName FROM Users ORDER BY UserID"),
    QStringLiteral("SELECT count(*) FROM tbRec"),
    QStringLiteral("SELECT GraphID || '|' || GName || '|' || Visible || '|' || Visible2 || '|' || coalesce(Hint, 'NULL') "
                   "|| '|' || coalesce(Height::text, 'NULL') || '|' || coalesce(Width::text, 'NULL') || '|' || "
                   "coalesce(\"Left\"::text, 'NULL') || '|' || coalesce(\"Top\"::text, 'NULL') || '|' || "
                   "coalesce(Color1, 'NULL') || '|' || coalesce(Color2, 'NULL') FROM tbGraphic ORDER BY GraphID"),
    QStringLiteral("SELECT rowid || '|' || PicID FROM tbPic ORDER BY rowid"),
    QStringLiteral("SELECT MenuID || '|' || coalesce(Title, 'NULL') FROM tbMenu ORDER BY MenuID"),
};

QString digest(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
}

QStringList dump(Database &db)
{
    QStringList out;
    for (QString sql : kTableDumps) {
        // SQLite casts with CAST(x AS TEXT); the server's :: form is the only difference.
        sql.replace(QStringLiteral("::text"), QString());
        Statement st = db.prepare(sql);
        while (st.step())
            out << st.text(0);
    }
    Statement pics = db.prepare(QStringLiteral("SELECT Pic FROM tbPic ORDER BY rowid"));
    while (pics.step())
        out << digest(pics.value(0).toByteArray());
    return out;
}

QStringList dump(pg::Connection &c)
{
    QStringList out;
    for (const QString &sql : kTableDumps) {
        pg::Statement st = c.statement(sql);
        while (st.step())
            out << st.text(0);
    }
    pg::Statement pics = c.statement(QStringLiteral("SELECT Pic FROM tbPic ORDER BY rowid"));
    while (pics.step())
        out << digest(pics.value(0).toByteArray());
    return out;
}

QStringList tables(pg::Connection &c)
{
    pg::Statement st = c.statement(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                                  "ORDER BY 1"));
    QStringList out;
    while (st.step())
        out << st.text(0);
    return out;
}

} // namespace

class TestCliServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void initServerMakesWhatAFolderGets_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("sample, classic look") << QStringList{QStringLiteral("--sample")};
        QTest::newRow("empty, lapis look") << QStringList{QStringLiteral("--look"), QStringLiteral("lapis")};
    }

    void initServerMakesWhatAFolderGets()
    {
        QFETCH(QStringList, options);
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        const QString passwordFile = writeFile(QStringLiteral("pw"), "Ramz-1405\n");
        options << QStringLiteral("--admin-password-file") << passwordFile;

        const ProgramRun server = runProgram(kProgram, QStringList{QStringLiteral("--server"), db.url(),
                                                                   QStringLiteral("init")} + options);
        QVERIFY2(server.status == 0, server.err.constData());
        const QJsonObject json = QJsonDocument::fromJson(server.out).object();
        QVERIFY2(json.value(QStringLiteral("server")).toString().endsWith(QLatin1Char('/') + db.name()),
                 server.out.constData());
        QVERIFY(!json.contains(QStringLiteral("generatedPassword")));

        QTemporaryDir folder;
        const ProgramRun local = runProgram(kProgram, QStringList{QStringLiteral("--data"), folder.path(),
                                                                  QStringLiteral("init")} + options);
        QVERIFY2(local.status == 0, local.err.constData());
        Database file;
        file.open(folder.filePath(QStringLiteral("Database/Data.db")), Database::Mode::ReadOnly);

        pg::Connection c;
        c.open(db.conninfo());
        const QStringList onServer = dump(c);
        QCOMPARE(onServer, dump(file));
        QCOMPARE(json.value(QStringLiteral("questions")).toInt(), options.contains(QStringLiteral("--sample")) ? 51 : 0);
        pg::Statement admin = c.statement(QStringLiteral("SELECT Password FROM Users WHERE UserName = 'modir'"));
        QVERIFY(admin.step());
        QVERIFY(checkPassword(QStringLiteral("Ramz-1405"), admin.text(0)));
        QVERIFY(!checkPassword(QStringLiteral("ramz-1405"), admin.text(0)));
    }

    void initRefusesADatabaseThatHoldsSomething_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("a knowledge base") << "init" << "already holds a knowledge base";
        QTest::newRow("another program's table of our name") << "CREATE TABLE users (login text)"
                                                             << "already has a table named Users";
    }

    void initRefusesADatabaseThatHoldsSomething()
    {
        QFETCH(QString, setup);
        QFETCH(QString, inMessage);
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        pg::Connection c;
        c.open(db.conninfo());
        if (setup == QLatin1String("init"))
            QCOMPARE(runProgram(kProgram, {QStringLiteral("--server"), db.url(), QStringLiteral("init"),
                                           QStringLiteral("--sample")})
                         .status,
                     0);
        else
            c.exec(setup);
        const QStringList before = tables(c);
        const QStringList contentBefore = setup == QLatin1String("init") ? dump(c) : QStringList();

        const ProgramRun again = runProgram(kProgram, {QStringLiteral("--server"), db.url(), QStringLiteral("init")});
        QCOMPARE(again.status, 1);
        QVERIFY2(again.err.contains(inMessage.toUtf8()), again.err.constData());
        QVERIFY(again.out.isEmpty());
        QCOMPARE(tables(c), before);
        if (setup == QLatin1String("init"))
            QCOMPARE(dump(c), contentBefore);
    }

    void theAddressMayFollowTheCommand()
    {
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        const ProgramRun r = runProgram(kProgram, {QStringLiteral("init"), QStringLiteral("--server"), db.url()});
        QVERIFY2(r.status == 0, r.err.constData());
        pg::Connection c;
        c.open(db.conninfo());
        QVERIFY(tables(c).contains(QStringLiteral("qakb_schema")));
    }

    void theFoldersServerFileNamesWhereInitGoes()
    {
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        const QString folder = m_dir.filePath(QStringLiteral("team"));
        writeFile(QStringLiteral("team/Files/Server.ini"),
                  QStringLiteral("; the centre's server\r\n[Server]\r\nUrl=%1\r\n").arg(db.url()).toUtf8());
        const ProgramRun r = runProgram(kProgram, {QStringLiteral("--data"), folder, QStringLiteral("init")});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Database")));
        pg::Connection c;
        c.open(db.conninfo());
        QVERIFY(tables(c).contains(QStringLiteral("qakb_schema")));
    }

    // The reading and writing commands give on a server what they give on a
    // folder with the same knowledge base: a folder whose Files/Server.ini
    // names the server against one that holds its own file.
    void commandsOnTheServerGiveWhatTheyGiveOnAFolder()
    {
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        const QString passwordFile = writeFile(QStringLiteral("pw-same"), "Ramz-1405\n");
        const QStringList init{QStringLiteral("init"), QStringLiteral("--sample"), QStringLiteral("--admin-password-file"),
                               passwordFile};
        QVERIFY(runProgram(kProgram, QStringList{QStringLiteral("--server"), db.url()} + init).status == 0);
        const QString local = m_dir.filePath(QStringLiteral("same-local"));
        const QString remote = m_dir.filePath(QStringLiteral("same-remote"));
        for (const QString &folder : {local, remote})
            QVERIFY(runProgram(kProgram, QStringList{QStringLiteral("--data"), folder} + init).status == 0);
        writeFile(QStringLiteral("same-remote/Files/Server.ini"), QStringLiteral("[Server]\nUrl=%1\n").arg(db.url()).toUtf8());
        const QString pairs = writeFile(
            QStringLiteral("pairs.txt"),
            QStringLiteral("\u067E\u0631\u0633\u0634: one\n\u067E\u0627\u0633\u062E: first\n"
                           "\u067E\u0631\u0633\u0634: two 100%\n\u067E\u0627\u0633\u062E: second\n")
                .toUtf8());

        auto run = [&](const QString &folder, QStringList args) {
            args.replaceInStrings(QStringLiteral("OUT"), folder + QStringLiteral("/out"));
            return runProgram(kProgram, QStringList{QStringLiteral("--data"), folder} + args);
        };
        auto output = [](const QString &folder, const QString &suffix) {
            QFile f(folder + QStringLiteral("/out") + suffix);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        const QList<QPair<QStringList, QString>> commands{
            {{QStringLiteral("subjects")}, QString()},
            {{QStringLiteral("path"), QStringLiteral("3")}, QString()},
            {{QStringLiteral("look"), QStringLiteral("Login")}, QString()},
            {{QStringLiteral("rtf"), QStringLiteral("--question"), QStringLiteral("2"), QStringLiteral("OUT")},
             QStringLiteral(".rtf")},
            {{QStringLiteral("import"), QStringLiteral("--subject"), QStringLiteral("3"), pairs}, QString()},
            {{QStringLiteral("export"), QStringLiteral("--subject"), QStringLiteral("3"), QStringLiteral("OUT")},
             QStringLiteral(".doc")},
            {{QStringLiteral("subjects")}, QString()},
        };
        for (const auto &[args, suffix] : commands) {
            const ProgramRun onFile = run(local, args);
            const ProgramRun onServer = run(remote, args);
            QVERIFY2(onFile.status == 0, onFile.err.constData());
            QVERIFY2(onServer.status == 0, onServer.err.constData());
            if (suffix.isEmpty()) {
                QCOMPARE(onServer.out, onFile.out);
            } else {
                QCOMPARE(output(remote, suffix), output(local, suffix));
                QVERIFY(output(local, suffix).size() > 100);
            }
        }
        // The folder's own file was never used.
        Database file;
        file.open(remote + QStringLiteral("/Database/Data.db"), Database::Mode::ReadOnly);
        Statement st = file.prepare(QStringLiteral("SELECT count(*) FROM Main WHERE Q LIKE 'two 100%'"));
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 0);
    }

    void refusedBeforeAnythingIsDone_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("inMessage");
        const QString url = QStringLiteral("URL");
        QTest::newRow("password in the address")
            << QStringList{QStringLiteral("--server"), QStringLiteral("postgresql://modir:Ramz@host/kb"),
                           QStringLiteral("init")}
            << 1 << "~/.pgpass";
        QTest::newRow("not an address") << QStringList{QStringLiteral("--server"), QStringLiteral("kb-server"),
                                                       QStringLiteral("init")}
                                        << 1 << "postgresql://HOST:PORT/DBNAME";
        QTest::newRow("a command that works on folders only")
            << QStringList{QStringLiteral("--server"), url, QStringLiteral("backup")} << 1
            << "'backup' works on a data folder's own database only";
        QTest::newRow("the address after the command")
            << QStringList{QStringLiteral("generate"), QStringLiteral("--subjects"), QStringLiteral("1"),
                           QStringLiteral("--server"), url}
            << 1 << "'generate' works only on a data folder's own database";
        QTest::newRow("a database without a knowledge base")
            << QStringList{QStringLiteral("path"), QStringLiteral("1"), QStringLiteral("--server"), url} << 1
            << "make a knowledge base there with 'qakb-cli --server URL init'";
        QTest::newRow("force means nothing on a server")
            << QStringList{QStringLiteral("--server"), url, QStringLiteral("init"), QStringLiteral("--force")} << 2
            << "leaves nothing half made";
        QTest::newRow("unknown command") << QStringList{QStringLiteral("--server"), url, QStringLiteral("frobnicate")}
                                         << 2 << "unknown command 'frobnicate'";
    }

    void refusedBeforeAnythingIsDone()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, inMessage);
        PgTestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        args.replaceInStrings(QStringLiteral("URL"), db.url());
        const ProgramRun r = runProgram(kProgram, args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(inMessage.toUtf8()), r.err.constData());
        QVERIFY(!r.err.contains("Ramz"));
        pg::Connection c;
        c.open(db.conninfo());
        QCOMPARE(tables(c), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCliServer)
#include "tst_cliserver.moc"
