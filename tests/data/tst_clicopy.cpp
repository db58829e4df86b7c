// qakb-cli copy between data folders and the real test server: every value
// comes back as it was (Persian texts, NULL against empty text, 64-bit
// integers, pictures' bytes, the highest keys given out), a target that
// holds a knowledge base is refused unchanged unless --replace, a copy
// killed midway leaves nothing, and the checksums catch a changed row.
#include "data/Database.h"
#include "pg/KnowledgeBaseCopy.h"
#include "pg/PgConnection.h"
#include "PgTestServer.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace qakb;

namespace {

const QString kProgram = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");
const QStringList kTables = {QStringLiteral("Subject"), QStringLiteral("Main"),      QStringLiteral("Users"),
                             QStringLiteral("tbRec"),   QStringLiteral("tbGraphic"), QStringLiteral("tbPic"),
                             QStringLiteral("tbMenu")};

QString databaseOf(const QString &folder)
{
    return folder + QStringLiteral("/Database/Data.db");
}

// Every row of every table of a file in rowid order, each value as its
// storage class and SQL literal (quote(): blobs in hexadecimal, texts
// quoted), and the highest keys given out.
QStringList dumpFile(const QString &folder)
{
    Database db;
    db.open(databaseOf(folder), Database::Mode::ReadOnly);
    QStringList out;
    for (const QString &table : kTables) {
        QStringList parts{QStringLiteral("typeof(rowid) || ':' || quote(rowid)")};
        for (const QString &column : db.columns(table))
            parts << QStringLiteral("typeof(\"%1\") || ':' || quote(\"%1\")").arg(column);
        Statement st = db.prepare(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid")
                                      .arg(parts.join(QStringLiteral(" || '|' || ")), table));
        while (st.step())
            out << table + QLatin1Char(' ') + st.text(0);
    }
    Statement seq = db.prepare(QStringLiteral("SELECT name || '=' || seq FROM sqlite_sequence WHERE name NOT LIKE 'qakb_%' ORDER BY name"));
    while (seq.step())
        out << QStringLiteral("sequence ") + seq.text(0);
    return out;
}

// Every row of every table on the server as the server writes a row.
QStringList dumpServer(const QString &conninfo)
{
    pg::Connection c;
    c.open(conninfo);
    QStringList out;
    // Every table but the change counter, which counts each server's own
    // writing transactions and is not copied.
    pg::Statement tables = c.statement(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                                      "AND tablename <> 'qakb_changes' ORDER BY 1"));
    QStringList names;
    while (tables.step())
        names << tables.text(0);
    for (const QString &t : names) {
        pg::Statement st = c.statement(QStringLiteral("SELECT r::text FROM %1 r ORDER BY 1").arg(t));
        while (st.step())
            out << t + QLatin1Char(' ') + st.text(0);
    }
    pg::Statement seqs = c.statement(QStringLiteral("SELECT sequencename || '=' || coalesce(last_value, 0) "
                                                    "FROM pg_sequences ORDER BY 1"));
    while (seqs.step())
        out << QStringLiteral("sequence ") + seqs.text(0);
    return out;
}

ProgramRun cli(const QStringList &args)
{
    return runProgram(kProgram, args);
}

// A folder made by init --sample, with the values a copy most easily gets
// wrong added: Persian texts with tabs, newlines and backslashes, NULL and
// empty texts, integers beyond 32 bits, pictures with every byte value and
// empty ones, and a deleted subject whose key must not be given out again.
void makeHardFolder(const QString &folder)
{
    const ProgramRun init = cli({QStringLiteral("--data"), folder, QStringLiteral("init"), QStringLiteral("--sample")});
    QVERIFY2(init.status == 0, init.err.constData());
    Database db;
    db.open(databaseOf(folder), Database::Mode::ReadWrite);
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    db.exec(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (0, NULL, 'موضوع پاک‌شده')"));
    db.exec(QStringLiteral("DELETE FROM Subject WHERE SubID = (SELECT max(SubID) FROM Subject)"));
    Statement q = db.prepare(QStringLiteral("INSERT INTO Main (rowid, P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,?,?,?)"));
    q.bindAll({qlonglong(1) << 40, qlonglong(9007199254740993LL), QStringLiteral("پرسش\tبا\nجدا\\کننده\r"),
               QString(), QStringLiteral(""), QStringLiteral("Fa"), QVariant()});
    q.step();
    q.reset();
    q.bindAll({qlonglong(1) << 41, qlonglong(-9223372036854775807LL - 1), QStringLiteral("ك ي ی ک ى ‌"),
               QStringLiteral("\\N"), QStringLiteral("پاسخ 😀"), QVariant(), QStringLiteral("")});
    q.step();
    db.exec(QStringLiteral("UPDATE Main SET A = '' WHERE rowid = 1099511627776"));
    db.exec(QStringLiteral("UPDATE Main SET Mazhab = '' WHERE rowid = 2199023255552"));
    Statement p = db.prepare(QStringLiteral("INSERT INTO tbPic (PicID, Pic) VALUES (9000000000, ?)"));
    p.bind(1, everyByte);
    p.step();
    db.exec(QStringLiteral("INSERT INTO tbPic (PicID, Pic) VALUES (9000000000, zeroblob(0)), (9000000000, NULL)"));
    db.exec(QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES ('', NULL, 'در صف')"));
    db.exec(QStringLiteral("INSERT INTO tbMenu (MenuID, Title) VALUES (5000000000, '')"));
}

QJsonObject jsonOf(const ProgramRun &r)
{
    return QJsonDocument::fromJson(r.out).object();
}

// The tables whose checksums differ in copy's output.
QStringList differing(const QJsonObject &json)
{
    QStringList out;
    for (const QJsonValue &t : json.value(QStringLiteral("tables")).toArray()) {
        if (!t[QStringLiteral("same")].toBool())
            out << t[QStringLiteral("table")].toString();
    }
    for (const QJsonValue &k : json.value(QStringLiteral("keysGiven")).toArray()) {
        if (!k[QStringLiteral("same")].toBool())
            out << QStringLiteral("keys of ") + k[QStringLiteral("table")].toString();
    }
    return out;
}

pg::CopyValue value(char kind, qint64 integer = 0, const QByteArray &bytes = {})
{
    pg::CopyValue v;
    v.kind = pg::CopyValue::Kind(kind);
    v.integer = integer;
    v.bytes = bytes;
    return v;
}

QByteArray digestOf(const QList<pg::CopyRow> &rows, const QString &table = QStringLiteral("Main"))
{
    pg::CopyTable t{table, {QStringLiteral("rowid"), QStringLiteral("Q")}, false};
    pg::TableDigest d(t);
    for (const pg::CopyRow &row : rows)
        d.add(row);
    return d.hex();
}

} // namespace

Q_DECLARE_METATYPE(pg::CopyRow)

class TestCliCopy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_hard; // a folder made by makeHardFolder, shared by the tests that only read it

private Q_SLOTS:
    void initTestCase()
    {
        m_hard = m_dir.filePath(QStringLiteral("hard"));
        makeHardFolder(m_hard);
    }

    void roundTripGivesIdenticalTables()
    {
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString back = m_dir.filePath(QStringLiteral("back"));

        const ProgramRun up = cli({QStringLiteral("copy"), m_hard, server.url()});
        QVERIFY2(up.status == 0, up.err.constData());
        QVERIFY(jsonOf(up).value(QStringLiteral("same")).toBool());
        QCOMPARE(jsonOf(up).value(QStringLiteral("tables")).toArray().size(), kTables.size());
        QVERIFY2(up.err.contains("copying Main: 53 rows, done"), up.err.constData());
        const ProgramRun down = cli({QStringLiteral("copy"), server.url(), back});
        QVERIFY2(down.status == 0, down.err.constData());

        QCOMPARE(dumpFile(back), dumpFile(m_hard));
        QCOMPARE(QFileInfo(back).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(databaseOf(back)).permissions() & 0x0077, QFileDevice::Permissions());
        // The sums of the file and the server agree with the sums of the copy back.
        QCOMPARE(jsonOf(down).value(QStringLiteral("tables")), jsonOf(up).value(QStringLiteral("tables")));

        // The server gives out the next key after the deleted subject's, as the file would.
        pg::Connection c;
        c.open(server.conninfo());
        pg::Statement add = c.statement(QStringLiteral("INSERT INTO Subject (Parent, Title) VALUES (0, 'نو') "
                                                       "RETURNING SubID"));
        QVERIFY(add.step());
        Database file;
        file.open(databaseOf(m_hard), Database::Mode::ReadOnly);
        Statement seq = file.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Subject'"));
        QVERIFY(seq.step());
        Statement max = file.prepare(QStringLiteral("SELECT max(SubID) FROM Subject"));
        QVERIFY(max.step());
        QVERIFY(seq.int64(0) > max.int64(0));
        QCOMPARE(add.int64(0), seq.int64(0) + 1);
    }

    void folderToFolderAndServerToServer()
    {
        PgTestDatabase first, second;
        QVERIFY2(first.isValid() && second.isValid(), qPrintable(first.error()));
        const QString twin = m_dir.filePath(QStringLiteral("twin"));
        QCOMPARE(cli({QStringLiteral("copy"), m_hard, twin}).status, 0);
        QCOMPARE(dumpFile(twin), dumpFile(m_hard));
        QCOMPARE(cli({QStringLiteral("copy"), twin, first.url()}).status, 0);
        const ProgramRun across = cli({QStringLiteral("copy"), first.url(), second.url()});
        QVERIFY2(across.status == 0, across.err.constData());
        QCOMPARE(dumpServer(second.conninfo()), dumpServer(first.conninfo()));
    }

    void aFolderWithServerIniMeansItsServer()
    {
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString team = m_dir.filePath(QStringLiteral("team"));
        QDir().mkpath(team + QStringLiteral("/Files"));
        QFile ini(team + QStringLiteral("/Files/Server.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Server]\r\nUrl=%1\r\n").arg(server.url()).toUtf8());
        ini.close();
        const ProgramRun r = cli({QStringLiteral("copy"), m_hard, team});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(jsonOf(r).value(QStringLiteral("to")).toObject().value(QStringLiteral("server")).toString(),
                 server.url());
        QVERIFY(!QFileInfo::exists(team + QStringLiteral("/Database")));
        QVERIFY(dumpServer(server.conninfo()).join(QLatin1Char('\n')).contains(QStringLiteral("پاسخ 😀")));
    }

    void aTargetThatHoldsABaseIsRefusedUnlessReplace_data()
    {
        QTest::addColumn<bool>("toServer");
        QTest::newRow("server") << true;
        QTest::newRow("folder") << false;
    }

    void aTargetThatHoldsABaseIsRefusedUnlessReplace()
    {
        QFETCH(bool, toServer);
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString folder = m_dir.filePath(QStringLiteral("held-%1").arg(toServer));
        const QString target = toServer ? server.url() : folder;
        // What the target holds: a knowledge base of the other look, no sample.
        const ProgramRun made = toServer ? cli({QStringLiteral("--server"), server.url(), QStringLiteral("init"),
                                                QStringLiteral("--look"), QStringLiteral("lapis")})
                                         : cli({QStringLiteral("--data"), folder, QStringLiteral("init"),
                                                QStringLiteral("--look"), QStringLiteral("lapis")});
        QVERIFY2(made.status == 0, made.err.constData());
        const auto dump = [&] { return toServer ? dumpServer(server.conninfo()) : dumpFile(folder); };
        const QStringList before = dump();

        const ProgramRun refused = cli({QStringLiteral("copy"), m_hard, target});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains("already holds a knowledge base; it was left unchanged. Give --replace"),
                 refused.err.constData());
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(dump(), before);

        const ProgramRun replaced = cli({QStringLiteral("copy"), QStringLiteral("--replace"), m_hard, target});
        QVERIFY2(replaced.status == 0, replaced.err.constData());
        QVERIFY(jsonOf(replaced).value(QStringLiteral("same")).toBool());
        QVERIFY(dump() != before);
        if (!toServer) {
            QCOMPARE(dumpFile(folder), dumpFile(m_hard));
        } else {
            // Back into a new folder, the replaced server gives what was copied.
            const QString back = m_dir.filePath(QStringLiteral("replaced-back"));
            QCOMPARE(cli({QStringLiteral("copy"), target, back}).status, 0);
            QCOMPARE(dumpFile(back), dumpFile(m_hard));
        }
    }

    void aKilledCopyLeavesNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("empty database on the server") << "empty server";
        QTest::newRow("server holding a base, --replace") << "held server";
        QTest::newRow("new folder") << "new folder";
        QTest::newRow("folder holding a base, --replace") << "held folder";
    }

    void aKilledCopyLeavesNothing()
    {
        QFETCH(QString, target);
        static QString big;
        if (big.isEmpty()) {
            big = m_dir.filePath(QStringLiteral("big"));
            const ProgramRun g = cli({QStringLiteral("--data"), big, QStringLiteral("generate"),
                                      QStringLiteral("--subjects"), QStringLiteral("100"),
                                      QStringLiteral("--questions"), QStringLiteral("60000")});
            QVERIFY2(g.status == 0, g.err.constData());
        }
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString parent = m_dir.filePath(QStringLiteral("killed-") + QString(target).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkpath(parent));
        const QString folder = parent + QStringLiteral("/kb");
        const bool toServer = target.endsWith(QLatin1String("server"));
        const QString to = toServer ? server.url() : folder;
        QStringList args{QStringLiteral("copy"), big, to};
        if (target.startsWith(QLatin1String("held"))) {
            QCOMPARE(cli({QStringLiteral("copy"), m_hard, to}).status, 0);
            args.insert(1, QStringLiteral("--replace"));
        }
        const auto dump = [&] {
            return toServer ? dumpServer(server.conninfo()) : QFileInfo::exists(folder) ? dumpFile(folder) : QStringList();
        };
        const QStringList before = dump();
        const QStringList entriesBefore = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        p.start(kProgram, args);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        while (!err.contains("copying Main: 20000 rows") && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            err += p.readAllStandardError();
        }
        QVERIFY2(p.state() == QProcess::Running, err.constData());
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);

        QCOMPARE(dump(), before);
        if (target == QLatin1String("new folder")) {
            // Only a build folder, which the next writer removes, is left beside the place.
            QVERIFY(!QFileInfo::exists(folder));
            const QStringList left = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString &name : left)
                QVERIFY2(name.contains(QLatin1String(".qakb-init-")), qPrintable(name));
            const ProgramRun again = cli(args);
            QVERIFY2(again.status == 0, again.err.constData());
            QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("kb")});
        } else if (target == QLatin1String("empty server")) {
            QCOMPARE(before, QStringList());
        } else {
            QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
        }
    }

    void verifyCatchesAChangedRow_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("differs");
        const QStringList main{QStringLiteral("Main")};
        QTest::newRow("server: an answer's letter") << true << "UPDATE Main SET A = A || 'x' WHERE rowid = 1" << main;
        QTest::newRow("server: an empty text made NULL")
            << true << "UPDATE Main SET A = NULL WHERE A = ''" << main;
        QTest::newRow("server: a picture's byte")
            << true << "UPDATE tbPic SET Pic = set_byte(Pic, 7, 0) WHERE PicID = 9000000000 AND length(Pic) = 256"
            << QStringList{QStringLiteral("tbPic")};
        QTest::newRow("server: a subject's key given out")
            << true << "SELECT nextval(pg_get_serial_sequence('subject', 'subid'))"
            << QStringList{QStringLiteral("keys of Subject")};
        QTest::newRow("folder: a question moved")
            << false << "UPDATE Main SET P = P + 1 WHERE rowid = 2" << main;
        QTest::newRow("folder: a text stored as a blob of its bytes")
            << false << "UPDATE Main SET Q = CAST(Q AS BLOB) WHERE rowid = 3" << main;
        QTest::newRow("folder: a row removed") << false << "DELETE FROM tbGraphic WHERE GraphID = 3"
                                               << QStringList{QStringLiteral("tbGraphic")};
    }

    void verifyCatchesAChangedRow()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, change);
        QFETCH(QStringList, differs);
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString folder = m_dir.filePath(QStringLiteral("verify-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('-')));
        const QString to = onServer ? server.url() : folder;
        QCOMPARE(cli({QStringLiteral("copy"), m_hard, to}).status, 0);
        const ProgramRun same = cli({QStringLiteral("copy"), QStringLiteral("--verify"), m_hard, to});
        QVERIFY2(same.status == 0, same.err.constData());
        QVERIFY(jsonOf(same).value(QStringLiteral("same")).toBool());
        QCOMPARE(jsonOf(same).value(QStringLiteral("copied")).toBool(), false);

        if (onServer) {
            pg::Connection c;
            c.open(server.conninfo());
            pg::Statement st = c.statement(change);
            st.step();
        } else {
            Database db;
            db.open(databaseOf(folder), Database::Mode::ReadWrite);
            db.exec(change);
        }
        const ProgramRun caught = cli({QStringLiteral("copy"), QStringLiteral("--verify"), m_hard, to});
        QCOMPARE(caught.status, 1);
        QVERIFY(!jsonOf(caught).value(QStringLiteral("same")).toBool());
        QCOMPARE(differing(jsonOf(caught)), differs);
        QVERIFY2(caught.err.contains("differs"), caught.err.constData());
    }

    void theDigestTellsKindsApart_data()
    {
        QTest::addColumn<pg::CopyRow>("a");
        QTest::addColumn<pg::CopyRow>("b");
        QTest::addColumn<bool>("same");
        const pg::CopyValue one = value('I', 1);
        QTest::newRow("NULL and empty text") << pg::CopyRow{one, value('N')} << pg::CopyRow{one, value('T')} << false;
        QTest::newRow("text and blob of the same bytes")
            << pg::CopyRow{one, value('T', 0, "ab")} << pg::CopyRow{one, value('B', 0, "ab")} << false;
        QTest::newRow("integer and its text") << pg::CopyRow{one, value('I', 5)} << pg::CopyRow{one, value('T', 0, "5")}
                                              << false;
        QTest::newRow("values moved across a column's border")
            << pg::CopyRow{value('T', 0, "a"), value('T', 0, "bc")} << pg::CopyRow{value('T', 0, "ab"), value('T', 0, "c")}
            << false;
        QTest::newRow("64-bit values apart in the high bits")
            << pg::CopyRow{value('I', 1), one} << pg::CopyRow{value('I', (qint64(1) << 32) + 1), one} << false;
        QTest::newRow("equal rows") << pg::CopyRow{one, value('T', 0, "سلام")} << pg::CopyRow{one, value('T', 0, "سلام")}
                                    << true;
    }

    void theDigestTellsKindsApart()
    {
        QFETCH(pg::CopyRow, a);
        QFETCH(pg::CopyRow, b);
        QFETCH(bool, same);
        QCOMPARE(digestOf({a}) == digestOf({b}), same);
        QCOMPARE(digestOf({a}).size(), 64);
        // The table's name is part of its sum; so is the number of rows.
        QVERIFY(digestOf({a}) != digestOf({a}, QStringLiteral("tbRec")));
        QVERIFY(digestOf({a}) != digestOf({a, a}));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("nothing") << QStringList{} << 2 << "copy needs FROM and TO";
        QTest::newRow("only FROM") << QStringList{QStringLiteral("HARD")} << 2 << "copy needs FROM and TO";
        QTest::newRow("three places") << QStringList{QStringLiteral("HARD"), QStringLiteral("NEW"), QStringLiteral("NEW")}
                                      << 2 << "copy needs FROM and TO";
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--force"), QStringLiteral("HARD"), QStringLiteral("NEW")}
                                        << 2 << "copy has no option '--force'";
        QTest::newRow("verify and replace")
            << QStringList{QStringLiteral("--verify"), QStringLiteral("--replace"), QStringLiteral("HARD"), QStringLiteral("NEW")}
            << 2 << "takes no --replace";
        QTest::newRow("the same folder twice") << QStringList{QStringLiteral("HARD"), QStringLiteral("HARD/")} << 2
                                               << "the same knowledge base";
        QTest::newRow("the same server twice") << QStringList{QStringLiteral("URL"), QStringLiteral("URL")} << 2
                                               << "the same knowledge base";
        QTest::newRow("a password in the address")
            << QStringList{QStringLiteral("HARD"), QStringLiteral("postgresql://modir:Ramz@127.0.0.1/kb")} << 1
            << "~/.pgpass";
        QTest::newRow("--server given") << QStringList{QStringLiteral("--server"), QStringLiteral("URL"), QStringLiteral("HARD"), QStringLiteral("NEW")}
                                        << 2 << "it takes no --server";
        QTest::newRow("FROM holds no knowledge base") << QStringList{QStringLiteral("NEW"), QStringLiteral("URL")} << 1
                                                      << "There is no knowledge base in";
        QTest::newRow("FROM is an empty database on the server")
            << QStringList{QStringLiteral("URL"), QStringLiteral("NEW")} << 1 << "the database is empty";
    }

    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, inMessage);
        PgTestDatabase server;
        QVERIFY2(server.isValid(), qPrintable(server.error()));
        const QString fresh = m_dir.filePath(QStringLiteral("never-made"));
        args.replaceInStrings(QStringLiteral("HARD"), m_hard);
        args.replaceInStrings(QStringLiteral("NEW"), fresh);
        args.replaceInStrings(QStringLiteral("URL"), server.url());
        const QStringList hardBefore = dumpFile(m_hard);
        const ProgramRun r = cli(QStringList{QStringLiteral("copy")} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(inMessage.toUtf8()), r.err.constData());
        QVERIFY(!r.err.contains("Ramz"));
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(dumpServer(server.conninfo()), QStringList());
        QCOMPARE(dumpFile(m_hard), hardBefore);
    }
};

QTEST_GUILESS_MAIN(TestCliCopy)
#include "tst_clicopy.moc"
