// qakb-cli history and undo as a user runs them: the JSON list with its limit
// and subject filter, an import taken back and brought back, a refused undo
// (status 1, the reason on stderr, nothing changed), pruning by the
// settings file, and usage errors.
#include "data/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class TestCliHistory : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonDocument json() const { return QJsonDocument::fromJson(out); }
    };

    Result run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"), QStringList{"--data", m_data} + args);
        p.closeWriteChannel();
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    qint64 scalar(const QString &sql)
    {
        qakb::Database db;
        db.open(m_data + "/Database/Data.db");
        qakb::Statement st = db.prepare(sql);
        return st.step() ? st.int64(0) : -1;
    }
    void exec(const QString &sql)
    {
        qakb::Database db;
        db.open(m_data + "/Database/Data.db");
        db.exec(sql);
    }

    QTemporaryDir m_dir;
    QString m_data;
    qint64 m_subject = 0;

private Q_SLOTS:
    void init()
    {
        m_data = m_dir.filePath(QString::number(QRandomGenerator::global()->generate()));
        QFile pw(m_dir.filePath("pw.txt"));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("pass\n");
        pw.close();
        QCOMPARE(run({"init", "--sample", "--admin-password-file", pw.fileName()}).status, 0);
        m_subject = scalar("SELECT min(SubID) FROM Subject WHERE Parent <> 0");
    }

    void aNewFolderHasNoHistory()
    {
        const Result r = run({"history"});
        QCOMPARE(r.status, 0);
        QVERIFY(r.json().isArray());
        QCOMPARE(r.json().array().size(), 0);
    }

    void importIsListedTakenBackAndBroughtBack()
    {
        QFile f(m_dir.filePath("in.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("پرسش: یک\nپاسخ: الف\nپرسش: دو\nپاسخ: ب\n").toUtf8());
        f.close();
        const qint64 before = scalar("SELECT count(*) FROM Main");
        QCOMPARE(run({"import", "--subject", QString::number(m_subject), "--no-backup", f.fileName()}).status, 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), before + 2);

        Result r = run({"history", "--limit", "1"});
        QCOMPARE(r.status, 0);
        const QJsonArray list = r.json().array();
        QCOMPARE(list.size(), 1);
        const QJsonObject e = list.first().toObject();
        QCOMPARE(e.value("kind").toString(), QStringLiteral("import.save"));
        QVERIFY(e.value("description").toString().startsWith(QStringLiteral("ذخیره همه: 2 پرسش")));
        QCOMPARE(e.value("subject").toInteger(), m_subject);
        QVERIFY(!e.value("author").toString().isEmpty());
        QVERIFY(e.value("undone_by").isNull());
        QVERIFY(QDateTime::fromString(e.value("time").toString(), Qt::ISODate).isValid());

        r = run({"undo", "--change", QString::number(e.value("id").toInteger())});
        QCOMPARE(r.status, 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), before);
        const qint64 undo = r.json().object().value("change").toInteger();
        QVERIFY(undo > e.value("id").toInteger());
        // Listed newest first, linked both ways; the subject filter finds both.
        r = run({"history", "--subject", QString::number(m_subject)});
        const QJsonArray both = r.json().array();
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.at(0).toObject().value("id").toInteger(), undo);
        QCOMPARE(both.at(0).toObject().value("undoes").toInteger(), e.value("id").toInteger());
        QCOMPARE(both.at(1).toObject().value("undone_by").toInteger(), undo);
        // The undo taken back in turn brings the questions back.
        QCOMPARE(run({"undo", "--change", QString::number(undo)}).status, 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), before + 2);
        QCOMPARE(run({"history", "--subject", QString::number(m_subject)}).json().array().size(), 3);
        const qint64 other = scalar("SELECT max(SubID) FROM Subject");
        QVERIFY(other != m_subject);
        QCOMPARE(run({"history", "--subject", QString::number(other)}).json().array().size(), 0);
    }

    void aRefusedUndoSaysWhyAndChangesNothing()
    {
        // Another program's two edits of one row: the first cannot go back alone.
        exec("UPDATE Subject SET Title = 'one' WHERE SubID = " + QString::number(m_subject));
        QVERIFY(run({"history", "--prune"}).status == 0); // closes the open outside entry
        exec("UPDATE Subject SET Title = 'two' WHERE SubID = " + QString::number(m_subject));
        const QJsonArray list = run({"history"}).json().array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).toObject().value("kind").toString(), QStringLiteral("outside"));
        QVERIFY(list.at(1).toObject().value("author").isNull());
        const Result r = run({"undo", "--change", QString::number(list.at(1).toObject().value("id").toInteger())});
        QCOMPARE(r.status, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("دوباره تغییر کرده است")), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(scalar("SELECT Title = 'two' FROM Subject WHERE SubID = " + QString::number(m_subject)), qint64(1));
        QCOMPARE(run({"history"}).json().array().size(), 2);
        // A change that is not there.
        const Result missing = run({"undo", "--change", "999"});
        QCOMPARE(missing.status, 1);
        QVERIFY(!missing.err.isEmpty());
    }

    void pruneAppliesTheSettingsFile()
    {
        exec("UPDATE Main SET A = A || 'x'");
        QVERIFY(scalar("SELECT count(*) FROM qakb_history_main") > 10);
        QVERIFY(run({"history", "--prune"}).status == 0);
        exec("UPDATE Subject SET Title = Title || 'y'");
        QCOMPARE(run({"history"}).json().array().size(), 2);
        exec("UPDATE qakb_history SET made_at = made_at - 10 * 86400 WHERE change_id = (SELECT min(change_id) FROM "
             "qakb_history)");
        QFile ini(m_data + "/Files/History.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[History]\nDays=5\nMaxMB=100\n");
        ini.close();
        const Result r = run({"history", "--prune"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().object().value("pruned").toInt(), 1);
        QVERIFY(r.json().object().value("bytes").toInteger() > 0);
        const QJsonArray left = run({"history"}).json().array();
        QCOMPARE(left.size(), 1);
        // The first change's rows went with it: of the old answers only the
        // newest row stays, the mark the next rows count on.
        QCOMPARE(scalar("SELECT count(*) FROM qakb_history_main"), qint64(1));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("undo without a change") << QStringList{"undo"};
        QTest::newRow("undo with a word") << QStringList{"undo", "--change", "last"};
        QTest::newRow("history with a negative limit") << QStringList{"history", "--limit", "-1"};
        QTest::newRow("history with a stray word") << QStringList{"history", "now"};
        QTest::newRow("prune with a limit") << QStringList{"history", "--prune", "--limit", "3"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Result r = run(args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("usage"));
    }
};

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_clihistory.moc"
