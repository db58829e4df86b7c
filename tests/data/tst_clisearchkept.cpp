// The search file kept current by this program's writers, seen from the
// command line: qakb-cli search through the file (and its delta) answers
// byte for byte what it answers over the database, after an edit made
// through a writing connection of the program and after qakb-cli import,
// which merges the delta before it ends.
#include "data/KnowledgeBase.h"
#include "ProgramRun.h"
#include "data/search/SearchFileWriter.h"
#include "TestFolder.h"
#include "match/SearchLayers.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace qakb;

namespace {

const QString kCli = QStringLiteral(QAKB_BIN_DIR "/qakb-cli");

// quick: through the search file; else every search on the database.
ProgramRun run(const QStringList &args, bool quick)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (quick)
        env.remove(QStringLiteral("QAKB_NO_QUICK_SEARCH"));
    else
        env.insert(QStringLiteral("QAKB_NO_QUICK_SEARCH"), QStringLiteral("1"));
    return runProgram(kCli, args, env);
}

SearchFileState state(const QString &dbFile, bool &withDelta)
{
    SearchLayers layers;
    const SearchFileState s = openSearchLayers(QFile::encodeName(dbFile).toStdString(), layers);
    withDelta = layers.delta != nullptr;
    return s;
}

} // namespace

class TestCliSearchKept : public QObject
{
    Q_OBJECT

    QString dbFile(TestFolder &f) const { return f.path() + QStringLiteral("Database/Data.db"); }

    // The search through the file equals the one over the database, and
    // holds the text expected.
    void compareSearches(TestFolder &f, const QStringList &search, const QString &expected = {})
    {
        const QStringList args = QStringList{QStringLiteral("--data"), f.path(), QStringLiteral("search")} + search;
        const ProgramRun quick = run(args, true);
        const ProgramRun full = run(args, false);
        QCOMPARE(quick.status, 0);
        QCOMPARE(quick.out, full.out);
        QVERIFY(quick.out.contains(expected.toUtf8()));
    }

private Q_SLOTS:
    void editThroughTheProgramsConnection();
    void importMergesBeforeItEnds();
};

void TestCliSearchKept::editThroughTheProgramsConnection()
{
    TestFolder f;
    const qint64 subject = f.addSubject(0, 1, QStringLiteral("root"));
    f.addQuestion(subject, QStringLiteral("سلام اول"), QStringLiteral("a"));
    f.addQuestion(subject, QStringLiteral("second"), QStringLiteral("b"));
    QCOMPARE(writeSearchFile(dbFile(f)), SearchFileWrite::Written);

    Database program;
    openKnowledgeBase(program, dbFile(f), Access::ReadWrite);
    Statement edit = program.prepare(QStringLiteral("UPDATE Main SET Q = 'سلام دوم' WHERE Q = 'second'"));
    edit.step();
    Statement add = program.prepare(QStringLiteral("INSERT INTO Main (P, Q, A) VALUES (?, 'سلام سوم', 'c')"));
    add.bind(1, subject);
    add.step();
    bool withDelta = false;
    QCOMPARE(state(dbFile(f), withDelta), SearchFileState::Current);
    QVERIFY(withDelta);
    compareSearches(f, {QStringLiteral("سلام")}, QStringLiteral("\"count\": 3"));
    compareSearches(f, {QStringLiteral("--count"), QStringLiteral("سلام")}, QStringLiteral("\"count\": 3"));
    // The program quits: its search file stays current.
    program.close();
    QCOMPARE(state(dbFile(f), withDelta), SearchFileState::Current);
    compareSearches(f, {QStringLiteral("سلام")}, QStringLiteral("\"count\": 3"));
}

void TestCliSearchKept::importMergesBeforeItEnds()
{
    TestFolder f;
    const qint64 subject = f.addSubject(0, 1, QStringLiteral("root"));
    f.addQuestion(subject, QStringLiteral("سلام قدیم"), QStringLiteral("a"));
    QCOMPARE(writeSearchFile(dbFile(f)), SearchFileWrite::Written);
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("pairs.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("پرسش: سلام تازه\nپاسخ: جواب\nپرسش: دیگری\nپاسخ: سلام\n").toUtf8());
    }
    const ProgramRun import = runProgram(
        kCli, {QStringLiteral("--data"), f.path(), QStringLiteral("import"), QStringLiteral("--subject"),
               QString::number(subject), file});
    QCOMPARE(import.status, 0);
    QVERIFY(!QFileInfo::exists(dbFile(f) + QLatin1String(kSearchDeltaSuffix)));
    bool withDelta = true;
    QCOMPARE(state(dbFile(f), withDelta), SearchFileState::Current);
    QVERIFY(!withDelta);
    compareSearches(f, {QStringLiteral("سلام")}, QStringLiteral("\"count\": 2"));
}

QTEST_GUILESS_MAIN(TestCliSearchKept)
#include "tst_clisearchkept.moc"
