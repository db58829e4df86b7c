#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/uDM.h"
#include "ui/widgets/QuestionGrid.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qakb;
using qakb::ui::QuestionGrid;

namespace {

// A data folder with a fresh database: subject 1 has five questions q1..q5,
// subject 2 has r1 and r2, subject 3 has none.
class Folder
{
public:
    explicit Folder(int extraForSubject1 = 0)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("Database"));
        qakb::seed::writeFolderFiles(m_dir.path());
        m_db.open(m_dir.path() + QStringLiteral("/Database/Data.db"), true);
        createSchema(m_db);
        Database::Transaction tx(m_db);
        Statement st = m_db.prepare(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, ?, ?, '')"));
        auto add = [&](int p, const QString &q2) {
            st.bindAll({p, q2, q2});
            st.step();
            st.reset();
        };
        for (int i = 1; i <= 5; ++i)
            add(1, QStringLiteral("q%1").arg(i));
        add(2, QStringLiteral("r1"));
        add(2, QStringLiteral("r2"));
        for (int i = 0; i < extraForSubject1; ++i)
            add(1, QStringLiteral("پرسش شماره %1").arg(i + 6));
        tx.commit();
        m_db.close();
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    Database m_db;
};

// The data module with tbMain listing the questions of one subject.
struct Module
{
    explicit Module(const Folder &f, int subject = 1) : dm(f.path())
    {
        dm.openDatabase();
        dm.tbMain->open();
        choose(subject);
    }
    void choose(int subject)
    {
        dm.tbMain->setFilter(QStringLiteral("P = %1").arg(subject));
        dm.tbMain->refresh();
    }
    TDM dm;
};

QStringList rowTexts(const QAbstractItemModel *m)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

QColor pixelInRow(QuestionGrid &grid, int row)
{
    const QRect r = grid.visualRect(grid.model()->index(row, 0));
    return grid.viewport()->grab().toImage().pixelColor(r.left() + 10, r.center().y()); // clear of the focus frame and the text
}

} // namespace

class TestQuestionGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowTheFilter_data()
    {
        QTest::addColumn<int>("subject");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("another subject's questions replace the rows") << 2 << QStringList{"r1", "r2"};
        QTest::newRow("a subject without questions leaves no rows") << 3 << QStringList{};
        QTest::newRow("the same filter again reads the same rows") << 1 << QStringList{"q1", "q2", "q3", "q4", "q5"};
    }
    void rowsFollowTheFilter()
    {
        QFETCH(int, subject);
        QFETCH(QStringList, texts);
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.bind(m.dm.tbMain);
        QCOMPARE(rowTexts(grid.model()), (QStringList{"q1", "q2", "q3", "q4", "q5"}));
        QCOMPARE(grid.model()->columnCount(), 1);
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("پرسش"));
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QVERIFY(!grid.model()->headerData(0, Qt::Vertical).isValid()); // no row numbers

        QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
        m.dm.tbMain->setRecNo(3);
        m.choose(subject);
        QVERIFY(resets.count() >= 1);
        QCOMPARE(rowTexts(grid.model()), texts);
        if (texts.isEmpty()) {
            QVERIFY(!grid.currentIndex().isValid());
            QCOMPARE(grid.gridModel()->currentRow(), -1);
        } else {
            QCOMPARE(grid.currentIndex().row(), 0); // a new filter starts at the first record
            QCOMPARE(grid.gridModel()->currentRow(), 0);
        }
    }

    void currentRowAndCursorFollowEachOther()
    {
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.resize(300, 300);
        grid.bind(m.dm.tbMain);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy scrolled(m.dm.tbMain, &Dataset::afterScroll);

        m.dm.tbMain->setRecNo(4);
        QCOMPARE(grid.currentIndex().row(), 3);
        QVERIFY(grid.selectionModel()->isRowSelected(3, {}));
        QVERIFY(!grid.model()->headerData(3, Qt::Vertical, Qt::DecorationRole).isNull());
        QVERIFY(grid.model()->headerData(0, Qt::Vertical, Qt::DecorationRole).isNull());

        grid.setFocus();
        QTest::keyClick(grid.viewport(), Qt::Key_Up);
        QCOMPARE(m.dm.tbMain->recNo(), 3);
        QTest::keyClick(grid.viewport(), Qt::Key_Down);
        QTest::keyClick(grid.viewport(), Qt::Key_Down);
        QCOMPARE(m.dm.tbMain->recNo(), 5);
        QTest::keyClick(grid.viewport(), Qt::Key_Down); // past the last row
        QCOMPARE(m.dm.tbMain->recNo(), 5);
        QCOMPARE(grid.currentIndex().row(), 4);

        const QRect first = grid.visualRect(grid.model()->index(0, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(m.dm.tbMain->recNo(), 1);
        QCOMPARE(m.dm.tbMain->asString("Q2"), QStringLiteral("q1"));
        QCOMPARE(grid.gridModel()->currentRow(), 0);
        // setRecNo, Up, Down, Down, click: one record move each, never echoed back.
        QCOMPARE(scrolled.count(), 5);
    }

    void clickOnAPartlyHiddenRowSelectsThatRow()
    {
        Folder f(40);
        Module m(f);
        QuestionGrid grid;
        grid.bind(m.dm.tbMain);
        const int h = grid.rowHeight(0);
        grid.resize(300, grid.horizontalHeader()->height() + h * 6 + h / 2 + 2 * grid.frameWidth());
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        int partly = -1;
        for (int r = 0; r < grid.model()->rowCount() && partly < 0; ++r) {
            const QRect rect = grid.visualRect(grid.model()->index(r, 0));
            if (rect.top() < grid.viewport()->height() && rect.bottom() >= grid.viewport()->height())
                partly = r;
        }
        QVERIFY(partly > 0);
        const QRect rect = grid.visualRect(grid.model()->index(partly, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 2));
        QCOMPARE(m.dm.tbMain->recNo(), partly + 1);
        QCOMPARE(grid.currentIndex().row(), partly);
        QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(grid.selectionModel()->selectedRows().first().row(), partly);
    }

    void rowColours()
    {
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.resize(300, 300);
        grid.bind(m.dm.tbMain);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        m.dm.tbMain->setRecNo(3);
        const QColor normal = pixelInRow(grid, 1);
        QCOMPARE(pixelInRow(grid, 0), normal); // no colours set: one plain background
        QVERIFY(pixelInRow(grid, 2) != normal);   // the style's highlight
        grid.setRowColors(QColor(250, 0, 0), QColor(0, 0, 250));

        QCOMPARE(pixelInRow(grid, 0), QColor(250, 0, 0)); // record 1: odd
        QCOMPARE(pixelInRow(grid, 1), normal);            // record 2: even
        QCOMPARE(pixelInRow(grid, 2), QColor(0, 0, 250)); // record 3: odd but selected
        QCOMPARE(pixelInRow(grid, 3), normal);
        QCOMPARE(pixelInRow(grid, 4), QColor(250, 0, 0));

        grid.setRowColors(QColor(0, 200, 0), QColor(240, 240, 0));
        m.dm.tbMain->setRecNo(2);
        QCOMPARE(pixelInRow(grid, 0), QColor(0, 200, 0));
        QCOMPARE(pixelInRow(grid, 1), QColor(240, 240, 0));
        QCOMPARE(pixelInRow(grid, 2), QColor(0, 200, 0));
    }

    void doubleClick()
    {
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.resize(300, 300);
        grid.bind(m.dm.tbMain);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy dbl(&grid, &QuestionGrid::rowDoubleClicked);

        // A double click: the first click, then the second press.
        const QRect second = grid.visualRect(grid.model()->index(1, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(dbl.count(), 1);
        QCOMPARE(m.dm.tbMain->recNo(), 2);

        // Below the last row: the current row opens, and it stays current and selected.
        const QPoint below(20, grid.viewport()->height() - 5);
        QVERIFY(!grid.indexAt(below).isValid());
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(dbl.count(), 2);
        QCOMPARE(m.dm.tbMain->recNo(), 2);
        QCOMPARE(grid.currentIndex().row(), 1);
        QVERIFY(grid.selectionModel()->isRowSelected(1, {}));

        // The right button opens nothing.
        QTest::mouseDClick(grid.viewport(), Qt::RightButton, {}, second.center());
        QCOMPARE(dbl.count(), 2);

        // An empty list has nothing to open.
        m.choose(3);
        QCOMPARE(grid.model()->rowCount(), 0);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(dbl.count(), 2);
    }

    void hundredThousandRowsReadLazily()
    {
        Folder f(100000 - 5);
        Module m(f);
        QuestionGrid grid;
        grid.resize(300, 300);
        grid.bind(m.dm.tbMain);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.viewport()->grab();
        QCOMPARE(grid.model()->rowCount(), 100000);
        QVERIFY(grid.gridModel()->cachedRowCount() > 0);
        QVERIFY(grid.gridModel()->cachedRowCount() < 100); // the visible rows only

        m.dm.tbMain->setRecNo(100000);
        QCOMPARE(grid.currentIndex().row(), 99999);
        const QRect last = grid.visualRect(grid.currentIndex());
        QVERIFY(grid.viewport()->rect().contains(last.center())); // scrolled into view
        grid.viewport()->grab();
        QCOMPARE(grid.currentIndex().data().toString(), QStringLiteral("پرسش شماره 100000"));
        QVERIFY(grid.gridModel()->cachedRowCount() < 200);
    }

    void fontChangesRowsButNotTheHeader()
    {
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.bind(m.dm.tbMain);
        const QFont headerFont = grid.horizontalHeader()->font();
        const int rowHeight = grid.rowHeight(0);
        QFont big = grid.font();
        big.setPointSize(headerFont.pointSize() * 3);
        grid.setFont(big);
        QVERIFY(grid.rowHeight(0) > rowHeight);
        QCOMPARE(grid.horizontalHeader()->font(), headerFont);
        QCOMPARE(grid.verticalHeader()->font().pointSize(), headerFont.pointSize());
    }

    void writeNoticedWhilePaintingResetsAfterThePaint_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("a question added by another cursor") << true << QStringList{"q1", "q2", "q3", "q4", "q5", "q6"};
        QTest::newRow("a question removed by another cursor") << false << QStringList{"q1", "q2", "q3", "q4"};
    }
    void writeNoticedWhilePaintingResetsAfterThePaint()
    {
        QFETCH(bool, add);
        QFETCH(QStringList, texts);
        Folder f;
        Module m(f);
        QuestionGrid grid;
        grid.resize(300, 300);
        grid.bind(m.dm.tbMain);
        m.dm.tbMain->setRecNo(2);
        // Another cursor on the same table writes: tbMain's view is now stale
        // and is re-read by the first row text the grid paints.
        Dataset *other = m.dm.tbQASearch;
        other->setFilter(QStringLiteral("P = 1"));
        other->open();
        if (add) {
            other->insert();
            other->setValue("P", 1);
            other->setValue("Q2", QStringLiteral("q6"));
            other->post();
        } else {
            other->last();
            other->remove();
        }
        QCOMPARE(grid.model()->rowCount(), 5);
        int resetsWhileReading = 0;
        connect(grid.model(), &QAbstractItemModel::modelReset, this, [&] {
            if (grid.gridModel()->isReading())
                ++resetsWhileReading;
        });

        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.viewport()->grab();
        QTRY_COMPARE(grid.model()->rowCount(), texts.size());
        QCOMPARE(resetsWhileReading, 0); // never under a view that is reading the rows
        QCOMPARE(rowTexts(grid.model()), texts);
        QCOMPARE(grid.currentIndex().row(), 1);
    }

    void unknownFieldIsRefused()
    {
        Folder f;
        Module m(f);
        QuestionGrid grid;
        QVERIFY_THROWS_EXCEPTION(DataError, grid.bind(m.dm.tbMain, QStringLiteral("NoSuchField")));
        grid.bind(m.dm.tbMain, QStringLiteral("Q"), QStringLiteral("متن"));
        QCOMPARE(grid.model()->index(4, 0).data().toString(), QStringLiteral("q5"));
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("متن"));
    }
};

QTEST_MAIN(TestQuestionGrid)
#include "tst_questiongrid.moc"
