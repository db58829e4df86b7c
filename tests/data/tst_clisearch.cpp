// qakb-cli search, run as a user would run it, on a small knowledge base
// whose hits are known exactly.
#include "core/FilterParser.h"
#include "data/SearchEngine.h"
#include "TestFolder.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"
#include "core/search/SearchFilter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

class TestCliSearch : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    };

    TestFolder m_folder;
    // The database file stays open once read: closing a descriptor of it
    // would give up the fixture's connection's locks on it (then a search
    // process, taking itself for the last connection, would remove the log
    // under the fixture's connection).
    QFile m_dbBytes;
    // Subject ids of the fixture.
    qint64 m_root = 0, m_a = 0, m_a1 = 0, m_a2 = 0, m_b = 0, m_other = 0;

    Result search(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"),
                QStringList{QStringLiteral("--data"), m_folder.path(), QStringLiteral("search")} + args);
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    static QStringList strings(const QJsonValue &v)
    {
        QStringList out;
        for (const QJsonValue &s : v.toArray())
            out << s.toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral(QAKB_BIN_DIR "/qakb-cli")), "build qakb-cli before this test");
        // root > a (a1, a2), b; other is a second root. Siblings a2 and a1 are
        // inserted out of their ItemOrder.
        m_root = m_folder.addSubject(0, 1, QStringLiteral("ریشه"));
        m_a = m_folder.addSubject(m_root, 1, QStringLiteral("الف"));
        m_b = m_folder.addSubject(m_root, 2, QStringLiteral("ب"));
        m_a2 = m_folder.addSubject(m_a, 2, QStringLiteral("الف۲"));
        m_a1 = m_folder.addSubject(m_a, 1, QStringLiteral("الف۱"));
        m_other = m_folder.addSubject(0, 2, QStringLiteral("دیگر"));

        m_folder.addQuestion(m_a1, QStringLiteral("نماز مسافر"), QStringLiteral("شکسته"));        // 1
        m_folder.addQuestion(m_other, QStringLiteral("نماز در قطب"), QStringLiteral("به وقت"));  // 2
        m_folder.addQuestion(m_b, QStringLiteral("روزه"), QStringLiteral("نماز و روزه"));        // 3
        m_folder.addQuestion(m_a2, QStringLiteral("\u0643\u062A\u0627\u0628 \u0646\u062C\u0648\u0645"), QStringLiteral("x")); // 4: Arabic kaf
        m_folder.addQuestion(QVariant(), QStringLiteral("نماز بی موضوع"), QString());           // 5
        // 6, 7: one word in two spellings (damma, alef madda, Arabic kaf and
        // yeh; plain) that only the folded search brings together.
        m_folder.addQuestion(m_a1, QStringLiteral("\u0642\u064F\u0631\u0622\u0646 \u0643\u0631\u064A\u0645"),
                             QStringLiteral("\u062A\u0644\u0627\u0648\u062A\u0650 \u0642\u0631\u0622\u0646"));
        m_folder.addQuestion(m_other, QStringLiteral("قران"), QStringLiteral("x"));
    }

    // The bytes of the database files, to see that a command left them alone.
    QByteArray databaseDigest()
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!m_dbBytes.isOpen()) {
            m_dbBytes.setFileName(m_folder.path() + QStringLiteral("Database/Data.db"));
            if (!m_dbBytes.open(QIODevice::ReadOnly))
                qFatal("cannot read the database");
        }
        m_dbBytes.seek(0);
        hash.addData(m_dbBytes.readAll());
        // The log holds no lock of SQLite's: it may be opened and closed.
        QFile wal(m_folder.path() + QStringLiteral("Database/Data.db-wal"));
        if (wal.open(QIODevice::ReadOnly))
            hash.addData(wal.readAll());
        return hash.result();
    }

    static QList<int> rowidsOf(const QJsonObject &o)
    {
        QList<int> got;
        for (const QJsonValue &h : o.value("hits").toArray())
            got << h.toObject().value("rowid").toInt();
        return got;
    }

    void hitsInRowOrderWithTheirFields()
    {
        const Result r = search({QStringLiteral("نماز")});
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(strings(o.value("filter")), (QStringList{"(", QStringLiteral("(Q Like '%نماز%'))")}));
        QCOMPARE(o.value("count").toInt(), 3);
        const QJsonArray hits = o.value("hits").toArray();
        QCOMPARE(hits.size(), 3);
        QCOMPARE(hits.at(0).toObject().value("rowid").toInteger(), 1);
        QCOMPARE(hits.at(0).toObject().value("P").toInteger(), m_a1);
        QCOMPARE(hits.at(0).toObject().value("Q2").toString(), QStringLiteral("نماز مسافر"));
        QCOMPARE(hits.at(1).toObject().value("rowid").toInteger(), 2);
        QCOMPARE(hits.at(2).toObject().value("rowid").toInteger(), 5);
        QVERIFY(hits.at(2).toObject().value("P").isNull()); // a question without a subject
    }

    void placesAndBranches_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("branchLine"); // empty: no branch line expected
        QTest::addColumn<QList<int>>("rowids");
        QTest::newRow("answer only") << QStringList{"--place", "1", QStringLiteral("نماز")} << QString() << QList<int>{3};
        QTest::newRow("question and answer") << QStringList{"--place", "2", QStringLiteral("نماز")} << QString()
                                             << QList<int>{1, 2, 3, 5};
        QTest::newRow("branch keeps matches of both fields inside it")
            << QStringList{"--place", "2", "--branch", "1", QStringLiteral("نماز")} << QStringLiteral("And (P in(1,2,5,4,3))")
            << QList<int>{1, 3};
        QTest::newRow("branch of a leaf") << QStringList{"--branch", "4", QStringLiteral("نماز")}
                                          << QStringLiteral("And (P in(4))") << QList<int>();
        QTest::newRow("keheh typed finds arabic kaf") << QStringList{QStringLiteral("\u06A9\u062A\u0627\u0628")} << QString()
                                                      << QList<int>{4};
        QTest::newRow("leading operator text after --") << QStringList{"--", QStringLiteral("-نماز")} << QString()
                                                        << QList<int>{3, 4, 6, 7};
        QTest::newRow("without --fold a spelling finds only itself")
            << QStringList{QStringLiteral("\u0642\u0631\u0622\u0646")} << QString() << QList<int>{};
    }
    void placesAndBranches()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, branchLine);
        QFETCH(QList<int>, rowids);
        const Result r = search(args);
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        const QStringList filter = strings(o.value("filter"));
        if (branchLine.isEmpty())
            QVERIFY(!filter.join('\n').contains("P in"));
        else
            QCOMPARE(filter.last(), branchLine);
        QList<int> got;
        for (const QJsonValue &h : o.value("hits").toArray())
            got << h.toObject().value("rowid").toInt();
        QCOMPARE(got, rowids);
        QCOMPARE(o.value("count").toInt(), int(rowids.size()));
    }

    // --fold: the filter tests the folded fields with folded terms, and the
    // hits are the ones the search window finds in this mode (the engine in
    // this process, over the search file when it holds the folded texts).
    void folded_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QList<int>>("rowids");
        const QString quran = QStringLiteral("\u0642\u0631\u0622\u0646");
        const QString folded = QStringLiteral("\u0642\u0631\u0627\u0646");
        QTest::newRow("both spellings of the question")
            << QStringList{"--fold", quran} << QStringList{"(", "(Fold(Q) Like '%" + folded + "%'))"} << QList<int>{6, 7};
        QTest::newRow("a diacritic typed is ignored")
            << QStringList{"--fold", QStringLiteral("\u0642\u064E\u0631\u0627\u0646")}
            << QStringList{"(", "(Fold(Q) Like '%" + folded + "%'))"} << QList<int>{6, 7};
        QTest::newRow("answer, the option after the text")
            << QStringList{"--place", "1", QStringLiteral("\u062A\u0644\u0627\u0648\u062A \u0642\u0631\u0627\u0646"), "--fold"}
            << QStringList{"(", QStringLiteral("(Fold(A) Like '%\u062A\u0644\u0627\u0648\u062A \u0642\u0631\u0627\u0646%'))")}
            << QList<int>{6};
        QTest::newRow("both places in a branch")
            << QStringList{"--fold", "--place", "2", "--branch", "1", quran}
            << QStringList{"(", "(", "(Fold(Q) Like '%" + folded + "%'))", "Or(", "(Fold(A) Like '%" + folded + "%'))", ")",
                           "And (P in(1,2,5,4,3))"}
            << QList<int>{6};
        QTest::newRow("yeh and kaf of either script, and-not")
            << QStringList{"--fold", QStringLiteral("\u06A9\u0631\u06CC\u0645-\u0643\u0627\u0641")}
            << QStringList{"(", QStringLiteral("(Fold(Q) Like '%\u06A9\u0631\u06CC\u0645%')"), "And Not",
                           QStringLiteral("(Fold(Q) Like '%\u06A9\u0627\u0641%'))")}
            << QList<int>{6};
        QTest::newRow("leading operator after --")
            << QStringList{"--fold", "--", "-" + quran}
            << QStringList{"(", "(Fold(Q) Like '%%')", "And Not", "(Fold(Q) Like '%" + folded + "%'))"}
            << QList<int>{1, 2, 3, 4, 5};
    }
    void folded()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, filter);
        QFETCH(QList<int>, rowids);
        const QByteArray before = databaseDigest();
        const Result r = search(args);
        QVERIFY2(r.status == 0, r.err.constData());
        const QJsonObject o = r.json();
        QCOMPARE(strings(o.value("filter")), filter);
        QCOMPARE(rowidsOf(o), rowids);
        QCOMPARE(o.value("count").toInt(), int(rowids.size()));
        QCOMPARE(databaseDigest(), before);

        // The search window's way: the engine, over a current search file.
        const QString db = m_folder.path() + QStringLiteral("Database/Data.db");
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(db).constData(), times, 0), 0);
        const qakb::SearchFileWrite written = qakb::writeSearchFile(db);
        QVERIFY(written == qakb::SearchFileWrite::Written || written == qakb::SearchFileWrite::Current);
        qakb::SearchEngine engine(db, 2);
        const QVector<qint64> windowRows = engine.run(qakb::parseFilter(
            qakb::searchFilterText(filter), QStringList{"P", "Q", "Q2", "A", "Lang", "Mazhab"}));
        QCOMPARE(engine.lastPath(), qakb::searchfile::kVersion >= 5 ? qakb::SearchEngine::Path::File
                                                                   : qakb::SearchEngine::Path::Sql);
        QCOMPARE(QList<int>(windowRows.begin(), windowRows.end()), rowids);
    }

    void countOnlyLeavesTheHitsOut()
    {
        const Result r = search({"--count", "--place", "2", QStringLiteral("نماز")});
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value("count").toInt(), 4);
        QVERIFY(o.contains("filter"));
        QVERIFY(!o.contains("hits"));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("empty text") << QStringList{""} << 2 << QByteArray("empty");
        QTest::newRow("no text") << QStringList{"--count"} << 2 << QByteArray("TEXT");
        QTest::newRow("two texts") << QStringList{"a", "b"} << 2 << QByteArray("TEXT");
        QTest::newRow("keyword place 3") << QStringList{"--place", "3", "a"} << 2 << QByteArray("--place");
        QTest::newRow("place not a number") << QStringList{"--place", "q", "a"} << 2 << QByteArray("--place");
        QTest::newRow("place without value") << QStringList{"a", "--place"} << 2 << QByteArray("--place");
        QTest::newRow("branch not a number") << QStringList{"--branch", "x", "a"} << 2 << QByteArray("--branch");
        QTest::newRow("branch naming no subject") << QStringList{"--branch", "999", "a"} << 1 << QByteArray("999");
        // Texts past the search limits, refused before the database is read.
        QTest::newRow("201 operators") << QStringList{"--", QStringLiteral("+").repeated(201)} << 2
                                       << QByteArray("201 operators (+, -, \xC3\x97); at most 200 are allowed");
        QTest::newRow("201 operators between terms, both places")
            << QStringList{"--place", "2", QStringLiteral("a\u00D7").repeated(201) + QLatin1Char('b')} << 2
            << QByteArray("at most 200");
        QTest::newRow("a term of 10001 characters") << QStringList{QStringLiteral("\u0646").repeated(10001)} << 2
                                                    << QByteArray("10001 characters long; at most 10000");
        QTest::newRow("a long term after a short one, in a branch")
            << QStringList{"--branch", "1", QStringLiteral("a+") + QStringLiteral("x").repeated(20000)} << 2
            << QByteArray("20000 characters");
        // A folded term that folds to nothing would find every row.
        QTest::newRow("--fold, a term of diacritics only")
            << QStringList{"--fold", QStringLiteral("\u064E\u0650")} << 2
            << QByteArray("term 1 of the search text holds only characters that spelling-insensitive search ignores");
        QTest::newRow("--fold, a tatweel as the second term, both places")
            << QStringList{"--place", "2", "--fold", QStringLiteral("\u0642\u0631\u0627\u0646+\u0640\u0640")} << 2
            << QByteArray("term 2 of");
        QTest::newRow("--fold, joiners and marks after an operator")
            << QStringList{"--fold", "--", QStringLiteral("-\u200D\u06D6")} << 2 << QByteArray("term 2 of");
        QTest::newRow("--fold, limits still apply") << QStringList{"--fold", "--", QStringLiteral("+").repeated(201)}
                                                    << 2 << QByteArray("at most 200");
    }
    // Texts exactly at the limits search as usual.
    void atTheLimits_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("rowids");
        const QString prayer = QStringLiteral("نماز");
        QStringList ors(201, prayer);
        QTest::newRow("200 operators") << QStringList{ors.join(QChar(0x00D7))} << QList<int>{1, 2, 5};
        QTest::newRow("200 operators, both places, in a branch")
            << QStringList{"--place", "2", "--branch", "1", ors.join(QLatin1Char('+'))} << QList<int>{1, 3};
        QTest::newRow("a term of 10000 characters") << QStringList{QStringLiteral("\u0646").repeated(10000)}
                                                    << QList<int>{};
        QTest::newRow("a term of 10000 characters or a short one")
            << QStringList{"--place", "1", QStringLiteral("x").repeated(10000) + QChar(0x00D7) + prayer} << QList<int>{3};
    }
    void atTheLimits()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, rowids);
        const Result r = search(args);
        QVERIFY2(r.status == 0, r.err.constData());
        QList<int> got;
        for (const QJsonValue &h : r.json().value("hits").toArray())
            got << h.toObject().value("rowid").toInt();
        QCOMPARE(got, rowids);
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const QByteArray before = databaseDigest();
        const Result r = search(args);
        QCOMPARE(r.status, status);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(databaseDigest(), before);
    }

    // Declared last: it adds questions to the fixture.
    // The output is what QJsonDocument writes for the same content, byte for
    // byte, for texts that need escaping, NULL fields and no hits at all.
    void outputIsWhatQtWrites()
    {
        const QString tricky = QStringLiteral("zzjson \"quoted\" back\\slash\ttab\nline\r\x01\x1f\x7f \u2028 \U0001F600 آخر");
        const qint64 a = m_folder.addQuestion(m_b, QStringLiteral("zzjson one"), QStringLiteral("x"));
        m_folder.exec(QStringLiteral("UPDATE Main SET Q2 = ? WHERE rowid = ?"), {tricky, a});
        const qint64 b = m_folder.addQuestion(QVariant(), QStringLiteral("zzjson two"), QStringLiteral("x"));
        m_folder.exec(QStringLiteral("UPDATE Main SET Q2 = NULL WHERE rowid = ?"), {b});
        for (const QStringList &args :
             {QStringList{"zzjson"}, QStringList{"--count", "zzjson"}, QStringList{"zznothing"}}) {
            const Result r = search(args);
            QCOMPARE(r.status, 0);
            QCOMPARE(r.out, QJsonDocument::fromJson(r.out).toJson(QJsonDocument::Indented));
        }
        const QJsonArray hits = search({"zzjson"}).json().value("hits").toArray();
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.at(0).toObject().value("Q2").toString(), tricky);
        QCOMPARE(hits.at(0).toObject().value("P").toInteger(), m_b);
        QVERIFY(hits.at(1).toObject().value("Q2").isNull());
        QVERIFY(hits.at(1).toObject().value("P").isNull());
    }
};

QTEST_GUILESS_MAIN(TestCliSearch)
#include "tst_clisearch.moc"
