#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/uDM.h"
#include "ui/widgets/SubjectTree.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qakb;
using qakb::ui::SubjectTree;
using qakb::ui::SubjectTreeModel;

namespace {

// A data folder with a fresh database; subjects are written before the data
// module opens it.
class Folder
{
public:
    Folder()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("Database"));
        qakb::seed::writeFolderFiles(m_dir.path());
        m_db.open(m_dir.path() + QStringLiteral("/Database/Data.db"), true);
        createSchema(m_db);
    }
    QString path() const { return m_dir.path(); }
    Database &db() { return m_db; }

    void subject(qint64 id, qint64 parent, const QVariant &order, const QString &title)
    {
        Statement st = m_db.prepare(QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, ?, ?, ?)"));
        st.bindAll({id, parent, order, title});
        st.step();
    }
    // "id:parent:order:title;..." with an empty order for NULL.
    void subjects(const QString &rows)
    {
        const QStringList list = rows.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &row : list) {
            const QStringList f = row.split(QLatin1Char(':'));
            subject(f.at(0).toLongLong(), f.at(1).toLongLong(), f.at(2).isEmpty() ? QVariant() : QVariant(f.at(2).toInt()), f.at(3));
        }
    }
    void close() { m_db.close(); }

private:
    QTemporaryDir m_dir;
    Database m_db;
};

// علوم(1) > فیزیک(2) > نور(3) > لیزر(4); فیزیک > صوت(5); علوم > شیمی(6) > آلی(7);
// ادبیات(8) > شعر(9).
void fillBranches(Folder &f)
{
    f.subject(1, 0, 1, QStringLiteral("علوم"));
    f.subject(2, 1, 1, QStringLiteral("فیزیک"));
    f.subject(3, 2, 1, QStringLiteral("نور"));
    f.subject(4, 3, 1, QStringLiteral("لیزر"));
    f.subject(5, 2, 2, QStringLiteral("صوت"));
    f.subject(6, 1, 2, QStringLiteral("شیمی"));
    f.subject(7, 6, 1, QStringLiteral("آلی"));
    f.subject(8, 0, 2, QStringLiteral("ادبیات"));
    f.subject(9, 8, 1, QStringLiteral("شعر"));
}

QString render(const QAbstractItemModel *m, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        QString s = i.data().toString();
        if (m->rowCount(i) > 0)
            s += QLatin1Char('(') + render(m, i) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(','));
}

QList<qint64> idList(const QString &text)
{
    QList<qint64> out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &p : parts)
        out << p.toLongLong();
    return out;
}

// The nodes with children that are expanded, in id order.
QString expandedIds(const SubjectTree &tree, const QList<qint64> &candidates)
{
    QStringList out;
    for (qint64 id : candidates) {
        if (tree.isExpanded(tree.subjectModel()->indexOfId(id)))
            out << QString::number(id);
    }
    return out.join(QLatin1Char(','));
}

bool visibleInViewport(const SubjectTree &tree, qint64 id)
{
    const QRect r = tree.visualRect(tree.subjectModel()->indexOfId(id));
    return r.isValid() && tree.viewport()->rect().contains(r.center());
}

} // namespace

class TestSubjectTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shape_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("tree");
        QTest::newRow("siblings by ItemOrder, ties by SubID")
            << "1:0:2:a;2:0:1:b;3:0:1:c;4:3:5:d;5:3:1:e" << "b,c(e,d),a";
        QTest::newRow("empty ItemOrder stands before the numbered siblings")
            << "1:0:1:a;2:0::b;3:0:0:c" << "b,c,a";
        QTest::newRow("three levels") << "1:0:1:a;2:1:1:b;3:2:1:c" << "a(b(c))";
        QTest::newRow("a parent naming no subject makes a root") << "1:0:1:a;2:99:1:b;3:2:1:c" << "a,b(c)";
        QTest::newRow("own parent makes a root") << "1:1:1:a;2:1:1:b" << "a(b)";
        QTest::newRow("two-subject loop shown once, cut at its first subject in order")
            << "1:0:1:a;2:3:1:b;3:2:1:c" << "a,c(b)";
        QTest::newRow("loop with a branch hanging below it") << "1:2:1:a;2:1:1:b;3:1:2:c;4:3:1:d" << "b(a(c(d)))";
        QTest::newRow("no subjects") << "" << "";
    }
    void shape()
    {
        QFETCH(QString, rows);
        QFETCH(QString, tree);
        Folder f;
        f.subjects(rows);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree view;
        view.bind(dm.tbSubject);
        QCOMPARE(render(view.model()), tree);
        // Expand buttons only where there are children.
        for (int n = 0; n < view.subjectModel()->nodeCount(); ++n) {
            const QModelIndex i = view.subjectModel()->indexOfNode(n);
            QCOMPARE(view.model()->hasChildren(i), view.model()->rowCount(i) > 0);
        }
    }

    void firstFillSelectsTheCurrentRecord_data()
    {
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("bound to an open cursor") << true;
        QTest::newRow("bound before the cursor opens") << false;
    }
    void firstFillSelectsTheCurrentRecord()
    {
        QFETCH(bool, openFirst);
        Folder f;
        f.subject(5, 0, 2, QStringLiteral("دوم"));
        f.subject(6, 0, 1, QStringLiteral("اول"));
        f.subject(7, 6, 1, QStringLiteral("زیر"));
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        SubjectTree tree;
        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);
        if (openFirst)
            dm.tbSubject->open();
        tree.bind(dm.tbSubject);
        if (!openFirst) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(tree.model()->rowCount(), 0);
            dm.tbSubject->open();
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(tree.currentSubjectId(), 6); // first in index order, not the lowest id
        QCOMPARE(tree.currentIndex(), tree.subjectModel()->indexOfId(6));
        QVERIFY(tree.selectionModel()->isSelected(tree.currentIndex()));
        QVERIFY(tree.isExpanded(tree.currentIndex()));
    }

    void clickAndKeysLocateTheRecord()
    {
        Folder f;
        fillBranches(f);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.resize(300, 400);
        tree.bind(dm.tbSubject);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.expandAll();
        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);
        QSignalSpy scrolled(dm.tbSubject, &Dataset::afterScroll);

        const QRect poem = tree.visualRect(tree.subjectModel()->indexOfId(9));
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, poem.center());
        QCOMPARE(dm.tbSubject->asInteger("SubID"), 9);
        QCOMPARE(tree.currentSubjectId(), 9);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scrolled.count(), 1); // one locate, no echo back

        // Clicking the selected node again changes nothing.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, poem.center());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scrolled.count(), 1);
        // Nor does a Ctrl-click: the node stays selected.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, poem.center());
        QVERIFY(tree.selectionModel()->isSelected(tree.subjectModel()->indexOfId(9)));

        QTest::keyClick(tree.viewport(), Qt::Key_Up);
        QCOMPARE(dm.tbSubject->asInteger("SubID"), 8);
        QCOMPARE(tree.currentSubjectId(), 8);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(scrolled.count(), 2);
    }

    void cursorMoveSelectsAndReveals()
    {
        Folder f;
        fillBranches(f);
        for (int i = 0; i < 60; ++i) // enough rows to need scrolling
            f.subject(100 + i, 8, 10 + i, QStringLiteral("s%1").arg(i));
        f.subject(200, 159, 1, QStringLiteral("deep"));
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.resize(250, 200);
        tree.bind(dm.tbSubject);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);

        QVERIFY(dm.tbSubject->locate("SubID", 4));
        QCOMPARE(tree.currentSubjectId(), 4);
        QCOMPARE(tree.currentIndex(), tree.subjectModel()->indexOfId(4));
        QCOMPARE(expandedIds(tree, {1, 2, 3}), QStringLiteral("1,2,3"));
        QVERIFY(visibleInViewport(tree, 4));
        QCOMPARE(changed.count(), 1);

        QVERIFY(dm.tbSubject->locate("SubID", 4)); // same record: not a change
        QCOMPARE(changed.count(), 1);

        QVERIFY(dm.tbSubject->locate("SubID", 200)); // below the last of 60 siblings
        QCOMPARE(tree.currentSubjectId(), 200);
        QCOMPARE(expandedIds(tree, {8, 159}), QStringLiteral("8,159"));
        QVERIFY(visibleInViewport(tree, 200));
        QCOMPARE(changed.count(), 2);
    }

    void autoExpand_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<QString>("openedByHand");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("expanded"); // among the nodes with children 1,2,3,6,8
        QTest::newRow("selecting a node expands it and its ancestors") << qint64(8) << "" << qint64(3) << "1,2,3";
        QTest::newRow("into a child keeps the old node open") << qint64(2) << "" << qint64(3) << "1,2,3";
        QTest::newRow("sibling branch closes the old path down from the shared ancestor")
            << qint64(4) << "" << qint64(7) << "1,6";
        QTest::newRow("up to an ancestor closes the branch below it") << qint64(4) << "" << qint64(2) << "1,2";
        QTest::newRow("another root closes the old root") << qint64(3) << "" << qint64(9) << "8";
        QTest::newRow("expanded descendants of the old node close") << qint64(1) << "2,3,6" << qint64(8) << "8";
        QTest::newRow("nodes opened by hand elsewhere stay open") << qint64(9) << "1,2" << qint64(8) << "1,2,8";
    }
    void autoExpand()
    {
        QFETCH(qint64, from);
        QFETCH(QString, openedByHand);
        QFETCH(qint64, to);
        QFETCH(QString, expanded);
        Folder f;
        fillBranches(f);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.bind(dm.tbSubject);
        tree.collapseAll();
        tree.setCurrentIndex(tree.subjectModel()->indexOfId(from));
        QCOMPARE(tree.currentSubjectId(), from);
        for (qint64 id : idList(openedByHand))
            tree.expand(tree.subjectModel()->indexOfId(id));
        tree.setCurrentIndex(tree.subjectModel()->indexOfId(to)); // as a click or a key does
        QCOMPARE(dm.tbSubject->asInteger("SubID"), to);
        QCOMPARE(expandedIds(tree, {1, 2, 3, 6, 8}), expanded);
    }

    void postKeepsSelectionAndExpansion()
    {
        Folder f;
        fillBranches(f);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.bind(dm.tbSubject);
        QVERIFY(dm.tbSubject->locate("SubID", 3));
        tree.expand(tree.subjectModel()->indexOfId(8)); // by hand
        QSignalSpy resets(tree.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);

        dm.tbSubject->edit();
        dm.tbSubject->setValue("Title", QStringLiteral("نورشناسی"));
        dm.tbSubject->post();

        QCOMPARE(resets.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(tree.currentSubjectId(), 3);
        QCOMPARE(tree.currentIndex(), tree.subjectModel()->indexOfId(3));
        QCOMPARE(tree.currentIndex().data().toString(), QStringLiteral("نورشناسی"));
        QCOMPARE(expandedIds(tree, {1, 2, 3, 6, 8}), QStringLiteral("1,2,3,8"));
    }

    void deletingTheSelectedSubjectSelectsTheNewCurrentRecord()
    {
        Folder f;
        fillBranches(f);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.bind(dm.tbSubject);
        QVERIFY(dm.tbSubject->locate("SubID", 5));
        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);

        dm.tbSubject->remove();

        QCOMPARE(changed.count(), 1);
        QVERIFY(!tree.subjectModel()->indexOfId(5).isValid());
        QCOMPARE(tree.currentSubjectId(), dm.tbSubject->asInteger("SubID"));
        QCOMPARE(tree.currentIndex(), tree.subjectModel()->indexOfId(tree.currentSubjectId()));
    }

    void fiveThousandSubjectsBuildOnce()
    {
        Folder f;
        {
            Database::Transaction tx(f.db());
            Statement st = f.db().prepare(QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, ?, ?, ?)"));
            for (int r = 0; r < 50; ++r) {
                const qint64 root = 1 + r * 100;
                st.bindAll({root, 0, r, QStringLiteral("ریشه %1").arg(r)});
                st.step();
                st.reset();
                for (int c = 1; c < 100; ++c) {
                    st.bindAll({root + c, root, 100 - c, QStringLiteral("موضوع %1-%2").arg(r).arg(c)});
                    st.step();
                    st.reset();
                }
            }
            tx.commit();
        }
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.resize(300, 500);
        QSignalSpy resets(tree.model(), &QAbstractItemModel::modelReset);
        tree.bind(dm.tbSubject);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(tree.subjectModel()->nodeCount(), 5000);
        QCOMPARE(tree.model()->rowCount(), 50);
        // Children stand in ItemOrder: the last-numbered child comes first.
        QCOMPARE(tree.subjectModel()->idOf(tree.model()->index(0, 0, tree.subjectModel()->indexOfId(1))), 100);

        QSignalSpy changed(&tree, &SubjectTree::subjectChanged);
        int moves = 0;
        for (int k = 0; k < 200; ++k) {
            const qint64 id = 1 + (k * 37 % 50) * 100 + (k * 13 % 100);
            if (id != tree.currentSubjectId())
                ++moves;
            if (k % 2 == 0)
                tree.setCurrentIndex(tree.subjectModel()->indexOfId(id));
            else
                QVERIFY(dm.tbSubject->locate("SubID", id));
            QCOMPARE(dm.tbSubject->asInteger("SubID"), id);
            QCOMPARE(tree.currentSubjectId(), id);
        }
        QCOMPARE(changed.count(), moves);
        QCOMPARE(resets.count(), 1);
    }

    void lookAndReadOnly()
    {
        Folder f;
        fillBranches(f);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.resize(300, 400);
        tree.bind(dm.tbSubject);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));

        // The background until the look sets another, and after.
        const QPoint empty(tree.viewport()->width() / 2, tree.viewport()->height() - 3);
        QCOMPARE(tree.viewport()->grab().toImage().pixelColor(empty), QColor(0x00, 0x96, 0x3D));
        tree.setBackgroundColor(QColor(200, 10, 10));
        QCOMPARE(tree.viewport()->grab().toImage().pixelColor(empty), QColor(200, 10, 10));

        // Under a theme whose inactive selection is grey, the selected row keeps
        // the active highlight while another window is active.
        QPalette theme = tree.palette();
        theme.setColor(QPalette::Active, QPalette::Highlight, QColor(20, 40, 160));
        theme.setColor(QPalette::Inactive, QPalette::Highlight, QColor(128, 128, 128));
        tree.setPalette(theme);
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!tree.isActiveWindow());
        const QRect sel = tree.visualRect(tree.currentIndex());
        const QPoint inRow(sel.left() + 2, sel.center().y()); // left of the right-aligned text
        QCOMPARE(tree.viewport()->grab().toImage().pixelColor(inRow), QColor(20, 40, 160));

        // The selected node shows the open picture; the others the closed one.
        auto iconKey = [&](qint64 id) {
            return tree.subjectModel()->indexOfId(id).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        };
        QCOMPARE(iconKey(1), SubjectTree::nodeIcon(true).cacheKey());
        QCOMPARE(iconKey(2), SubjectTree::nodeIcon(false).cacheKey());
        QVERIFY(dm.tbSubject->locate("SubID", 2));
        QCOMPARE(iconKey(1), SubjectTree::nodeIcon(false).cacheKey());
        QCOMPARE(iconKey(2), SubjectTree::nodeIcon(true).cacheKey());

        // Neither F2, a double click nor Delete edits or deletes anything.
        const QRect node = tree.visualRect(tree.currentIndex());
        QTest::keyClick(tree.viewport(), Qt::Key_F2);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, node.center());
        QVERIFY(!tree.viewport()->findChild<QLineEdit *>()); // no editor opened
        QTest::keyClick(tree.viewport(), Qt::Key_Delete);
        QCOMPARE(dm.tbSubject->recordCount(), 9);
        QCOMPARE(tree.currentSubjectId(), 2);
        QCOMPARE(dm.tbSubject->asString("Title"), QStringLiteral("فیزیک"));
    }

    void hintOnlyWhenTheTextDoesNotFit()
    {
        Folder f;
        const QString longTitle = QStringLiteral("موضوعی با عنوانی بسیار بلند که در پهنای باریک درخت جا نمی‌شود");
        f.subject(1, 0, 1, QStringLiteral("کوتاه"));
        f.subject(2, 0, 2, longTitle);
        f.close();
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubject->open();
        SubjectTree tree;
        tree.resize(140, 200);
        tree.bind(dm.tbSubject);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCOMPARE(tree.hintFor(tree.subjectModel()->indexOfId(2)), longTitle);
        QCOMPARE(tree.hintFor(tree.subjectModel()->indexOfId(1)), QString());
        tree.resize(1600, 200);
        QCoreApplication::processEvents();
        QCOMPARE(tree.hintFor(tree.subjectModel()->indexOfId(2)), QString());
    }
};

QTEST_MAIN(TestSubjectTree)
#include "tst_subjecttree.moc"
