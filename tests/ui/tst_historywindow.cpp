// Ctrl+Z in the administrator's main window and the "تاریخچه تغییرات"
// window, driven from the keyboard and the mouse: the tables after each
// command taken back, the tree read again, the list newest first with its
// filter, the rows a change touched, and a restore refused with its reason
// or carried out.
#include "data/history/History.h"
#include "UiFixture.h"
#include "ui/admin/uHistory.h"
#include "ui/main/uMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/SubjectTree.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

// 1 A (children 2 A1, 3 A2, 4 A3), 5 B; questions under 2, 3 and 5.
void fill(UiFixture &fx)
{
    const QString subject = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?,?,?,?)");
    fx.exec(subject, {1, 0, 1, QStringLiteral("A")});
    fx.exec(subject, {2, 1, 1, QStringLiteral("A1")});
    fx.exec(subject, {3, 1, 2, QStringLiteral("A2")});
    fx.exec(subject, {4, 1, 3, QStringLiteral("A3")});
    fx.exec(subject, {5, 0, 2, QStringLiteral("B")});
    const QString question = QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, ?, ?, 'x')");
    for (int p : {2, 2, 3, 5})
        fx.exec(question, {p, QStringLiteral("q%1").arg(p), QStringLiteral("q%1").arg(p)});
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;

    Database &db() { return fx->dm().database(); }
    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        Statement st = db().prepare(sql);
        st.bindAll(params);
        return st.step() ? st.int64(0) : -1;
    }
    QString tables()
    {
        QString out;
        for (const char *sql : {"SELECT SubID, Parent, quote(ItemOrder), Title FROM Subject ORDER BY SubID",
                                "SELECT rowid, P, Q, Q2, A FROM Main ORDER BY rowid"}) {
            Statement st = db().prepare(QString::fromLatin1(sql));
            while (st.step()) {
                for (int i = 0; i < st.columnCount(); ++i)
                    out += st.text(i) + QLatin1Char('|');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }
    // The tree's subjects in tree order, as "id:title".
    QStringList treeRows(const QModelIndex &parent = {})
    {
        QStringList out;
        const SubjectTreeModel *m = mainWin->dxDBTreeView1->subjectModel();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            out << QStringLiteral("%1:%2").arg(m->idOf(idx)).arg(idx.data().toString());
            out += treeRows(idx);
        }
        return out;
    }
    void select(qint64 id) { QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), id)); }
    void click(const char *button)
    {
        auto *b = mainWin->findChild<QToolButton *>(QString::fromLatin1(button));
        QVERIFY(b && b->isEnabled());
        b->click();
    }
    void pressCtrlZ()
    {
        QApplication::setActiveWindow(mainWin);
        QTest::keyClick(mainWin, Qt::Key_Z, Qt::ControlModifier);
    }
    QStringList listed(TfHistory *w)
    {
        QStringList out;
        for (int i = 0; i < w->ChangeList->topLevelItemCount(); ++i)
            out << w->ChangeList->topLevelItem(i)->text(3);
        return out;
    }
    // Opens the history window from the menu and runs `drive` inside it.
    void withHistoryWindow(const std::function<void(TfHistory *)> &drive)
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            auto *w = mainWin->findChild<TfHistory *>();
            QVERIFY(w);
            QTRY_VERIFY(w->isVisible());
            QApplication::setActiveWindow(w); // the offscreen platform leaves the main window active
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w));
            drive(w);
            ran = true;
            QTest::keyClick(w, Qt::Key_Escape);
        });
        auto *item = mainWin->findChild<QAction *>(QStringLiteral("HistoryItem"));
        QVERIFY(item);
        item->trigger();
        QVERIFY(ran);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fill(*fx);
        fx->dm().AdminUser = true;
        history::setAuthor(QStringLiteral("admin"));
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        mainWin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWin));
        mainWin->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWin));
        mainWin->dxDBTreeView1->expandAll();
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete mainWin;
        fx.reset();
    }

    void ctrlZTakesBackTheLastCommand_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint64>("subject");
        QTest::newRow("move up") << "RzToolbarButton11" << qint64(3);
        QTest::newRow("move to the root") << "RzToolbarButton7" << qint64(4);
        QTest::newRow("delete a branch") << "RzToolbarButton8" << qint64(1);
        QTest::newRow("delete a question") << "RzToolbarButton4" << qint64(2);
    }
    void ctrlZTakesBackTheLastCommand()
    {
        QFETCH(QString, button);
        QFETCH(qint64, subject);
        const QString before = tables();
        const QStringList treeBefore = treeRows();
        select(subject);
        Dialogs::queueConfirm(true);
        click(button.toLatin1().constData());
        QVERIFY(tables() != before);
        Dialogs::clearShownTexts();
        pressCtrlZ();
        QCOMPARE(tables(), before);
        QVERIFY2(Dialogs::shownTexts().isEmpty(), qPrintable(Dialogs::shownTexts().join('\n')));
        mainWin->dxDBTreeView1->expandAll();
        QCOMPARE(treeRows(), treeBefore);
        // Nothing of this administrator's is left: said, nothing changes.
        pressCtrlZ();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("برگرداندن")));
        QCOMPARE(tables(), before);
    }

    void ctrlZRefusesWhenAnotherProgramChangedTheRows()
    {
        select(3);
        click("RzToolbarButton11"); // A2 above A1
        const QString moved = tables();
        fx->exec("UPDATE Subject SET ItemOrder = 9 WHERE SubID = 3"); // as another program would
        const QString changed = tables();
        pressCtrlZ();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("موضوع 3")));
        QCOMPARE(tables(), changed);
        QVERIFY(changed != moved);
    }

    void historyWindowListsFiltersAndRestores()
    {
        select(2);
        click("RzToolbarButton12"); // A1 below A2
        select(5);
        Dialogs::queueConfirm(true);
        click("RzToolbarButton8"); // B with its question
        const QString afterBoth = tables();
        QCOMPARE(mainWin->dxDBTreeView1->currentSubjectId(), qint64(1));
        Dialogs::clearShownTexts();
        withHistoryWindow([&](TfHistory *w) {
            // Newest first; the fixture's rows are another program's.
            const QStringList all = listed(w);
            QCOMPARE(all.size(), 3);
            QVERIFY(all.at(0).startsWith(QStringLiteral("حذف شاخه «B»")));
            QVERIFY(all.at(1).startsWith(QStringLiteral("پایین آوردن موضوع «A1»")));
            QVERIFY(all.at(2).contains(QStringLiteral("تغییر بیرونی")));
            QCOMPARE(w->ChangeList->currentItem(), w->ChangeList->topLevelItem(0));
            QCOMPARE(w->focusWidget(), w->ChangeList);
            // What the branch delete took: the subject and its question.
            QCOMPARE(w->RowList->topLevelItemCount(), 2);
            // Filtering by text, from the keyboard (Ctrl+F).
            QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
            QVERIFY(w->FilterEdit->hasFocus());
            QTest::keyClicks(w->FilterEdit, QStringLiteral("A1"));
            QCOMPARE(listed(w).size(), 1);
            w->FilterEdit->clear();
            // By the subject selected in the main tree (A, where the tree went
            // after B was deleted): the changes that touched it or its children.
            w->SubjectOnlyCheck->setChecked(true);
            QCOMPARE(listed(w).size(), 2);
            QVERIFY(listed(w).at(0).startsWith(QStringLiteral("پایین آوردن موضوع «A1»")));
            QVERIFY(listed(w).at(1).contains(QStringLiteral("تغییر بیرونی")));
            w->SubjectOnlyCheck->setChecked(false);

            // The outside change cannot go back alone: later changes depend on it.
            w->ChangeList->setFocus();
            QTest::keyClick(w->ChangeList, Qt::Key_End);
            QCOMPARE(w->ChangeList->currentItem()->text(3), all.at(2));
            Dialogs::queueConfirm(true);
            QTest::keyClick(w, Qt::Key_B, Qt::AltModifier); // the button clicks itself a moment later
            QTRY_COMPARE(Dialogs::shownTexts().size(), 2); // the question and the refusal
            QVERIFY(Dialogs::shownTexts().last().contains(QStringLiteral("وابسته")));
            QCOMPARE(tables(), afterBoth);

            // The branch delete comes back; the restore is listed on top.
            Dialogs::clearShownTexts();
            QTest::keyClick(w->ChangeList, Qt::Key_Home);
            Dialogs::queueConfirm(true);
            QTest::mouseClick(w->RestoreButton, Qt::LeftButton);
            QCOMPARE(Dialogs::shownTexts().size(), 1); // only the question
            QCOMPARE(scalar("SELECT count(*) FROM Subject WHERE SubID = 5"), qint64(1));
            QCOMPARE(scalar("SELECT count(*) FROM Main WHERE P = 5"), qint64(1));
            QCOMPARE(listed(w).size(), 4);
            QVERIFY(listed(w).first().startsWith(QStringLiteral("بازگردانی: حذف شاخه «B»")));
            QVERIFY(listed(w).at(1).contains(QStringLiteral("[بازگردانده با")));
        });
        // The main window shows the subject again.
        mainWin->dxDBTreeView1->expandAll();
        QVERIFY2(treeRows().contains(QStringLiteral("5:B")), qPrintable(treeRows().join(' ')));
        // Ctrl+Z takes the restore back in turn.
        pressCtrlZ();
        QCOMPARE(tables(), afterBoth);
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
