#include "data/Dataset.h"
#include "TestFolder.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qakb;

class TestDataset : public QObject
{
    Q_OBJECT
    const QStringList subjectOrder{"Parent", "ItemOrder", "SubID"};

private Q_SLOTS:
    void filteredViewNumbersRecordsFromOne_data() { TestFolder::addBackendColumn(); }
    void filteredViewNumbersRecordsFromOne()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        for (int i = 0; i < 5; ++i) {
            f.addQuestion(1, QStringLiteral("q1-%1").arg(i));
            f.addQuestion(2, QStringLiteral("q2-%1").arg(i));
        }
        Dataset d(f.db(), "Main");
        d.setFilter("P = 2");
        d.open();
        QCOMPARE(d.recordCount(), 5);
        QCOMPARE(d.recNo(), 1);
        QCOMPARE(d.asString("Q"), QStringLiteral("q2-0"));
        d.next();
        d.next();
        QCOMPARE(d.recNo(), 3);
        QCOMPARE(d.asString("q"), QStringLiteral("q2-2")); // field names in any case
        d.last();
        QCOMPARE(d.recNo(), 5);
        QVERIFY(d.eof());
        d.next(); // stays on the last record
        QCOMPARE(d.recNo(), 5);
        d.first();
        QVERIFY(d.bof());
        d.prior();
        QCOMPARE(d.recNo(), 1);
        QVERIFY(d.findNext());
        QVERIFY(d.findPrior());
        QVERIFY(!d.findPrior());
        d.setFilter("P = -1");
        d.refresh();
        QCOMPARE(d.recordCount(), 0);
        QCOMPARE(d.recNo(), 0);
        QVERIFY(d.eof() && d.bof());
        QVERIFY(d.value("Q").isNull());
    }

    void subjectIndexOrder_data() { TestFolder::addBackendColumn(); }
    void subjectIndexOrder()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 a = f.addSubject(0, 2, "a");
        const qint64 b = f.addSubject(0, 1, "b");
        const qint64 c = f.addSubject(0, 1, "c");  // tie with b: SubID decides
        const qint64 child = f.addSubject(a, 1, "child");
        Dataset d(f.db(), "Subject", subjectOrder);
        d.open();
        QList<qint64> seen;
        for (d.first(); !d.eof(); d.next())
            seen << d.asInteger("SubID");
        QCOMPARE(seen, (QList<qint64>{b, c, a, child}));
    }

    void afterScrollFiresOnEveryChangeOfCurrentRecord_data() { TestFolder::addBackendColumn(); }
    void afterScrollFiresOnEveryChangeOfCurrentRecord()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        for (int i = 0; i < 3; ++i)
            f.addQuestion(1, QString::number(i));
        Dataset d(f.db(), "Main");
        QSignalSpy spy(&d, &Dataset::afterScroll);
        d.setFilter("P = -1");
        d.open();
        QCOMPARE(spy.count(), 0); // an empty view has no current record
        d.setFilter("P = 1");
        d.refresh();
        QCOMPARE(spy.count(), 1);
        d.next();
        QCOMPARE(spy.count(), 2);
        d.last();
        QCOMPARE(spy.count(), 3);
        d.next(); // no move at the end
        QCOMPARE(spy.count(), 3);
        QVERIFY(d.locate("Q", "0"));
        QCOMPARE(spy.count(), 4);
        QVERIFY(!d.locate("Q", "missing"));
        QCOMPARE(spy.count(), 4);
        QCOMPARE(d.asString("Q"), QStringLiteral("0")); // a failed locate stays put
        d.remove();
        QCOMPARE(spy.count(), 5);
    }

    void deleteMovesToTheNeighbour_data()
    {
        QTest::addColumn<int>("deleteAt");
        QTest::addColumn<QString>("currentAfter");
        QTest::addColumn<int>("recNoAfter");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "first moves to the next", qPrintable(suffix)) << 1 << "1" << 1 << backend;
            QTest::addRow("%s (%s)", "middle moves to the next", qPrintable(suffix)) << 2 << "2" << 2 << backend;
            QTest::addRow("%s (%s)", "last moves to the previous", qPrintable(suffix)) << 3 << "1" << 2 << backend;
        }
    }

    void deleteMovesToTheNeighbour()
    {
        QFETCH(int, deleteAt);
        QFETCH(QString, currentAfter);
        QFETCH(int, recNoAfter);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        for (int i = 0; i < 3; ++i)
            f.addQuestion(1, QString::number(i));
        Dataset d(f.db(), "Main");
        d.open();
        d.setRecNo(deleteAt);
        d.remove();
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(d.asString("Q"), currentAfter);
        QCOMPARE(d.recNo(), recNoAfter);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), 2);
    }

    void postLeavingTheFilteredView_data() { TestFolder::addBackendColumn(); }
    void postLeavingTheFilteredView()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        for (int i = 0; i < 3; ++i)
            f.addQuestion(1, QString::number(i));
        Dataset d(f.db(), "Main");
        d.setFilter("P = 1");
        d.open();
        d.setRecNo(2);
        d.edit();
        d.setValue("P", 2);
        QCOMPARE(d.value("P").toInt(), 2); // the edit buffer is what the record reads while editing
        d.post();
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(d.asString("Q"), QStringLiteral("2")); // the record at its place
        QCOMPARE(f.scalar("SELECT P FROM Main WHERE Q = '1'"), 2);

        // An insert that the filter excludes is stored but not shown.
        d.insert();
        d.setValue("P", 9);
        d.setValue("Q", "outside");
        d.post();
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = 9"), 1);

        // An insert inside the view becomes current.
        d.insert();
        d.setValue("P", 1);
        d.setValue("Q", "inside");
        d.post();
        QCOMPARE(d.recordCount(), 3);
        QCOMPARE(d.asString("Q"), QStringLiteral("inside"));
        QCOMPARE(d.recNo(), 3);
    }

    void cancelDiscardsTheBuffer_data() { TestFolder::addBackendColumn(); }
    void cancelDiscardsTheBuffer()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addQuestion(1, "kept");
        Dataset d(f.db(), "Main");
        d.open();
        d.edit();
        d.setValue("Q", "changed");
        d.cancel();
        QCOMPARE(d.asString("Q"), QStringLiteral("kept"));
        d.insert();
        d.cancel();
        QCOMPARE(d.recordCount(), 1);
        QVERIFY_THROWS_EXCEPTION(DataError, d.setValue("Q", "x"));
    }

    void beforeDeleteRunsInTheSameTransaction_data() { TestFolder::addBackendColumn(); }
    void beforeDeleteRunsInTheSameTransaction()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 s = f.addSubject(0, 1, "s");
        f.addQuestion(s, "q");
        Dataset d(f.db(), "Subject", subjectOrder);
        d.open();
        int calls = 0;
        d.setBeforeDelete([&](Dataset &ds) {
            ++calls;
            QCOMPARE(ds.asInteger("SubID"), s);
            f.exec("DELETE FROM Main WHERE P = ?", {s});
            throw DataError("refused");
        });
        QVERIFY_THROWS_EXCEPTION(DataError, d.remove());
        QCOMPARE(calls, 1);
        // Nothing of the half delete stays.
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), 1);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject"), 1);
        QCOMPARE(d.recordCount(), 1);

        d.setBeforeDelete([&](Dataset &ds) { f.exec("DELETE FROM Main WHERE P = ?", {ds.asInteger("SubID")}); });
        d.remove();
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), 0);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject"), 0);
    }

    void cursorsSeeEachOthersPosts_data() { TestFolder::addBackendColumn(); }
    void cursorsSeeEachOthersPosts()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addSubject(0, 1, "one");
        Dataset a(f.db(), "Subject", subjectOrder);
        Dataset b(f.db(), "Subject", subjectOrder);
        a.open();
        b.open();
        a.insert();
        a.setValue("Parent", 0);
        a.setValue("ItemOrder", 2);
        a.setValue("Title", "two");
        a.post();
        QCOMPARE(b.recordCount(), 2);
        QCOMPARE(b.asString("Title"), QStringLiteral("one")); // b stays where it was
        a.edit();
        a.setValue("Title", "TWO");
        a.post();
        b.last();
        QCOMPARE(b.asString("Title"), QStringLiteral("TWO"));
        // A change by another connection shows after a refresh.
        Database other;
        f.openAnother(other);
        other.exec("UPDATE Subject SET Title = 'uno' WHERE Title = 'one'");
        b.refresh();
        b.first();
        QCOMPARE(b.asString("Title"), QStringLiteral("uno"));
    }

    // A post inside a caller's transaction reads the view once: the
    // caller's commit gives the cursor nothing new to read. Rows the caller
    // wrote itself beside the post are read again.
    void postInsideATransactionReadsTheViewOnce_data()
    {
        QTest::addColumn<bool>("callerWritesToo");
        QTest::newRow("only the post writes") << false;
        QTest::newRow("the caller writes a row too") << true;
    }
    void postInsideATransactionReadsTheViewOnce()
    {
        QFETCH(bool, callerWritesToo);
        TestFolder f;
        f.addQuestion(1, "one");
        Dataset d(f.db(), "Main");
        d.setFilter("P = 1");
        d.open();
        QCOMPARE(d.recordCount(), 1);
        QSignalSpy resets(&d, &Dataset::viewReset);
        {
            Database::Transaction tx(f.db());
            d.insert();
            d.setValue("P", 1);
            d.setValue("Q", "two");
            d.post();
            if (callerWritesToo)
                f.db().exec("INSERT INTO Main (P, Q) VALUES (1, 'three')");
            tx.commit();
        }
        QCOMPARE(resets.count(), 1);
        QCOMPARE(d.recordCount(), callerWritesToo ? 3 : 2);
        QCOMPARE(resets.count(), callerWritesToo ? 2 : 1);
        QCOMPARE(d.asString("Q"), QStringLiteral("two"));
    }

    void malformedFilterLeavesTheDatasetAsItWas_data() { TestFolder::addBackendColumn(); }
    void malformedFilterLeavesTheDatasetAsItWas()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addQuestion(1, "a");
        f.addQuestion(1, "b");
        Dataset d(f.db(), "Main");
        d.setFilter("P = 1");
        d.open();
        d.next();
        QVERIFY_THROWS_EXCEPTION(FilterError, d.setFilter("(\r\n"));
        QCOMPARE(d.filter(), QStringLiteral("P = 1"));
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(d.asString("Q"), QStringLiteral("b"));
    }

    void likeFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "case-sensitive", qPrintable(suffix)) << "Q Like '%Qt%'" << QStringList{"Qt six"} << backend;
            QTest::addRow("%s (%s)", "other case", qPrintable(suffix)) << "Q Like '%qt%'" << QStringList{"qt five"} << backend;
            QTest::addRow("%s (%s)", "percent-percent matches every value but null", qPrintable(suffix))
                << "Q Like '%%'" << QStringList{"Qt six", "qt five", "", "a'b", "x_y", "x%y", "\u0633\u0644\u0627\u0645", "c:\\d"} << backend;
            QTest::addRow("%s (%s)", "underscore is one character, also a Persian one", qPrintable(suffix))
                << "Q Like '\u0633_\u0627\u0645'" << QStringList{"\u0633\u0644\u0627\u0645"} << backend;
            QTest::addRow("%s (%s)", "underscore wildcard", qPrintable(suffix)) << "Q Like 'x_y'" << QStringList{"x_y", "x%y"} << backend;
            QTest::addRow("%s (%s)", "backslash is a plain character", qPrintable(suffix))
                << "Q Like 'c:\\%'" << QStringList{"c:\\d"} << backend;
            QTest::addRow("%s (%s)", "quote inside", qPrintable(suffix)) << "Q Like '%a''b%'" << QStringList{"a'b"} << backend;
            QTest::addRow("%s (%s)", "injection attempt finds nothing", qPrintable(suffix)) << "Q Like '%'' Or ''1''=''1%'" << QStringList{} << backend;
            QTest::addRow("%s (%s)", "and not excludes nulls", qPrintable(suffix)) << "(Q Like '%%') And Not (Q Like '%t%')"
                                                    << QStringList{"", "a'b", "x_y", "x%y", "\u0633\u0644\u0627\u0645", "c:\\d"} << backend;
            QTest::addRow("%s (%s)", "KafYeh keeps letter case and skips nulls", qPrintable(suffix))
                << "KafYeh(Q) Like '%t%'" << QStringList{"Qt six", "qt five"} << backend;
            QTest::addRow("%s (%s)", "KafYeh percent-percent matches every value but null", qPrintable(suffix))
                << "KafYeh(Q) Like '%%'" << QStringList{"Qt six", "qt five", "", "a'b", "x_y", "x%y", "\u0633\u0644\u0627\u0645", "c:\\d"} << backend;
            QTest::addRow("%s (%s)", "KafYeh keeps the wildcards", qPrintable(suffix)) << "KafYeh(Q) Like 'x_y'" << QStringList{"x_y", "x%y"} << backend;
        }
    }

    void likeFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, hits);
        QFETCH(TestFolder::Backend, backend);
        if (backend == TestFolder::Backend::Server && filter.startsWith(QLatin1String("KafYeh")))
            QSKIP("KafYeh() belongs to the subject search, which the server does not have yet");
        QAKB_OPEN_TEST_FOLDER(f, backend);
        for (const char *q : {"Qt six", "qt five", "", "a'b", "x_y", "x%y"})
            f.addQuestion(1, QString::fromUtf8(q));
        f.addQuestion(1, QStringLiteral("\u0633\u0644\u0627\u0645"));
        f.addQuestion(1, QStringLiteral("c:\\d"));
        f.addQuestion(1, QString()); // null
        Dataset d(f.db(), "Main");
        d.open();
        d.setFilter(filter);
        d.refresh();
        QStringList seen;
        for (d.first(); !d.eof(); d.next())
            seen << d.asString("Q");
        QCOMPARE(seen, hits);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), 9); // the table is intact
    }

    void blobsRoundTripByteForByte_data() { TestFolder::addBackendColumn(); }
    void blobsRoundTripByteForByte()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        Dataset d(f.db(), "tbPic");
        d.open();
        QByteArray bytes;
        for (int i = 0; i < 70000; ++i)
            bytes.append(char(i * 7));
        d.insert();
        d.setValue("PicID", 3);
        d.setValue("Pic", bytes);
        d.post();
        QCOMPARE(d.asBlob("Pic"), bytes);
        Dataset other(f.db(), "tbPic");
        other.open();
        QCOMPARE(other.asBlob("Pic"), bytes);
    }
};

QTEST_APPLESS_MAIN(TestDataset)
#include "tst_dataset.moc"
