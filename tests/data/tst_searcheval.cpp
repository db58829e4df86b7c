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
        // So are their texts, though the subjects take turns in rowid order:
        // each question begins where the one before ends, and so do the answers.
        for (int c = 0; c < 2; ++c) {
            for (uint64_t r = rowFirst + 1; r < rowFirst + rowCount; ++r) {
                const searchfile::TextRef *before = layers.base->text(c, size_t(r - 1));
                const searchfile::TextRef *ref = layers.base->text(c, size_t(r));
                QVERIFY(before && ref && !before->isNull && !ref->isNull);
                QCOMPARE(ref->offset, before->offset + before->size);
            }
        }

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

    // A folded search folds the texts as it reads them: characters the fold
    // deletes (tatweel, diacritics, joiners) at the ends of a match and
    // inside it, in texts the code holds and in texts it cannot (kept as
    // UTF-8), under '_' and '%' and with Not, and a pattern with a
    // character the code does not hold; every text the fold changes against
    // ones it keeps.
    void foldedSearchOverDeletedCharacters()
    {
        TestFolder f;
        const QStringList texts{
            u("ـکتابـ"),                  // tatweel at both ends
            u("کـتاَب ها"),     // tatweel and a fatha inside
            u("كتاب"),                              // Arabic kaf
            u("ک‍تاب‌ها"),      // a joiner inside, a non-joiner after
            u("😀 کـتابً"),       // outside the code: UTF-8
            u("😀 کتب"),
            u("کتاب"),                              // folding keeps it
            u("KETAB ـ"),
        };
        for (int i = 0; i < 64; ++i)
            f.addQuestion(QVariant(), texts[i % texts.size()], texts[(i * 3 + 1) % texts.size()]);
        makeSearchFile(f);
        SearchLayers layers;
        layers.base = openFile(f);
        QVERIFY(layers.base);
        QVERIFY(layers.base->foldTable());
        const QStringList searches{u("کتاب"), u("کتاب ها"),
                                   u("ک_اب"),      u("ک%ب"),
                                   u("ketab"),                    u("تا"),
                                   // a character no coded text holds: only UTF-8 texts can match
                                   u("😀 کتاب")};
        for (const QString &text : searches) {
            for (const SearchPlace place : {SearchPlace::Question, SearchPlace::Both}) {
                QString filterText = searchFilterText(searchFilterLines(text, place, {}, SearchSpelling::Folded));
                const std::vector<int64_t> expected = plainRows(f, filterText);
                QVERIFY2(!expected.empty(), qPrintable(filterText));
                QCOMPARE(evalRows(layers, filterText, 1), expected);
                QCOMPARE(evalRows(layers, filterText, 3), expected);
                filterText = QStringLiteral("Not (%1)").arg(filterText);
                QCOMPARE(evalRows(layers, filterText, 2), plainRows(f, filterText));
            }
        }
    }

    // Many hits, their rowids copied in parts on several workers: the rows
    // lie in the subjects' order in the file, not in rowid order, and the
    // rowids come out in rowid order all the same, whether the hits are
    // taken for printing or for their rowids only.
    void rowidsCopiedInParts_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<int>("workers");
        QTest::newRow("every row, 4 workers") << QString() << 4;
        QTest::newRow("every row, 3 workers") << QString() << 3;
        QTest::newRow("some rows, 4 workers") << searchFilterText(searchFilterLines(u("apple 1"), SearchPlace::Both, {})) << 4;
        QTest::newRow("no row, 4 workers") << u("Q Like '%absent%'") << 4;
        QTest::newRow("1 worker") << QString() << 1;
    }

    void rowidsCopiedInParts()
    {
        QFETCH(QString, filterText);
        QFETCH(int, workers);
        TestFolder f;
        const qint64 s1 = f.addSubject(0, 1, u("root"));
        const qint64 s2 = f.addSubject(0, 2, u("other"));
        f.db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                   "INSERT INTO Main(P, Q, A) SELECT CASE i % 3 WHEN 0 THEN %1 ELSE %2 END, "
                                   "'apple ' || i, 'answer ' || i FROM n")
                        .arg(s2)
                        .arg(s1));
        makeSearchFile(f);
        SearchLayers layers;
        layers.base = openFile(f);
        QVERIFY(layers.base);
        bool inRowidOrder = true; // the file's order is not rowid order
        for (size_t r = 1; r < layers.base->rows(); ++r)
            inRowidOrder = inRowidOrder && layers.base->rowid(r - 1) < layers.base->rowid(r);
        QVERIFY(!inRowidOrder);

        const std::vector<int64_t> expected = plainRows(f, filterText);
        const SqlFilter filter = parseFilter(filterText, kMainColumns);
        std::optional<SearchCond> cond;
        if (!filter.isEmpty())
            cond = toSearchCond(*filter.tree);
        const auto eval = SearchEval::compile(cond ? &*cond : nullptr, layers, declaredAsTheSchema(), 50000);
        QVERIFY(eval);
        SearchPool pool(workers);
        for (const SearchEval::HitUse use : {SearchEval::HitUse::Printed, SearchEval::HitUse::Rowids}) {
            SearchHits hits;
            QCOMPARE(eval->select(pool, workers, hits, nullptr, {}, use), SearchEval::Result::Done);
            QCOMPARE(hits.count, expected.size());
            std::vector<int64_t> copied(hits.count + 1, -1);
            hits.copyRowids(layers, pool, workers, copied.data());
            QCOMPARE(copied.back(), int64_t(-1)); // nothing written past the hits
            copied.pop_back();
            QCOMPARE(copied, expected);
        }
    }

    // A delta over a base whose rows the writer put in the subjects'
    // pre-order (rowid order differs): branch scoped and folded searches
    // give the base's rows it does not hide and the delta's, in rowid order.
    void deltaOverAPreorderedBase()
    {
        TestFolder base;
        const qint64 s1 = base.addSubject(0, 1, u("root"));
        const qint64 s2 = base.addSubject(s1, 1, u("a"));
        const qint64 s3 = base.addSubject(0, 2, u("b"));
        const QList<QVariant> subjects{s3, s2, QVariant(), s1};
        for (int i = 0; i < 80; ++i)
            base.addQuestion(subjects[i % subjects.size()], QStringLiteral("apple %1 کـتاب").arg(i),
                             i % 3 ? QStringLiteral("a%1").arg(i) : QString());
        makeSearchFile(base);
        SearchLayers layers;
        layers.base = openFile(base);
        QVERIFY(layers.base);
        QCOMPARE(layers.base->rowid(0) % 4, int64_t(0)); // s1's rows first: rowids 4, 8, ...

        // The same folder after a change: rows 6 and 9 replaced (9 moved to
        // s2), 12 deleted, one added under s1; the delta over the base holds
        // those rows and hides the base's.
        base.exec(QStringLiteral("UPDATE Main SET Q = 'apple changed' WHERE rowid = 6"));
        base.exec(QStringLiteral("UPDATE Main SET P = ?, Q = 'apple moved' WHERE rowid = 9"), {s2});
        base.exec(QStringLiteral("DELETE FROM Main WHERE rowid = 12"));
        const qint64 added = base.addQuestion(s1, u("apple كتاب new"));
        const std::vector<int64_t> changed{6, 9, 12, added};
        searchfile::Stamp now;
        QCOMPARE(DatabaseStamp::take(local(dbFile(base)), now), DatabaseStamp::Result::Ok);
        QCOMPARE(writeSearchDelta(dbFile(base), *layers.base, changed, changed, now), SearchFileWrite::Written);
        layers.clear();
        QCOMPARE(openSearchLayers(local(dbFile(base)), layers), SearchFileState::Current);
        QVERIFY(layers.delta);

        const QString branch = QStringLiteral("%1,%2").arg(s1).arg(s2);
        const QStringList searches{
            searchFilterText(searchFilterLines(u("apple"), SearchPlace::Question, branch)),
            searchFilterText(searchFilterLines(u("کتاب"), SearchPlace::Both, branch,
                                               SearchSpelling::Folded)),
            searchFilterText(searchFilterLines(u("apple"), SearchPlace::Both, QString::number(s3))),
            searchFilterText(searchFilterLines(u("کتاب"), SearchPlace::Both, {},
                                               SearchSpelling::Folded)),
        };
        for (const QString &filterText : searches) {
            const std::vector<int64_t> expected = plainRows(base, filterText);
            QVERIFY2(!expected.empty(), qPrintable(filterText));
            QCOMPARE(evalRows(layers, filterText, 1), expected);
            QCOMPARE(evalRows(layers, filterText, 4), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchEval)
#include "tst_searcheval.moc"
