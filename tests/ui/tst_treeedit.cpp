// The administrator's subject tree commands, driven through the main window:
// the database after each command, and the tree changed in place to exactly
// what a fresh reading of the table shows.
#include "data/SubjectEditor.h"
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "ui/admin/uInsTree.h"
#include "ui/main/uMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

// 1 A (children 2 A1, 3 A2, 4 A3, all numbered), 5 B (child 6 B1 with child 7
// B1a), 8 C; questions under 2, 6, 7 and 8.
void fill(UiFixture &fx)
{
    const QString subject = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?,?,?,?)");
    fx.exec(subject, {1, 0, 1, QStringLiteral("A")});
    fx.exec(subject, {2, 1, 1, QStringLiteral("A1")});
    fx.exec(subject, {3, 1, 2, QStringLiteral("A2")});
    fx.exec(subject, {4, 1, 3, QStringLiteral("A3")});
    fx.exec(subject, {5, 0, 2, QStringLiteral("B")});
    fx.exec(subject, {6, 5, 1, QStringLiteral("B1")});
    fx.exec(subject, {7, 6, 1, QStringLiteral("B1a")});
    fx.exec(subject, {8, 0, 3, QStringLiteral("C")});
    const QString question = QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, ?, ?, 'x')");
    for (int p : {2, 6, 6, 7, 8})
        fx.exec(question, {p, QStringLiteral("q%1").arg(p), QStringLiteral("q%1").arg(p)});
}

// The tree as text: "id(child,child)" in tree order, from the model.
QString shape(const SubjectTreeModel &m, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex idx = m.index(r, 0, parent);
        QString part = QString::number(m.idOf(idx));
        if (m.rowCount(idx) > 0)
            part += QLatin1Char('(') + shape(m, idx) + QLatin1Char(')');
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

class TestTreeEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TMoveForm *picker = nullptr;
    TfInsTree *inserter = nullptr;

    SubjectTree *tree() { return mainWin->dxDBTreeView1; }
    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        Statement st = fx->dm().database().prepare(sql);
        st.bindAll(params);
        return st.step() ? st.int64(0) : -1;
    }
    void select(qint64 id) { QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), id)); }
    QString orders(qint64 parent)
    {
        QStringList out;
        Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT SubID, ItemOrder FROM Subject WHERE Parent = ? ORDER BY ItemOrder, SubID"));
        st.bind(1, parent);
        while (st.step())
            out << QStringLiteral("%1=%2").arg(st.int64(0)).arg(st.isNull(1) ? QStringLiteral("-") : st.text(1));
        return out.join(QLatin1Char(' '));
    }
    // The model matches a tree built afresh from the table.
    void verifyTreeMatchesTable()
    {
        SubjectTreeModel fresh;
        QVector<QVariantList> rows;
        Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT SubID, Parent, Title, ItemOrder FROM Subject ORDER BY Parent, ItemOrder, SubID"));
        while (st.step())
            rows.append({st.value(0), st.value(1), st.value(2), st.value(3)});
        fresh.rebuild(rows);
        QCOMPARE(shape(*tree()->subjectModel()), shape(fresh));
    }
    void click(const char *button)
    {
        auto *b = mainWin->findChild<QToolButton *>(QString::fromLatin1(button));
        QVERIFY(b && b->isEnabled());
        b->click();
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fill(*fx);
        fx->dm().AdminUser = true;
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        picker = new TMoveForm(fx->dmp(), mainWin);
        picker->FormCreate();
        inserter = new TfInsTree(fx->dmp(), mainWin);
        TfMain::Windows w;
        w.picker = picker;
        w.inserter = inserter;
        mainWin->attachWindows(w);
        mainWin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWin));
        tree()->expandAll();
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete mainWin;
        fx.reset();
    }

    void reorder_data()
    {
        QTest::addColumn<qint64>("subject");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("orders");
        QTest::addColumn<qint64>("parent");
        QTest::newRow("up on the last of three") << qint64(4) << true << "2=1 4=2 3=3" << qint64(1);
        QTest::newRow("down on the first of three") << qint64(2) << false << "3=1 2=2 4=3" << qint64(1);
        QTest::newRow("up on the first writes nothing") << qint64(2) << true << "2=1 3=2 4=3" << qint64(1);
        QTest::newRow("down on the last writes nothing") << qint64(4) << false << "2=1 3=2 4=3" << qint64(1);
        QTest::newRow("up among the roots") << qint64(8) << true << "1=1 8=2 5=3" << qint64(0);
    }
    void reorder()
    {
        QFETCH(qint64, subject);
        QFETCH(bool, up);
        QFETCH(QString, orders);
        QFETCH(qint64, parent);
        select(subject);
        QSignalSpy resets(tree()->subjectModel(), &QAbstractItemModel::modelReset);
        click(up ? "RzToolbarButton11" : "RzToolbarButton12");
        QCOMPARE(this->orders(parent), orders);
        verifyTreeMatchesTable();
        QCOMPARE(resets.count(), 0); // changed in place
        QCOMPARE(tree()->currentSubjectId(), subject);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void reorderWithoutNumbersGivesThemNumbers()
    {
        fx->exec("UPDATE Subject SET ItemOrder = NULL WHERE Parent = 1");
        fx->dm().tbSubject->refresh();
        select(3);
        click("RzToolbarButton12");
        QCOMPARE(orders(1), QStringLiteral("2=1 4=2 3=3"));
        verifyTreeMatchesTable();
    }

    void insertAtTheRootAndUnderTheSelection_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addColumn<qint64>("parent");
        QTest::newRow("at the root") << false << qint64(0);
        QTest::newRow("under the selected subject") << true << qint64(6);
    }
    void insertAtTheRootAndUnderTheSelection()
    {
        QFETCH(bool, child);
        QFETCH(qint64, parent);
        select(6);
        QSignalSpy resets(tree()->subjectModel(), &QAbstractItemModel::modelReset);
        const QString title = QStringLiteral("عنوان 'تازه' %_");
        QTimer::singleShot(0, this, [&] {
            QVERIFY(inserter->isVisible());
            inserter->InsertEdit->setText(title);
            QTest::mouseClick(inserter->AdvGlowButton1, Qt::LeftButton);
        });
        (child ? mainWin->N21 : mainWin->N20)->trigger();
        const qint64 id = scalar("SELECT max(SubID) FROM Subject");
        QCOMPARE(scalar("SELECT Parent FROM Subject WHERE SubID = ?", {id}), parent);
        QCOMPARE(scalar("SELECT ItemOrder IS NULL FROM Subject WHERE SubID = ?", {id}), 1);
        Statement st = fx->dm().database().prepare("SELECT Title FROM Subject WHERE SubID = ?");
        st.bind(1, id);
        QVERIFY(st.step());
        QCOMPARE(st.text(0), title);
        verifyTreeMatchesTable();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(tree()->currentSubjectId(), id);
        QCOMPARE(inserter->InsertEdit->maxLength(), SubjectEditor::kTitleMaxLength);
    }

    void insertCancelledWritesNothing()
    {
        const qint64 before = scalar("SELECT count(*) FROM Subject");
        QTimer::singleShot(0, this, [&] {
            inserter->InsertEdit->setText(QStringLiteral("x"));
            QTest::mouseClick(inserter->AdvGlowButton2, Qt::LeftButton);
        });
        mainWin->N20->trigger();
        QCOMPARE(scalar("SELECT count(*) FROM Subject"), before);
        QCOMPARE(inserter->InsertEdit->text(), QStringLiteral("x")); // kept for the next use
    }

    void renameInPlace()
    {
        select(3);
        click("RzToolbarButton9");
        auto *box = tree()->viewport()->findChild<QLineEdit *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->maxLength(), SubjectEditor::kTitleMaxLength);
        box->setText(QStringLiteral("نام نو"));
        QTest::keyClick(box, Qt::Key_Return);
        // The view commits the edit from its event loop.
        QTRY_COMPARE(scalar("SELECT count(*) FROM Subject WHERE SubID = 3 AND Title = ?", {QStringLiteral("نام نو")}), 1);
        Statement st = fx->dm().database().prepare("SELECT Title FROM Subject WHERE SubID = 3");
        QVERIFY(st.step());
        QCOMPARE(st.text(0), QStringLiteral("نام نو"));
        const QModelIndex idx = tree()->subjectModel()->indexOfId(3);
        QCOMPARE(idx.data().toString(), QStringLiteral("نام نو"));
        // Outside the command the tree is read-only again.
        QVERIFY(!(tree()->subjectModel()->flags(idx) & Qt::ItemIsEditable));
    }

    // The editor opens on the title as it stands, all of it selected: Enter
    // alone keeps it, and typing replaces it.
    void renameStartsWithTheTitleSelected()
    {
        select(3);
        const quint64 stamp = fx->dm().database().changeStamp();
        click("RzToolbarButton9");
        // The view deletes its editor once the edit ends: watched, not kept.
        QPointer<QLineEdit> box = tree()->viewport()->findChild<QLineEdit *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("A2"));
        QCOMPARE(box->selectedText(), QStringLiteral("A2"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box || !box->isVisible());
        QCOMPARE(fx->dm().database().changeStamp(), stamp); // nothing written
        QCOMPARE(tree()->subjectModel()->indexOfId(3).data().toString(), QStringLiteral("A2"));
        QVERIFY(Dialogs::shownTexts().isEmpty());

        click("RzToolbarButton9");
        box = tree()->viewport()->findChild<QLineEdit *>();
        QVERIFY(box);
        box->insert(QStringLiteral("ب")); // typed over the selected title
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(scalar("SELECT count(*) FROM Subject WHERE SubID = 3 AND Title = ?", {QStringLiteral("ب")}), 1);
    }

    void renameToABlankTitleIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("tab and no-break space") << QStringLiteral("\t\u00A0");
        QTest::newRow("zero-width non-joiner") << QStringLiteral("\u200C");
    }
    void renameToABlankTitleIsRefused()
    {
        QFETCH(QString, typed);
        select(3);
        const quint64 stamp = fx->dm().database().changeStamp();
        click("RzToolbarButton9");
        auto *box = tree()->viewport()->findChild<QLineEdit *>();
        QVERIFY(box);
        box->setText(typed);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("عنوان")));
        QCOMPARE(fx->dm().database().changeStamp(), stamp);
        QCOMPARE(scalar("SELECT count(*) FROM Subject WHERE SubID = 3 AND Title = 'A2'"), 1);
        QCOMPARE(tree()->subjectModel()->indexOfId(3).data().toString(), QStringLiteral("A2"));
        QCOMPARE(tree()->currentSubjectId(), 3);
    }

    void renameCancelledKeepsTheTitle()
    {
        select(3);
        click("RzToolbarButton9");
        auto *box = tree()->viewport()->findChild<QLineEdit *>();
        QVERIFY(box);
        box->setText(QStringLiteral("never"));
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!tree()->viewport()->findChild<QLineEdit *>() || !tree()->viewport()->findChild<QLineEdit *>()->isVisible());
        QCOMPARE(scalar("SELECT count(*) FROM Subject WHERE Title = 'never'"), 0);
    }

    void deleteAsksAndTakesTheBranchWithItsQuestions()
    {
        select(5);
        Dialogs::queueConfirm(false);
        click("RzToolbarButton8");
        QCOMPARE(Dialogs::shownTexts(), QStringList{QStringLiteral("آیا از حذف شاخه اطمینان دارید؟")});
        QCOMPARE(scalar("SELECT count(*) FROM Subject"), 8);

        QSignalSpy resets(tree()->subjectModel(), &QAbstractItemModel::modelReset);
        Dialogs::queueConfirm(true);
        click("RzToolbarButton8");
        QCOMPARE(scalar("SELECT count(*) FROM Subject WHERE SubID IN (5, 6, 7)"), 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE P IN (5, 6, 7)"), 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), 2); // those of 2 and 8 stay
        verifyTreeMatchesTable();
        QCOMPARE(resets.count(), 0);
        // The next sibling is selected and the list follows it.
        QCOMPARE(tree()->currentSubjectId(), 8);
        QCOMPARE(fx->dm().tbMain->recordCount(), 1);
    }

    void moveToTheRoot()
    {
        select(6);
        click("RzToolbarButton7");
        QCOMPARE(scalar("SELECT Parent FROM Subject WHERE SubID = 6"), 0);
        QCOMPARE(scalar("SELECT ItemOrder FROM Subject WHERE SubID = 6"), 1); // kept
        verifyTreeMatchesTable();
        // A root subject writes nothing.
        const quint64 stamp = fx->dm().database().changeStamp();
        click("RzToolbarButton7");
        QCOMPARE(fx->dm().database().changeStamp(), stamp);
    }

    void moveUnderAnotherSubject()
    {
        select(4);
        QTimer::singleShot(0, this, [&] {
            QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), 7));
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        });
        click("RzToolbarButton10");
        QCOMPARE(scalar("SELECT Parent FROM Subject WHERE SubID = 4"), 7);
        verifyTreeMatchesTable();
        QCOMPARE(tree()->currentSubjectId(), 4);
    }

    void subjectDeletedByAnotherClientIsRefused()
    {
        select(3);
        {
            Database other;
            other.open(fx->folder() + "Database/Data.db");
            other.exec("DELETE FROM Subject WHERE SubID = 3");
        }
        click("RzToolbarButton11");
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("وجود ندارد")));
        QCOMPARE(orders(1), QStringLiteral("2=1 4=3"));
    }

    void moveUpWithoutASelectionAsks()
    {
        fx->exec("DELETE FROM Subject");
        fx->dm().tbSubject->refresh();
        click("RzToolbarButton11");
        QCOMPARE(Dialogs::shownTexts(), QStringList{QStringLiteral("شاخه موردنظر را انتخاب نمایید")});
    }
};

QTEST_MAIN(TestTreeEdit)
#include "tst_treeedit.moc"
