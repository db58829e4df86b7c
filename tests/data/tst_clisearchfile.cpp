// The search file beside the database and the quick search that reads it:
// qakb-cli answers a one-off search from the file exactly as qakb-cli-core
// answers it from the table, and only while the file describes the database
// as it is.
//
// Whether the quick search answered is seen by running a copy of qakb-cli
// alone in a folder of its own: it cannot hand the command line over there,
// so it either answers (status 0) or says that qakb-cli-core is missing.
#include "data/Database.h"
#include "ProgramRun.h"
#include "TestFolder.h"
#include "data/search/HitFields.h"
#include "match/SearchFile.h"
#include "match/SearchJson.h"
#include "seed/Synthetic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qakb;

namespace {

const QString kCli = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");

// quick: as a user runs it; else with every search run on the database.
ProgramRun run(const QString &program, const QStringList &args, bool quick = true)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (quick)
        env.remove(QStringLiteral("QAKB_NO_QUICK_SEARCH"));
    else
        env.insert(QStringLiteral("QAKB_NO_QUICK_SEARCH"), QStringLiteral("1"));
    return runProgram(program, args, env);
}

// Moves a file's modification time into the past: a search file is only
// made from a database nobody has changed for a few seconds.
void age(const QString &path, int seconds)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

class TestCliSearchFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    QTemporaryDir m_alone; // a copy of qakb-cli without qakb-cli-core beside it
    QString m_lone;
    qint64 m_root = 0, m_a = 0, m_a1 = 0, m_a2 = 0, m_b = 0, m_other = 0;

    QString db() const { return m_folder->path() + QStringLiteral("Database/Data.db"); }
    QString searchFile() const { return db() + QStringLiteral(".search"); }
    QStringList args(const QStringList &search) const
    {
        return QStringList{QStringLiteral("--data"), m_folder->path(), QStringLiteral("search")} + search;
    }

    // A knowledge base with the cases a search must get right: texts the
    // one-byte code cannot hold, NULLs, rows of no subject, wildcards and
    // quotes in the texts, broken UTF-8, and enough rows for several threads.
    void makeFolder()
    {
        m_folder = std::make_unique<TestFolder>();
        TestFolder &f = *m_folder;
        m_root = f.addSubject(0, 1, QStringLiteral("ریشه"));
        m_a = f.addSubject(m_root, 1, QStringLiteral("الف"));
        m_b = f.addSubject(m_root, 2, QStringLiteral("ب"));
        m_a2 = f.addSubject(m_a, 2, QStringLiteral("الف۲"));
        m_a1 = f.addSubject(m_a, 1, QStringLiteral("الف۱"));
        m_other = f.addSubject(0, 2, QStringLiteral("دیگر"));
        const qint64 subjects[] = {m_root, m_a, m_b, m_a1, m_a2, m_other};
        f.exec(QStringLiteral("BEGIN"));
        // An odd number of rows in all: arrays of 4-byte items then end
        // half way through an 8-byte word.
        for (int i = 0; i < 3001; ++i) {
            QString q, a;
            for (int w = 0; w < 6; ++w)
                q += seed::syntheticWord((i * 7 + w * 13) % 400) + QLatin1Char(' ');
            for (int w = 0; w < 60; ++w)
                a += seed::syntheticWord((i * 11 + w * 17) % 2000) + QLatin1Char(' ');
            f.addQuestion(subjects[i * 6 / 3001], q, a); // a subject's rows one after the other
        }
        f.addQuestion(m_a1, QStringLiteral("نماز مسافر ١٠٠٪ و 50% و a_b"), QStringLiteral("شکسته 'نقل' است"));
        f.addQuestion(m_a2, QStringLiteral("\u0643\u062A\u0627\u0628 \u064A"), QStringLiteral("x")); // Arabic kaf, yeh
        f.addQuestion(m_b, QStringLiteral("شادی 😀 و \U0001F600"), QStringLiteral("😀😀 نماز"));    // outside the code
        f.addQuestion(QVariant(), QStringLiteral("نماز بی موضوع"), QString());
        f.addQuestion(999999, QStringLiteral("نماز با موضوعی که نیست"), QStringLiteral("است"));
        f.addQuestion(m_other, QString(), QStringLiteral("پرسش تهی نماز"));
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, NULL, NULL, NULL)"), {m_b});
        f.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, CAST(X'D986D985C0AF' AS TEXT), 'شکسته', "
                              "CAST(X'61620063' AS TEXT))"),
               {m_a1}); // broken UTF-8; a NUL inside
        f.exec(QStringLiteral("COMMIT"));
        // Every connection closed: the log is folded into the file and removed.
        f.db().close();
        age(db(), 10);
    }

    // The full program answers once, which writes the search file.
    void writeSearchFile()
    {
        const ProgramRun full = run(kCli, args({QStringLiteral("zzqq")}), false);
        QCOMPARE(full.status, 0);
        QVERIFY2(QFile::exists(searchFile()), "qakb-cli search wrote no search file");
    }

    // The quick answer (from the lone copy) equals the full program's.
    void compareQuick(const QStringList &search)
    {
        const ProgramRun full = run(kCli, args(search), false);
        const ProgramRun quick = run(m_lone, args(search));
        QVERIFY2(quick.status == 0, quick.err.constData());
        QCOMPARE(quick.out, full.out);
        QCOMPARE(quick.status, full.status);
        QVERIFY(quick.err.isEmpty());
    }

    // The lone copy does not answer (it could only hand over), and the
    // whole program still answers as the full one.
    void compareHandedOver(const QStringList &search)
    {
        const ProgramRun lone = run(m_lone, args(search));
        QVERIFY2(lone.status == 1 && lone.out.isEmpty() && lone.err.contains("qakb-cli-core"),
                 lone.out.left(200).constData());
        const ProgramRun full = run(kCli, args(search), false);
        const ProgramRun front = run(kCli, args(search));
        QCOMPARE(front.status, full.status);
        QCOMPARE(front.out, full.out);
        QCOMPARE(front.err, full.err);
    }

    // The lone copy either hands over or answers exactly as the table does.
    void compareNeverStale(const QStringList &search)
    {
        const ProgramRun lone = run(m_lone, args(search));
        const ProgramRun full = run(kCli, args(search), false);
        if (lone.status == 0)
            QCOMPARE(lone.out, full.out);
        else
            QVERIFY2(lone.out.isEmpty() && lone.err.contains("qakb-cli-core"), lone.err.constData());
    }

    // What the command line must print for a search: the hits of the
    // filter it printed, run as a plain statement on the database as it is
    // now, written as the command line writes them.
    QByteArray sqlAnswer(const QByteArray &printed)
    {
        QStringList lines;
        for (const QJsonValue &line : QJsonDocument::fromJson(printed).object().value(QStringLiteral("filter")).toArray())
            lines << line.toString();
        if (lines.isEmpty())
            return "no filter in: " + printed.left(200);
        Database conn;
        conn.open(db(), Database::Mode::ReadOnly);
        Statement st = conn.prepare(QStringLiteral("SELECT rowid, P, Q2 FROM \"Main\" WHERE ")
                                    + lines.join(QLatin1Char(' ')) + QStringLiteral(" ORDER BY rowid"));
        std::vector<std::pair<qint64, QByteArray>> hits;
        while (st.step())
            hits.emplace_back(st.int64(0), hitFields(st.value(1), st.value(2)));
        std::string json;
        searchjson::appendHead(json, hits.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line;
            appendJsonString(line, lines.at(i));
            searchjson::appendLine(json, i == 0, std::string_view(line.constData(), size_t(line.size())));
        }
        searchjson::appendHitsStart(json);
        for (size_t i = 0; i < hits.size(); ++i)
            searchjson::appendHit(json, i == 0, std::string_view(hits[i].second.constData(), size_t(hits[i].second.size())),
                                  hits[i].first);
        searchjson::appendEnd(json);
        return QByteArray(json.data(), qsizetype(json.size()));
    }

    // qakb-cli (the quick search when it may, else the whole program)
    // prints what SQL over the database gives, byte for byte.
    void compareWithSql(const QStringList &search, const char *when)
    {
        const ProgramRun front = run(kCli, args(search));
        QVERIFY2(front.status == 0, front.err.constData());
        QVERIFY2(front.out == sqlAnswer(front.out), when);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kCli), "build qakb-cli before this test");
        m_lone = m_alone.filePath(QStringLiteral("qakb-cli"));
        QVERIFY(QFile::copy(kCli, m_lone));
        makeFolder();
        writeSearchFile();
        QVERIFY(!QFile::exists(searchFile() + QStringLiteral(".new")));
    }

    void quickAnswersAsTheProgram_data()
    {
        QTest::addColumn<QStringList>("search");
        const QString place = QStringLiteral("--place");
        const QString branch = QStringLiteral("--branch");
        const QStringList terms{QStringLiteral("نماز"),
                                QStringLiteral("ا"),
                                seed::syntheticWord(7),
                                QStringLiteral("م_ر"),
                                QStringLiteral("50%"),
                                QStringLiteral("a_b"),
                                QStringLiteral("'نقل'"),
                                QStringLiteral("😀"),
                                QStringLiteral("\U0010FFFF"), // the highest code point
                                QStringLiteral("a\u0080"),     // the lowest two-byte character
                                QStringLiteral("\u06A9\u062A\u0627\u0628"), // matches the Arabic kaf after the letters are made one
                                QStringLiteral("نماز+مسافر"),
                                QStringLiteral("نماز\u00D7است-شکسته"),
                                QStringLiteral("-نماز"),
                                QStringLiteral("نماز+"),
                                QStringLiteral("\u00D7"),
                                QStringLiteral("zzqq"),
                                QStringLiteral("\u0646\u0645"), // the first letters of the broken text
                                QStringLiteral("ab")};
        for (int p = 0; p < 3; ++p) {
            for (const QString &t : terms) {
                QTest::addRow("place %d %s", p, qPrintable(t))
                    << QStringList{place, QString::number(p), QStringLiteral("--"), t};
                QTest::addRow("folded, place %d %s", p, qPrintable(t))
                    << QStringList{QStringLiteral("--fold"), place, QString::number(p), QStringLiteral("--"), t};
            }
        }
        // Spellings the fold brings together: diacritics, tatweel, Arabic
        // letters, Persian digits.
        for (const QString &t : {QStringLiteral("كِتاب"), QStringLiteral("نـماز"),
                                 QStringLiteral("۵۰%"), QStringLiteral("A_B")})
            QTest::addRow("folded %s", qPrintable(t)) << QStringList{QStringLiteral("--fold"), place, QStringLiteral("2"), t};
        const struct
        {
            const char *name;
            qint64 TestCliSearchFile::*subject;
        } branches[] = {{"root", &TestCliSearchFile::m_root}, {"a", &TestCliSearchFile::m_a},
                        {"a2 (a leaf)", &TestCliSearchFile::m_a2}, {"other", &TestCliSearchFile::m_other}};
        for (const auto &b : branches) {
            for (int p = 0; p < 3; ++p)
            {
                QTest::addRow("branch %s place %d", b.name, p)
                    << QStringList{place, QString::number(p), branch, QString::number(this->*b.subject),
                                   QStringLiteral("نماز")};
                QTest::addRow("folded, branch %s place %d", b.name, p)
                    << QStringList{QStringLiteral("--fold"), place, QString::number(p), branch,
                                   QString::number(this->*b.subject), QStringLiteral("نماز")};
            }
        }
        QTest::newRow("count only") << QStringList{QStringLiteral("--count"), place, QStringLiteral("2"),
                                                   QStringLiteral("ا")};
        QTest::newRow("options after the text") << QStringList{QStringLiteral("نماز"), place, QStringLiteral("1")};
        QTest::newRow("place given twice") << QStringList{place, QStringLiteral("0"), place, QStringLiteral("2"),
                                                          QStringLiteral("نماز")};
    }

    void quickAnswersAsTheProgram()
    {
        QFETCH(QStringList, search);
        compareQuick(search);
    }

    // A listing longer than one piece of the quick search's output (256
    // KiB): the pieces join to the program's listing, byte for byte.
    void longListingAsTheProgram()
    {
        const QStringList search{QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("ا")};
        const ProgramRun quick = run(m_lone, args(search));
        QVERIFY2(quick.status == 0, quick.err.constData());
        QVERIFY2(quick.out.size() > (256 << 10), QByteArray::number(quick.out.size()).constData());
        QCOMPARE(quick.out, run(kCli, args(search), false).out);
    }

    // Without --data the data folder is the program's own, for the quick
    // search as for the rest.
    void quickAnswersInItsOwnFolder()
    {
        const QString own = m_folder->path() + QStringLiteral("qakb-cli");
        QVERIFY(QFile::copy(kCli, own));
        const QStringList search{QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("نماز")};
        const ProgramRun quick = run(own, QStringList{QStringLiteral("search")} + search);
        QFile::remove(own);
        QVERIFY2(quick.status == 0, quick.err.constData());
        QCOMPARE(quick.out, run(kCli, args(search), false).out);
    }

    void handsOverWhatItDoesNotAnswer_data()
    {
        QTest::addColumn<QStringList>("search");
        QTest::newRow("folded, a term that folds to nothing")
            << QStringList{QStringLiteral("--fold"), QStringLiteral("نماز+ًـ")};
        QTest::newRow("no such subject") << QStringList{QStringLiteral("--branch"), QStringLiteral("999999"),
                                                        QStringLiteral("نماز")};
        QTest::newRow("bad place") << QStringList{QStringLiteral("--place"), QStringLiteral("3"), QStringLiteral("x")};
        QTest::newRow("place without value") << QStringList{QStringLiteral("x"), QStringLiteral("--place")};
        QTest::newRow("two texts") << QStringList{QStringLiteral("x"), QStringLiteral("y")};
        QTest::newRow("no text") << QStringList{};
        QTest::newRow("empty text") << QStringList{QString()};
        QTest::newRow("term too long") << QStringList{QString(10001, QChar(0x0646))};
        QTest::newRow("too many operators") << QStringList{QString(201, QLatin1Char('+'))};
        QTest::newRow("a control character") << QStringList{QStringLiteral("a\tb")};
        QTest::newRow("a delete character") << QStringList{QStringLiteral("a\x7F" "b")};
        QTest::newRow("--data again") << QStringList{QStringLiteral("--"), QStringLiteral("--data")};
    }

    void handsOverWhatItDoesNotAnswer()
    {
        QFETCH(QStringList, search);
        compareHandedOver(search);
    }

    // Bytes that are not well-formed UTF-8 are the full program's to read:
    // the quick search hands them over, whatever breaks them. The first rows,
    // well formed, show the bytes reach the program as they are.
    void handsOverTextThatIsNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("answered");
        QTest::newRow("well formed, answered") << QStringLiteral("نماز").toUtf8() << true;
        QTest::newRow("well formed at the edges, answered")
            << QByteArray("\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("overlong two-byte form") << QByteArray("a\xC0\xAF") << false;
        QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x98\xA8") << false;
        QTest::newRow("overlong four-byte form") << QByteArray("\xF0\x80\x98\xA8") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("lead byte F5") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("stray continuation byte") << QByteArray("\xD9\x86\x80") << false;
        QTest::newRow("two-byte letter cut at the end") << QByteArray("\xD9\x86\xD9") << false;
        QTest::newRow("four-byte character cut at the end") << QByteArray("a\xF0\x9F\x98") << false;
    }

    void handsOverTextThatIsNotUtf8()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, answered);
        // QProcess hands arguments over as UTF-8; printf in a shell gives the bytes as they are.
        QString escaped;
        for (const char c : text)
            escaped += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
        const auto runRaw = [&](const QString &program, bool quick) {
            return run(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"),
                                   QStringLiteral("bytes=$1; shift; exec \"$0\" \"$@\" \"$(printf \"$bytes\")\""),
                                   program, escaped}
                           + args({QStringLiteral("--")}),
                       quick);
        };
        const ProgramRun lone = runRaw(m_lone, true);
        const ProgramRun full = runRaw(kCli, false);
        if (answered) {
            QVERIFY2(lone.status == 0, lone.err.constData());
            QCOMPARE(lone.out, full.out);
            return;
        }
        QVERIFY2(lone.status == 1 && lone.out.isEmpty() && lone.err.contains("qakb-cli-core"),
                 lone.out.left(200).constData());
        const ProgramRun front = runRaw(kCli, true);
        QCOMPARE(front.status, full.status);
        QCOMPARE(front.out, full.out);
        QCOMPARE(front.err, full.err);
    }

    // Another client changes the database: the file no longer describes it,
    // so it is not read (and the answer is the table's).
    // Each change also with the file's modification time set back to what
    // it was (touch -d), which the file's own times cannot hide: the inode's
    // change time moves on with every write and no touch sets it back.
    void neverAStaleHit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("backdated");
        const QList<QPair<const char *, QString>> changes = {
            {"insert", QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (%1, 'نماز تازه', 'x', 'y')")},
            {"update in place", QStringLiteral("UPDATE Main SET Q = 'بی ربط' WHERE Q LIKE '%نماز مسافر%'")},
            {"delete", QStringLiteral("DELETE FROM Main WHERE A LIKE '%شکسته%'")},
            {"move a question", QStringLiteral("UPDATE Main SET P = %1 WHERE rowid = 3002")},
            {"move a subject", QStringLiteral("UPDATE Subject SET Parent = 0 WHERE SubID = %2")},
            {"vacuum", QStringLiteral("VACUUM")},
            {"raw byte edit", QStringLiteral("raw")},
        };
        for (const auto &[name, change] : changes) {
            QTest::newRow(name) << change << false;
            QTest::addRow("%s, modification time set back", name) << change << true;
        }
    }

    void neverAStaleHit()
    {
        QFETCH(QString, change);
        QFETCH(bool, backdated);
        makeFolder();
        writeSearchFile();
        const QStringList search{QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("--branch"),
                                 QString::number(m_root), QStringLiteral("نماز")};
        compareQuick(search);
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(db()).constData(), &before), 0);
        QThread::msleep(20); // a change time the clock can tell apart
        if (change == QLatin1String("raw")) {
            // A letter of a text changed in the file's bytes, size kept.
            QFile f(db());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray all = f.readAll();
            const QByteArray word = QStringLiteral("نماز مسافر").toUtf8();
            const qsizetype at = all.indexOf(word);
            QVERIFY(at > 0);
            all.replace(at, word.size(), QStringLiteral("نمار مسافر").toUtf8());
            QVERIFY(f.seek(0));
            QCOMPARE(f.write(all), all.size());
        } else {
            Database other;
            other.open(db(), false);
            other.exec(QString(change)
                           .replace(QLatin1String("%1"), QString::number(m_a1))
                           .replace(QLatin1String("%2"), QString::number(m_a)));
        }
        if (backdated) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(db()).constData(), times, 0), 0);
        }
        compareHandedOver(search);
        // That search may have made the file anew (the database looks
        // settled when its time was set back, or when the runs took more
        // than the settling time): the file then answers as the table does.
        compareNeverStale({QStringLiteral("نماز")});
    }

    // Changes another client has committed but not yet moved into the file
    // lie in the log beside it: the file alone is not the database then.
    void notWhileTheLogHoldsChanges()
    {
        makeFolder();
        writeSearchFile();
        Database other;
        other.open(db(), false);
        other.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        other.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (%1, 'نماز تازه', 'x', 'y')").arg(m_a1));
        QVERIFY(QFileInfo(db() + QStringLiteral("-wal")).size() > 0);
        compareHandedOver({QStringLiteral("نماز")});
        other.close();
    }

    // A damaged file is refused, never followed: no crash, nothing printed.
    // Damage inside the body is found by the checksum of the block the
    // search reads it from; each such damage, left unseen, would give a
    // wrong answer (a hit missing or added, a hit's text or rowid altered,
    // hits out of order, another branch).
    void damagedFileIsNotFollowed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("inBranch"); // a search in the branch of subject a
        QTest::newRow("cut short") << QStringLiteral("truncate") << 2 << false;
        QTest::newRow("header byte") << QStringLiteral("header") << 2 << false;
        QTest::newRow("text reference outside") << QStringLiteral("reference") << 2 << false;
        QTest::newRow("branch outside") << QStringLiteral("branch") << 2 << true;
        QTest::newRow("other version") << QStringLiteral("version") << 2 << false;
        QTest::newRow("a hit's rowid") << QStringLiteral("rowids") << 2 << false;
        QTest::newRow("rowid order of two hits") << QStringLiteral("rank") << 2 << false;
        QTest::newRow("question reference") << QStringLiteral("q") << 0 << false;
        QTest::newRow("answer reference") << QStringLiteral("a") << 1 << false;
        QTest::newRow("question text") << QStringLiteral("texts") << 0 << false;
        QTest::newRow("hit reference") << QStringLiteral("hits") << 2 << false;
        QTest::newRow("hit text") << QStringLiteral("hitTexts") << 2 << false;
        QTest::newRow("subject ids") << QStringLiteral("subjectIds") << 2 << true;
        QTest::newRow("branch's rows") << QStringLiteral("branchRows") << 2 << true;
        QTest::newRow("branch's subjects") << QStringLiteral("branchIds") << 2 << true;
        QTest::newRow("a row's subject, rows found by subject") << QStringLiteral("p") << 2 << true;
        QTest::newRow("a row's subject kind, rows found by subject") << QStringLiteral("pKind") << 2 << true;
        QTest::newRow("block checksums") << QStringLiteral("blockSums") << 2 << false;
    }

    void damagedFileIsNotFollowed()
    {
        QFETCH(QString, damage);
        QFETCH(int, place);
        QFETCH(bool, inBranch);
        makeFolder();
        writeSearchFile();
        QFile f(searchFile());
        QVERIFY(f.open(QIODevice::ReadWrite));
        searchfile::Header h;
        QCOMPARE(f.read(reinterpret_cast<char *>(&h), sizeof h), qint64(sizeof h));
        // Items of the file's areas, read and written where they lie.
        const auto get = [&f](auto &item, quint64 at) {
            f.seek(qint64(at));
            return f.read(reinterpret_cast<char *>(&item), sizeof item) == qint64(sizeof item);
        };
        const auto put = [&f](const auto &item, quint64 at) {
            f.seek(qint64(at));
            return f.write(reinterpret_cast<const char *>(&item), sizeof item) == qint64(sizeof item);
        };
        // The file's row of a rowid, and the place of a subject.
        const auto rowOf = [&](qint64 rowid) {
            for (quint64 r = 0; r < h.rows; ++r) {
                qint64 id = 0;
                if (get(id, h.rowids.offset + r * 8) && id == rowid)
                    return r;
            }
            return ~quint64(0);
        };
        const auto subjectAt = [&](qint64 subject) {
            for (quint64 s = 0; s < h.subjects; ++s) {
                qint64 id = 0;
                if (get(id, h.subjectIds.offset + s * 8) && id == subject)
                    return s;
            }
            return ~quint64(0);
        };
        // Hits of every search below: "نماز مسافر" (in Q, subject a1),
        // "شادی" (in A), "نماز بی موضوع" (in Q, no subject).
        const quint64 travel = rowOf(3002);
        const quint64 joy = rowOf(3004);
        const quint64 none = rowOf(3005);
        QVERIFY(travel < h.rows && joy < h.rows && none < h.rows);
        const quint64 a = subjectAt(m_a);
        QVERIFY(a < h.subjects);
        searchfile::Branch branchOfA;
        QVERIFY(get(branchOfA, h.branches.offset + a * sizeof branchOfA));
        searchfile::TextRef ref;
        if (damage == QLatin1String("truncate")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("header")) {
            h.rows += 1; // the checksum no longer agrees
            QVERIFY(put(h, 0));
        } else if (damage == QLatin1String("version")) {
            h.version += 1;
            h.checksum = 0;
            h.checksum = searchfile::checksum(&h, sizeof h);
            QVERIFY(put(h, 0));
        } else if (damage == QLatin1String("reference")) {
            // Every question's text said to lie far past the end.
            for (quint64 r = 0; r < h.rows; ++r) {
                QVERIFY(get(ref, h.q.offset + r * sizeof ref));
                ref.isNull = 0;
                ref.offset = quint64(1) << 40;
                QVERIFY(put(ref, h.q.offset + r * sizeof ref));
            }
        } else if (damage == QLatin1String("branch")) {
            for (quint64 s = 0; s < h.subjects; ++s) {
                searchfile::Branch b{};
                b.idFirst = quint64(1) << 40;
                b.idCount = 5;
                b.rowFirst = 0;
                b.rowCount = quint64(1) << 40;
                QVERIFY(put(b, h.branches.offset + s * sizeof b));
            }
        } else if (damage == QLatin1String("rowids")) {
            QVERIFY(put(qint64(3002 + 100000), h.rowids.offset + travel * 8));
        } else if (damage == QLatin1String("rank")) {
            // Both ways at once: each row still finds itself at its place.
            quint32 first = 0, second = 0;
            QVERIFY(get(first, h.rankOf.offset + travel * 4) && get(second, h.rankOf.offset + none * 4));
            QVERIFY(put(second, h.rankOf.offset + travel * 4) && put(first, h.rankOf.offset + none * 4));
            QVERIFY(put(quint32(travel), h.byRank.offset + quint64(second) * 4)
                    && put(quint32(none), h.byRank.offset + quint64(first) * 4));
        } else if (damage == QLatin1String("q") || damage == QLatin1String("a")) {
            const searchfile::Area &column = damage == QLatin1String("q") ? h.q : h.a;
            const quint64 row = damage == QLatin1String("q") ? travel : joy;
            QVERIFY(get(ref, column.offset + row * sizeof ref));
            ref.isNull = 1;
            QVERIFY(put(ref, column.offset + row * sizeof ref));
        } else if (damage == QLatin1String("texts")) {
            QVERIFY(get(ref, h.q.offset + travel * sizeof ref));
            for (quint64 i = 0; i < ref.size; ++i) {
                quint8 byte = 0;
                QVERIFY(get(byte, h.texts.offset + ref.offset + i));
                QVERIFY(put(quint8(byte ^ 0x55), h.texts.offset + ref.offset + i));
            }
        } else if (damage == QLatin1String("hits")) {
            QVERIFY(get(ref, h.hits.offset + travel * sizeof ref));
            ref.size -= 1;
            QVERIFY(put(ref, h.hits.offset + travel * sizeof ref));
        } else if (damage == QLatin1String("hitTexts")) {
            QVERIFY(get(ref, h.hits.offset + travel * sizeof ref));
            quint8 byte = 0;
            QVERIFY(get(byte, h.hitTexts.offset + ref.offset + ref.size - 2));
            QVERIFY(put(quint8(byte ^ 0x40), h.hitTexts.offset + ref.offset + ref.size - 2));
        } else if (damage == QLatin1String("subjectIds")) {
            // The search for a's branch finds the root's first.
            QVERIFY(put(m_a, h.subjectIds.offset + subjectAt(m_root) * 8));
        } else if (damage == QLatin1String("branchRows")) {
            searchfile::Branch root;
            QVERIFY(get(root, h.branches.offset + subjectAt(m_root) * sizeof root));
            branchOfA.rowFirst = root.rowFirst;
            branchOfA.rowCount = root.rowCount;
            QVERIFY(put(branchOfA, h.branches.offset + a * sizeof branchOfA));
        } else if (damage == QLatin1String("branchIds")) {
            QVERIFY(put(m_other, h.branchIds.offset + (branchOfA.idFirst + branchOfA.idCount - 1) * 8));
        } else if (damage == QLatin1String("p") || damage == QLatin1String("pKind")) {
            // The branch's rows are then found by their P: "نماز مسافر" is
            // said to be filed elsewhere, or under no subject.
            branchOfA.rowCount = searchfile::kNoRun;
            QVERIFY(put(branchOfA, h.branches.offset + a * sizeof branchOfA));
            if (damage == QLatin1String("p"))
                QVERIFY(put(m_other, h.p.offset + travel * 8));
            else
                QVERIFY(put(quint8(searchfile::kPNull), h.pKind.offset + travel));
        } else if (damage == QLatin1String("blockSums")) {
            quint64 sum = 0;
            QVERIFY(get(sum, h.blockSums.offset));
            QVERIFY(put(sum ^ 1, h.blockSums.offset));
        }
        f.close();
        QStringList search{QStringLiteral("--place"), QString::number(place)};
        if (inBranch)
            search << QStringLiteral("--branch") << QString::number(m_a);
        search << QStringLiteral("نماز");
        compareHandedOver(search);
        // The full program answered, and made the file anew.
        compareQuick(search);
    }

    // A search in a branch checks the blocks it reads, not the whole file:
    // damage in the answer of a row far from the branch leaves it
    // answering, and a search of all answers hands over.
    void damageOutsideWhatIsReadIsNotPaidFor()
    {
        makeFolder();
        writeSearchFile();
        QFile f(searchFile());
        QVERIFY(f.open(QIODevice::ReadWrite));
        searchfile::Header h;
        QCOMPARE(f.read(reinterpret_cast<char *>(&h), sizeof h), qint64(sizeof h));
        const auto answerOf = [&](quint64 row) {
            searchfile::TextRef ref{};
            f.seek(qint64(h.a.offset + row * sizeof ref));
            f.read(reinterpret_cast<char *>(&ref), sizeof ref);
            return ref;
        };
        const auto blockOf = [&](quint64 offset) { return (offset - sizeof h) / searchfile::kBlockSize; };
        // The branch of a2 (rows of the root and of a before it in the
        // file), and the answer of a row well after it (in b or other).
        quint64 s = 0;
        qint64 id = 0;
        for (; s < h.subjects; ++s) {
            f.seek(qint64(h.subjectIds.offset + s * 8));
            f.read(reinterpret_cast<char *>(&id), sizeof id);
            if (id == m_a2)
                break;
        }
        QCOMPARE(id, m_a2);
        searchfile::Branch branch;
        f.seek(qint64(h.branches.offset + s * sizeof branch));
        f.read(reinterpret_cast<char *>(&branch), sizeof branch);
        QVERIFY(branch.rowCount > 0 && branch.rowCount != searchfile::kNoRun);
        const searchfile::TextRef end = answerOf(branch.rowFirst + branch.rowCount - 1);
        const searchfile::TextRef far = answerOf(h.rows * 5 / 6);
        QVERIFY(!far.isNull && far.size > 0);
        const quint64 damaged = h.texts.offset + far.offset;
        QVERIFY(blockOf(h.texts.offset + end.offset + end.size) + 1 < blockOf(damaged));
        f.seek(qint64(damaged));
        char byte = 0;
        QVERIFY(f.getChar(&byte));
        f.seek(qint64(damaged));
        QVERIFY(f.putChar(char(byte ^ 0x55)));
        f.close();
        // The lone copy first: the full program makes the file anew.
        const QStringList inBranch{QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("--branch"),
                                   QString::number(m_a2), QStringLiteral("نماز")};
        const QStringList answers{QStringLiteral("--place"), QStringLiteral("1"), QStringLiteral("نماز")};
        const ProgramRun branchRun = run(m_lone, args(inBranch));
        const ProgramRun answersRun = run(m_lone, args(answers));
        QVERIFY2(branchRun.status == 0, branchRun.err.constData());
        QCOMPARE(branchRun.out, run(kCli, args(inBranch), false).out);
        QVERIFY2(answersRun.status == 1 && answersRun.out.isEmpty() && answersRun.err.contains("qakb-cli-core"),
                 answersRun.out.left(200).constData());
    }

    // The file holds the texts: nobody who cannot read the database reads it.
    void fileKeepsTheDatabasePermissions()
    {
        makeFolder();
        QVERIFY(::chmod(QFile::encodeName(db()).constData(), 0600) == 0);
        age(db(), 10);
        writeSearchFile();
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(searchFile()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // A database changed a moment ago still gets its file: the writer waits
    // for the clock to move past the change instead of giving up. A raw
    // change of the same size right after it (no time to tick over a
    // second) is still seen.
    void fileFromAFreshChange()
    {
        makeFolder();
        age(db(), 0);
        QCOMPARE(run(kCli, args({QStringLiteral("zzqq")}), false).status, 0);
        QVERIFY(QFile::exists(searchFile()));
        compareQuick({QStringLiteral("نماز")});
        QFile f(db());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        const QByteArray word = QStringLiteral("نماز مسافر").toUtf8();
        const qsizetype at = all.indexOf(word);
        QVERIFY(at > 0);
        QVERIFY(f.seek(at));
        QCOMPARE(f.write(QStringLiteral("نمار").toUtf8()), qint64(QStringLiteral("نمار").toUtf8().size()));
        f.close();
        compareHandedOver({QStringLiteral("مسافر")});
        compareNeverStale({QStringLiteral("مسافر")});
    }

    // Every way the database can change under a search file: each search
    // afterwards prints what SQL over the database gives, and the file is
    // made anew (the lone quick search answers again, rightly).
    void staleCasesAnswerAsSql_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"insert", "update in place", "delete", "vacuum", "journal off", "wal pages",
                                   "older copy", "same second", "wal update, time set back",
                                   "raw byte edit, time set back"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void staleCasesAnswerAsSql()
    {
        QFETCH(QString, change);
        makeFolder();
        const QString older = m_folder->path() + QStringLiteral("older.db");
        if (change == QLatin1String("older copy")) {
            // A copy of the database as it was, times kept; then a change,
            // the file made from it, and the copy put back (cp -p).
            QVERIFY(QFile::copy(db(), older));
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(db()).constData(), &st), 0);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(older).constData(), times, 0), 0);
            Database other;
            other.open(db(), false);
            other.exec(QStringLiteral("UPDATE Main SET Q = 'پیشتر' WHERE Q LIKE '%نماز مسافر%'"));
        }
        writeSearchFile();
        const QStringList search{QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("نماز")};
        const QStringList inBranch{QStringLiteral("--place"), QStringLiteral("0"), QStringLiteral("--branch"),
                                   QString::number(m_a), QStringLiteral("مسافر")};
        compareWithSql(search, "before the change");
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(db()).constData(), &before), 0);
        const QString sqlChange = change == QLatin1String("insert")
            ? QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (%1, 'نماز مسافر تازه', 'x', 'y')").arg(m_a1)
            : change == QLatin1String("delete") ? QStringLiteral("DELETE FROM Main WHERE A LIKE '%شکسته%'")
            : change == QLatin1String("vacuum") ? QStringLiteral("DELETE FROM Main WHERE rowid % 7 = 0")
                                                : QStringLiteral("UPDATE Main SET Q = 'بی ربط' WHERE Q LIKE '%نماز مسافر%'");
        std::unique_ptr<Database> open; // a writer still open while the searches run
        if (change == QLatin1String("older copy")) {
            QCOMPARE(::rename(QFile::encodeName(older).constData(), QFile::encodeName(db()).constData()), 0);
        } else if (change == QLatin1String("raw byte edit, time set back")) {
            QFile f(db());
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray all = f.readAll();
            const qsizetype at = all.indexOf(QStringLiteral("نماز مسافر").toUtf8());
            QVERIFY(at > 0);
            QVERIFY(f.seek(at));
            QVERIFY(f.write(QStringLiteral("نمار").toUtf8()) > 0);
        } else {
            open = std::make_unique<Database>();
            open->open(db(), false);
            if (change == QLatin1String("journal off"))
                open->exec(QStringLiteral("PRAGMA journal_mode = OFF"));
            if (change == QLatin1String("wal pages"))
                open->exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            open->exec(sqlChange);
            if (change == QLatin1String("vacuum"))
                open->exec(QStringLiteral("VACUUM"));
            if (change == QLatin1String("wal pages"))
                QVERIFY(QFileInfo(db() + QStringLiteral("-wal")).size() > 0);
            else
                open.reset(); // closing folds the log into the file
        }
        if (change.endsWith(QLatin1String("time set back"))) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(db()).constData(), times, 0), 0);
        }
        compareWithSql(search, "the first search after the change");
        compareWithSql(inBranch, "a search in a branch after the change");
        // Made anew by the searches above: the quick search alone answers.
        const ProgramRun lone = run(m_lone, args(search));
        QVERIFY2(lone.status == 0, lone.err.constData());
        QVERIFY(lone.out == sqlAnswer(lone.out));
    }

    // Damage anywhere in the file, a few bytes in every area (their first,
    // middle and last byte) and in the header: a search afterwards prints
    // what SQL gives, the file refused or the damaged part never read.
    void damagedBytesAnywhereAnswerAsSql()
    {
        makeFolder();
        writeSearchFile();
        QFile f(searchFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray sound = f.readAll();
        f.close();
        searchfile::Header h;
        std::memcpy(&h, sound.constData(), sizeof h);
        const QList<QPair<const char *, searchfile::Area>> areas = {
            {"header", {0, sizeof h}}, {"rowids", h.rowids}, {"rankOf", h.rankOf}, {"byRank", h.byRank},
            {"p", h.p}, {"pKind", h.pKind}, {"q", h.q}, {"a", h.a},
            {"texts", h.texts}, {"hits", h.hits}, {"hitTexts", h.hitTexts},
            {"subjectIds", h.subjectIds}, {"branches", h.branches}, {"branchIds", h.branchIds},
            {"blockSums", h.blockSums}};
        const QList<QStringList> searches = {
            {QStringLiteral("--place"), QStringLiteral("2"), QStringLiteral("نماز")},
            {QStringLiteral("--place"), QStringLiteral("1"), QStringLiteral("--branch"), QString::number(m_a),
             QStringLiteral("است")}};
        QRandomGenerator random(20);
        for (const auto &[name, area] : areas) {
            QVERIFY2(area.size > 0, name);
            for (const quint64 at : std::initializer_list<quint64>{area.offset, area.offset + area.size / 2, area.offset + area.size - 1,
                                     quint64(area.offset + random.bounded(quint64(area.size)))}) {
                QByteArray damaged = sound;
                damaged[qsizetype(at)] = char(damaged[qsizetype(at)] ^ (1 << random.bounded(8)));
                for (const QStringList &search : searches) {
                    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    QCOMPARE(f.write(damaged), damaged.size());
                    f.close();
                    const QByteArray where = QByteArray(name) + " at " + QByteArray::number(at);
                    compareWithSql(search, where.constData());
                }
            }
        }
    }

    // A new folder comes with its search file: the first search is
    // answered from it, as SQL answers it.
    void newFoldersComeWithTheFile_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("init --sample") << QStringList{QStringLiteral("init"), QStringLiteral("--sample")};
        QTest::newRow("generate") << QStringList{QStringLiteral("generate"), QStringLiteral("--subjects"),
                                                 QStringLiteral("20"), QStringLiteral("--questions"),
                                                 QStringLiteral("500")};
    }

    void newFoldersComeWithTheFile()
    {
        QFETCH(QStringList, command);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("kb"));
        const ProgramRun made = run(kCli, QStringList{QStringLiteral("--data"), folder} + command);
        QVERIFY2(made.status == 0, made.err.constData());
        QVERIFY(QFile::exists(folder + QStringLiteral("/Database/Data.db.search")));
        const QStringList search{QStringLiteral("--data"), folder, QStringLiteral("search"), QStringLiteral("--place"),
                                 QStringLiteral("2"), QStringLiteral("و")};
        const ProgramRun lone = run(m_lone, search);
        QVERIFY2(lone.status == 0, lone.err.constData());
        const ProgramRun full = run(kCli, search, false);
        QCOMPARE(lone.out, full.out);
        QVERIFY(QJsonDocument::fromJson(lone.out).object().value(QStringLiteral("count")).toInt() > 0);
    }

    // A writer stopped at any moment leaves the old file or a whole new one,
    // never part of one, and nothing else beside the database: the moments
    // spread at random over the time a whole run takes.
    void killedWriterLeavesNoPart()
    {
        makeFolder();
        QElapsedTimer whole;
        whole.start();
        QFile::remove(searchFile());
        writeSearchFile();
        const qint64 runMs = std::max<qint64>(whole.elapsed(), 20);
        QRandomGenerator random(7);
        for (int attempt = 0; attempt < 12; ++attempt) {
            if (attempt % 2 == 0)
                QFile::remove(searchFile()); // else the old one is replaced, or left
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QAKB_NO_QUICK_SEARCH"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
            p.start(kCli, args({QStringLiteral("zzqq")}));
            QVERIFY(p.waitForStarted());
            QThread::usleep(random.bounded(quint64(runMs) * 1000));
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished(-1);
            QStringList left = QDir(m_folder->path() + QStringLiteral("Database"))
                                   .entryList(QDir::Files | QDir::Hidden | QDir::System);
            left.removeAll(QStringLiteral("Data.db"));
            left.removeAll(QStringLiteral("Data.db-wal"));
            left.removeAll(QStringLiteral("Data.db-shm"));
            if (left.isEmpty())
                continue;
            QVERIFY2(left == QStringList{QStringLiteral("Data.db.search")}, qPrintable(left.join(QLatin1Char(' '))));
            searchfile::Stamp now;
            QCOMPARE(DatabaseStamp::take(QFile::encodeName(db()).toStdString(), now), DatabaseStamp::Result::Ok);
            SearchFileReader reader;
            QVERIFY(reader.open(QFile::encodeName(searchFile()).toStdString()));
            QVERIFY(reader.checkAll());
            QVERIFY(reader.header().stamp == now);
            compareQuick({QStringLiteral("نماز")});
        }
    }
};

QTEST_GUILESS_MAIN(TestCliSearchFile)
#include "tst_clisearchfile.moc"
