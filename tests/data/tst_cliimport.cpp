// qakb-cli parse and import, run as a user would run them, on a small
// knowledge base; the import killed half-way leaves all of its pairs or none.
#include "TestFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

const QString kQ = QStringLiteral("\u067E\u0631\u0633\u0634:");
const QString kA = QStringLiteral("\u067E\u0627\u0633\u062E:");
const QString kShia = QStringLiteral("\u0634\u06CC\u0639\u0647");

} // namespace

class TestCliImport : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonDocument json() const { return QJsonDocument::fromJson(out); }
    };

    TestFolder m_folder;
    QTemporaryDir m_files;
    qint64 m_subject = 0;

    Result run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"), QStringList{QStringLiteral("--data"), m_folder.path()} + args);
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Every row of Main as text, in insertion order, to compare whole tables.
    QStringList mainRows()
    {
        QStringList rows;
        qakb::Statement st = m_folder.db().prepare(
            QStringLiteral("SELECT P, quote(Q2), quote(Q), quote(A), Lang, Mazhab FROM Main ORDER BY rowid"));
        while (st.step()) {
            QStringList cells;
            for (int i = 0; i < 6; ++i)
                cells << st.text(i);
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Two files: the second one's opening lines and answer go to the first
    // file's last question.
    QStringList twoFiles()
    {
        const QByteArray first = (kA + " lone answer\r\n" + kQ + " q1 it's 100%\r\n" + kA + " a1\r\n" + kQ
                                  + QStringLiteral(" q2 \u06A9\u0649\r\n"))
                                     .toUtf8();
        const QByteArray second = ("opening\n" + kA + " a2\n").toUtf8();
        return {writeFile(QStringLiteral("first.txt"), first), writeFile(QStringLiteral("second.txt"), second)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_subject = m_folder.addSubject(0, 1, QStringLiteral("target"));
        m_folder.addQuestion(m_subject, QStringLiteral("existing"), QStringLiteral("kept"));
    }

    void parsePrintsStagedPairs()
    {
        const Result r = run(QStringList{QStringLiteral("parse")} + twoFiles());
        QCOMPARE(r.status, 0);
        const QJsonArray expected{
            QJsonObject{{"Q", QJsonValue()}, {"Q2", QJsonValue()}, {"A", "lone answer"}},
            QJsonObject{{"Q", "q1 it's 100%"}, {"Q2", "q1 it's 100%"}, {"A", "a1"}},
            QJsonObject{{"Q", QStringLiteral("q2 \u0643\u064A")}, {"Q2", QStringLiteral("q2 \u0643\u064A")},
                        {"A", "opening\r\na2"}}};
        QCOMPARE(r.json().array(), expected);
    }

    void parseUnreadableFile()
    {
        const QString missing = m_files.filePath(QStringLiteral("missing.txt"));
        const Result r = run({QStringLiteral("parse"), twoFiles().first(), missing});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(missing.toUtf8()) && r.err.contains("Cannot open"), r.err.constData());
        QCOMPARE(run({QStringLiteral("parse")}).status, 2);
    }

    void importSavesLikeSaveAll()
    {
        m_folder.exec(QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES ('staged', 'staged', 'left alone')"));
        const QStringList before = mainRows();
        const Result r = run(QStringList{QStringLiteral("import"), QStringLiteral("--subject"), QString::number(m_subject)}
                             + twoFiles());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().object(), (QJsonObject{{"staged", 3}, {"saved", 3}}));
        const QString p = QString::number(m_subject);
        // Fields the reading never set are saved as empty text, as save all
        // copies them "as text".
        const QStringList added{p + "|''|''|'lone answer'|Fa|" + kShia, p + "|'q1 it''s 100%'|'q1 it''s 100%'|'a1'|Fa|" + kShia,
                                p + QStringLiteral("|'q2 \u0643\u064A'|'q2 \u0643\u064A'|'opening\r\na2'|Fa|") + kShia};
        QCOMPARE(mainRows(), before + added);
        QCOMPARE(m_folder.scalar(QStringLiteral("SELECT count(*) FROM tbRec")), 1);
        QCOMPARE(m_folder.scalar(QStringLiteral("SELECT count(*) FROM tbRec WHERE A = 'left alone'")), 1);
        m_folder.exec(QStringLiteral("DELETE FROM tbRec"));

        // Subject 0 is "no subject" and is allowed.
        const Result none = run({QStringLiteral("import"), QStringLiteral("--subject"), QStringLiteral("0"), twoFiles().first()});
        QCOMPARE(none.status, 0);
        QCOMPARE(m_folder.scalar(QStringLiteral("SELECT count(*) FROM Main WHERE P = 0")), 3);
        m_folder.exec(QStringLiteral("DELETE FROM Main WHERE P = 0"));
    }

    void importRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString missing = m_files.filePath(QStringLiteral("missing.txt"));
        QTest::newRow("subject that does not exist") << QStringList{"--subject", "999999", "@first"} << 1
                                                     << "No subject has the SubID 999999; nothing was imported";
        QTest::newRow("second file missing: the first file's pairs are not saved either")
            << QStringList{"--subject", "@subject", "@first", missing} << 1 << "Cannot open " + missing;
        QTest::newRow("a folder instead of a file") << QStringList{"--subject", "@subject", m_files.path()} << 1
                                                    << m_files.path() + " is not a regular file";
        QTest::newRow("no subject option") << QStringList{"@first"} << 2 << "--subject is required";
        QTest::newRow("subject not a number") << QStringList{"--subject", "x", "@first"} << 2 << "--subject needs a subject id";
        QTest::newRow("no file") << QStringList{"--subject", "@subject"} << 2 << "needs at least one FILE";
    }
    void importRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString first = twoFiles().first();
        args.replaceInStrings(QStringLiteral("@first"), first);
        args.replaceInStrings(QStringLiteral("@subject"), QString::number(m_subject));
        const QStringList before = mainRows();
        const Result r = run(QStringList{QStringLiteral("import")} + args);
        QCOMPARE(r.status, status);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QCOMPARE(mainRows(), before);
    }

    // The import runs in a child process that is killed at a few moments:
    // right after it starts, a little later, and once its writes have reached
    // the write-ahead log (uncommitted pages spilled from the cache). Afterwards the
    // database is sound and holds all of that import's pairs or none.
    void importKilledIsAllOrNothing()
    {
        const int pairs = 20000;
        QByteArray big;
        big.reserve(pairs * 1100);
        const QByteArray filler = QString(450, QChar(0x0628)).toUtf8();
        for (int i = 0; i < pairs; ++i)
            big += (kQ + QStringLiteral(" killed %1 ").arg(i)).toUtf8() + filler + "\n" + kA.toUtf8() + " " + filler + "\n";
        const QString file = writeFile(QStringLiteral("big.txt"), big);
        const QString wal = m_folder.path() + QStringLiteral("Database/Data.db-wal");

        enum Moment { AtStart, After100ms, WalHolds1MB, WalHolds8MB, Never };
        int landedInside = 0;
        for (const Moment moment : {AtStart, After100ms, WalHolds1MB, WalHolds8MB, WalHolds1MB, Never}) {
            const qint64 before = m_folder.scalar(QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {m_subject});
            m_folder.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            const qint64 walBefore = QFileInfo(wal).size();
            QProcess p;
            p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"),
                    {QStringLiteral("--data"), m_folder.path(), QStringLiteral("import"), QStringLiteral("--subject"),
                     QString::number(m_subject), file});
            QVERIFY(p.waitForStarted(-1));
            if (moment == After100ms) {
                QTest::qWait(100);
            } else if (moment == WalHolds1MB || moment == WalHolds8MB) {
                const qint64 grown = moment == WalHolds1MB ? (1 << 20) : (8 << 20);
                while (p.state() == QProcess::Running && QFileInfo(wal).size() < walBefore + grown)
                    QTest::qWait(2);
            }
            const bool wasRunning = p.state() == QProcess::Running;
            if (moment != Never)
                p.kill();
            p.waitForFinished(-1);
            if (moment != Never && wasRunning && p.exitStatus() == QProcess::CrashExit)
                ++landedInside;

            qakb::Statement check = m_folder.db().prepare(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(check.step());
            QCOMPARE(check.text(0), QStringLiteral("ok"));
            const qint64 added = m_folder.scalar(QStringLiteral("SELECT count(*) FROM Main WHERE P = ?"), {m_subject}) - before;
            QVERIFY2(added == 0 || added == pairs, qPrintable(QStringLiteral("%1 of %2 pairs saved").arg(added).arg(pairs)));
            if (moment == Never) {
                QCOMPARE(p.exitCode(), 0);
                QCOMPARE(added, qint64(pairs));
            }
        }
        // At least the kills after the log had grown hit a running import.
        QVERIFY(landedInside >= 3);
    }
};

QTEST_GUILESS_MAIN(TestCliImport)
#include "tst_cliimport.moc"
