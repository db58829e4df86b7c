// The search core's evaluator over search files made by the writer, against
// plain statements on the databases they were made from: a delta's rows
// merged into the base's in rowid order with the rows it hides left out, and
// the branch scope, where a branch's rows lie in one run of the file and
// where a list of subjects is not one branch.
#include "data/FilterEval.h"
#include "core/FilterParser.h"
#include "TestFolder.h"
#include "core/search/SearchFilter.h"
#include "match/SearchEval.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"
#include "match/SearchPool.h"

#include <QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

using namespace qakb;

namespace {

const QStringList kMainColumns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString dbFile(TestFolder &f)
{
    return f.path() + QStringLiteral("Database/Data.db");
}

std::string local(const QString &file)
{
    return QFile::encodeName(file).toStdString();
}

// The search file of the folder's database as it is now (the writer takes a
// database left alone for a moment: its modification time is set back).
void makeSearchFile(TestFolder &f)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dbFile(f)).constData(), times, 0), 0);
    const SearchFileWrite written = writeSearchFile(dbFile(f));
    QVERIFY(written == SearchFileWrite::Written || written == SearchFileWrite::Current);
}

std::unique_ptr<SearchFileReader> openFile(TestFolder &f)
{
    auto reader = std::make_unique<SearchFileReader>();
    if (!reader->open(local(dbFile(f)) + searchfile::kSuffix))
        return nullptr;
    return reader;
}

// The rowids the plain statement selects, SQLite's own case-sensitive LIKE
// and the connections' fold().
std::vector<int64_t> plainRows(TestFolder &f, const QString &filterText)
{
    const SqlFilter filter = parseFilter(filterText, kMainColumns);
    Statement st = f.db().prepare(QStringLiteral("SELECT rowid FROM Main")
                                  + (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter.where)
                                  + QStringLiteral(" ORDER BY rowid"));
    st.bindAll(filter.params);
    std::vector<int64_t> rows;
    while (st.step())
        rows.push_back(st.int64(0));
    return rows;
}

SearchDeclared declaredAsTheSchema()
{
    SearchDeclared d;
    for (int c : {int(SearchCond::Q), int(SearchCond::A)})
        d.textAffinity[c] = d.binaryCollation[c] = true;
    return d;
}

// The evaluator's rows for a filter text over the layers, on `workers`.
std::vector<int64_t> evalRows(const SearchLayers &layers, const QString &filterText, int workers)
{
    const SqlFilter filter = parseFilter(filterText, kMainColumns);
    std::optional<SearchCond> cond;
    if (!filter.isEmpty())
        cond = toSearchCond(*filter.tree);
    const auto eval = SearchEval::compile(cond ? &*cond : nullptr, layers, declaredAsTheSchema(), 50000);
    if (!eval)
        qFatal("the file does not answer %s", qPrintable(filterText));
    SearchPool pool(workers);
    SearchHits hits;
    if (eval->select(pool, workers, hits) != SearchEval::Result::Done)
        qFatal("the search over the file failed");
    std::vector<int64_t> rows = hits.rowids(layers);
    if (rows.size() != hits.count)
        qFatal("%zu rows listed, %zu counted", rows.size(), hits.count);
    return rows;
}

QStringList filters()
{
    return {QString(),
            searchFilterText(searchFilterLines(u("apple"), SearchPlace::Both, {})),
            searchFilterText(searchFilterLines(u("pear-apple"), SearchPlace::Question, {})),
            searchFilterText(searchFilterLines(u("کتاب"), SearchPlace::Both, {}, SearchSpelling::Folded)),
            u("Q Is Null Or A Not Like '%x%'"),
            u("P In (1, 2) And Not (Q Like '%pear%')"),
            u("Q >= 'apple 2' And Q < 'pear'")};
}

} // namespace

class TestSearchEval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A delta's rows take the places of the base rows it hides and join the
    // others in rowid order; hidden rows that no longer exist (deleted) are
    // left out, rows the delta adds come in among and after the base's.
    void deltaRowsMergeInRowidOrder()
    {
        TestFolder base;
        for (int i = 0; i < 60; ++i)
            base.addQuestion(1 + i % 3, QStringLiteral("%1 %2").arg(i % 4 ? u("apple") : u("pear")).arg(i),
                             i % 5 ? QStringLiteral("a%1").arg(i) : QString());
        base.exec(QStringLiteral("UPDATE Main SET Q = NULL WHERE rowid % 7 = 0"));
        base.exec(QStringLiteral("UPDATE Main SET Q = 'کتاب ' || Q WHERE rowid % 9 = 0"));
        makeSearchFile(base);

        // The rows changed since: 5 and 12 replaced, 20 and 33 deleted, 61
        // and 1000 added (the delta holds only these).
        TestFolder delta;
        delta.exec(QStringLiteral("INSERT INTO Main (rowid, P, Q, A) VALUES (5, 2, 'pear now', 'x'), "
                                  "(12, 1, 'apple \u0643\u062A\u0627\u0628', NULL), (61, 1, 'apple new', 'y'), "
                                  "(1000, 2, NULL, 'apple in the answer')"));
        makeSearchFile(delta);
        const std::vector<int64_t> hidden{5, 12, 20, 33};

        SearchLayers layers;
        layers.base = openFile(base);
        layers.delta = openFile(delta);
        QVERIFY(layers.base && layers.delta);
        layers.hidden = hidden.data();
        layers.hiddenCount = hidden.size();

        for (const QString &filterText : filters()) {
            std::vector<int64_t> expected;
            for (int64_t row : plainRows(base, filterText)) {
                if (!std::binary_search(hidden.begin(), hidden.end(), row))
                    expected.push_back(row);
            }
            const std::vector<int64_t> added = plainRows(delta, filterText);
            expected.insert(expected.end(), added.begin(), added.end());
            std::sort(expected.begin(), expected.end());
            QVERIFY2(!expected.empty(), qPrintable(filterText));
            for (int workers : {1, 4}) {
                const std::vector<int64_t> rows = evalRows(layers, filterText, workers);
                if (rows != expected)
                    qWarning("workers %d, filter %s", workers, qPrintable(filterText));
                QCOMPARE(rows, expected);
            }
        }
        // Without the delta: the base's rows as they are.
        layers.delta.reset();
        layers.hidden = nullptr;
        layers.hiddenCount = 0;
        for (const QString &filterText : filters())
            QCOMPARE(evalRows(layers, filterText, 2), plainRows(base, filterText));
    }

    // The branch scope: a subject's branch from the file's subject table
    // (the delta's when there is one), its rows read as the one run the
    // file keeps them in; a list of subjects that is not one branch reads
    // the rows whose P is in it.
    void branchScope()
    {
        TestFolder f;
        // 1 > (2 > 4, 3); 5 apart.
        const qint64 s1 = f.addSubject(0, 1, u("root"));
        const qint64 s2 = f.addSubject(s1, 1, u("a"));
        const qint64 s3 = f.addSubject(s1, 2, u("b"));
        const qint64 s4 = f.addSubject(s2, 1, u("c"));
        const qint64 s5 = f.addSubject(0, 2, u("other"));
        const QList<qint64> subjects{s5, s4, s1, s3, s2};
        for (int i = 0; i < 90; ++i)
            f.addQuestion(subjects[i % subjects.size()], QStringLiteral("apple %1").arg(i), QStringLiteral("a"));
        f.addQuestion(QVariant(), u("apple of no subject"));
        f.addQuestion(999, u("apple of a subject that is not there"));
        makeSearchFile(f);
        SearchLayers layers;
        layers.base = openFile(f);
        QVERIFY(layers.base);

        std::vector<int64_t> ids;
        QCOMPARE(searchBranchIds(layers, s1, ids), SearchBranch::Found);
        QCOMPARE(ids, (std::vector<int64_t>{s1, s2, s4, s3}));
        QCOMPARE(searchBranchIds(layers, s2, ids), SearchBranch::Found);
        QCOMPARE(ids, (std::vector<int64_t>{s2, s4}));
        QCOMPARE(searchBranchIds(layers, 999, ids), SearchBranch::NoSuchSubject);
        QVERIFY(ids.empty());

        // The branch's rows are one run of the file.
        const int64_t *branch = nullptr;
        size_t count = 0;
        uint64_t rowFirst = 0;
        uint64_t rowCount = 0;
        QVERIFY(layers.base->branch(s1, branch, count, rowFirst, rowCount));
        QVERIFY(rowCount != searchfile::kNoRun);
        QCOMPARE(rowCount, uint64_t(90 * 4 / 5));

        const QString branchIds = QStringLiteral("%1,%2,%3,%4").arg(s1).arg(s2).arg(s4).arg(s3);
        const QStringList scoped{
            searchFilterText(searchFilterLines(u("apple 1"), SearchPlace::Both, branchIds)),
            searchFilterText(searchFilterLines(u("apple"), SearchPlace::Question, QString::number(s4))),
            // Not a branch: subjects from two branches, and one that is not there.
            searchFilterText(searchFilterLines(u("apple"), SearchPlace::Question,
                                               QStringLiteral("%1,%2,999").arg(s5).arg(s4))),
            QStringLiteral("P = %1 And Q Like '%%5%'").arg(s3),
            QStringLiteral("P In (%1, %2) Or Q Like '%%subject%%'").arg(s2).arg(s5),
        };
        for (const QString &filterText : scoped) {
            const std::vector<int64_t> expected = plainRows(f, filterText);
            QVERIFY2(!expected.empty(), qPrintable(filterText));
            QCOMPARE(evalRows(layers, filterText, 1), expected);
            QCOMPARE(evalRows(layers, filterText, 4), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchEval)
#include "tst_searcheval.moc"
