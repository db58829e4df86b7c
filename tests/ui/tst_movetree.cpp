// The branch picker in its three modes, its find over subject titles, and the
// search window's walk over a chosen branch.
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "ui/main/uMain.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/SubjectTree.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kNotFound = QStringLiteral("عبارت مورد نظر يافت نشد!");
const QString kWrongBranch = QStringLiteral("شاخه انتخابی صحیح نمی باشد");

// 5 > 7 (9, 10), 8, 6 with 6 placed last by its ItemOrder and 9, 10 tied;
// titles to find; 14 > 15 and 16 share a word; 20 and 21 name each other.
void fill(UiFixture &fx)
{
    const QString sql = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, ?, ?, ?)");
    const QList<QVariantList> rows = {
        {5, 0, 1, QStringLiteral("پنج")},
        {6, 5, 3, QStringLiteral("شش")},
        {7, 5, 1, QStringLiteral("هفت")},
        {8, 5, 2, QStringLiteral("هشت")},
        {9, 7, 1, QStringLiteral("نه")},
        {10, 7, 1, QStringLiteral("ده")},
        {11, 0, 2, QStringLiteral("\u0643\u062A\u0627\u0628 \u062E\u0627\u0646\u0647")}, // Arabic kaf
        {12, 0, 3, QStringLiteral("\u0639\u0644\u064A")},                                 // Arabic yeh
        {13, 0, 4, QStringLiteral("O'Brien")},
        {14, 0, 5, QStringLiteral("درس یک")},
        {15, 14, 1, QStringLiteral("درس دو")},
        {16, 0, 6, QStringLiteral("درس سه")},
        {20, 21, 1, QStringLiteral("حلقه الف")},
        {21, 20, 1, QStringLiteral("حلقه ب")},
    };
    for (const QVariantList &r : rows)
        fx.exec(sql, r);
    fx.exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (7, 'q', 'q', 'a')"));
}

} // namespace

class TestMoveTree : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TfSearch *searchWin = nullptr;
    TMoveForm *picker = nullptr;

    qint64 scalar(const QString &sql)
    {
        Statement st = fx->dm().database().prepare(sql);
        return st.step() ? st.int64(0) : -1;
    }
    qint64 parentOf(qint64 id) { return scalar(QStringLiteral("SELECT Parent FROM Subject WHERE SubID = %1").arg(id)); }
    qint64 questionSubject() { return scalar(QStringLiteral("SELECT P FROM Main WHERE rowid = 1")); }
    qint64 chosen() { return fx->dm().SubHTable->asInteger(QStringLiteral("SubID")); }
    void choose(qint64 id) { QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), id)); }

    void openPicker(TMoveForm::PickAction mode)
    {
        picker->ActType = mode;
        picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(picker));
    }

    // Runs a main-window command that opens the picker modally; `inPicker`
    // runs while the picker is open. Returns whether it opened.
    bool whilePicking(void (TfMain::*command)(), const std::function<void()> &inPicker)
    {
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            if (!picker->isVisible())
                return;
            opened = true;
            inPicker();
        });
        (mainWin->*command)();
        if (picker->isVisible())
            picker->reject();
        return opened;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fill(*fx);
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        picker = new TMoveForm(fx->dmp(), mainWin);
        searchWin = new TfSearch(fx->dmp(), picker, &mainWin->RVStyle1, mainWin);
        searchWin->FormCreate();
        picker->FormCreate();
        mainWin->attachWindows({searchWin, nullptr, picker});
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete picker;
        delete searchWin;
        delete mainWin;
        fx.reset();
    }

    // The tree takes the look's colour of the main tree, with text that reads
    // on it, and follows a look changed since the last opening.
    void pickerTreeInTheLooksColours_data()
    {
        QTest::addColumn<QString>("colourText");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light look") << QStringLiteral("$00F4F8F0") << QColor(0xF0, 0xF8, 0xF4) << QColor(Qt::black);
        QTest::newRow("dark look") << QStringLiteral("$005C4D1E") << QColor(0x1E, 0x4D, 0x5C) << QColor(Qt::white);
        QTest::newRow("no colour") << QStringLiteral("") << QColor(Qt::white) << QColor(Qt::black);
    }
    void pickerTreeInTheLooksColours()
    {
        QFETCH(QString, colourText);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        fx->exec(QStringLiteral("UPDATE tbGraphic SET Color1 = ? WHERE GName = 'Tree'"), {colourText});
        openPicker(TMoveForm::PickAction::Search);
        const QPalette pal = picker->dxDBTreeView2->palette();
        QCOMPARE(pal.color(QPalette::Base), background);
        QCOMPARE(pal.color(QPalette::Text), text);
        // What is drawn: the background of an empty row area and a title's ink.
        const QImage shot = picker->dxDBTreeView2->viewport()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() - 4)), background);
        picker->reject();
    }

    void pickerAsDesigned()
    {
        QCOMPARE(picker->windowTitle(), QStringLiteral("انتخاب شاخه"));
        QCOMPARE(picker->size(), QSize(322, 456));
        QCOMPARE(picker->minimumSize(), picker->maximumSize());
        QCOMPARE(picker->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(picker->dxDBTreeView2->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(picker->RzLabel1->text(), QStringLiteral("شاخه موردنظر خود را انتخاب و تأييد نماييد"));
        QCOMPARE(picker->RzBitBtn2->text(), QStringLiteral("تأييد"));
        QCOMPARE(picker->RzBitBtn1->text(), QStringLiteral("صرفنظر"));
        for (const char *name : {"dxDBTreeView2", "TreeSearchEdit", "RzToolbarButton1", "RzToolbarButton2", "RzToolbarButton3"})
            QVERIFY2(picker->findChild<QWidget *>(QString::fromLatin1(name)), name);
        // The tree shows every subject and follows the second subject cursor both ways.
        QCOMPARE(picker->dxDBTreeView2->subjectModel()->nodeCount(), 14);
        choose(9);
        QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), 9);
    }

    void treeChildWalksTheBranchInPreOrder_data()
    {
        QTest::addColumn<qint64>("root");
        QTest::addColumn<QString>("ids");
        QTest::newRow("siblings by ItemOrder, ties by SubID") << qint64(5) << "5,7,9,10,8,6";
        QTest::newRow("a leaf is its own branch") << qint64(9) << "9";
        // The loop is cut where the trees cut it: at 21, first in index order.
        QTest::newRow("a loop cut at its first subject: the cut one") << qint64(21) << "21,20";
        QTest::newRow("a loop cut at its first subject: the other one") << qint64(20) << "20";
    }
    void treeChildWalksTheBranchInPreOrder()
    {
        QFETCH(qint64, root);
        QFETCH(QString, ids);
        choose(12); // the walk starts wherever the cursor is
        searchWin->Par.clear();
        searchWin->TreeChild(root);
        QCOMPARE(searchWin->Par, ids);
        QCOMPARE(chosen(), root);
        QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), root);
    }

    void find_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<qint64>("found"); // 0: not found
        QTest::newRow("keheh typed finds arabic kaf") << QStringLiteral("\u06A9\u062A\u0627\u0628") << true << qint64(11);
        QTest::newRow("alef maksura typed finds arabic yeh") << QStringLiteral("\u0639\u0644\u0649") << false << qint64(12);
        QTest::newRow("persian yeh typed finds arabic yeh") << QStringLiteral("\u0639\u0644\u06CC") << true << qint64(12);
        QTest::newRow("persian kaf and yeh stored, found by the same spelling")
            << QStringLiteral("\u0633 \u06CC\u06A9") << false << qint64(14);
        QTest::newRow("arabic kaf and yeh typed find persian ones")
            << QStringLiteral("\u0633 \u064A\u0643") << true << qint64(14);
        QTest::newRow("no title holds the word") << QStringLiteral("\u06A9\u062A\u0627\u0628\u06CC") << true << qint64(0);
        QTest::newRow("single quote stays inside the pattern") << QStringLiteral("O'B") << false << qint64(13);
        QTest::newRow("letter case counts") << QStringLiteral("o'b") << false << qint64(0);
        QTest::newRow("empty text finds the first subject") << QString() << true << qint64(5);
    }
    void find()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(qint64, found);
        openPicker(TMoveForm::PickAction::Search);
        choose(16);
        picker->TreeSearchEdit->setText(typed);
        if (byEnter)
            QTest::keyClick(picker->TreeSearchEdit, Qt::Key_Return);
        else
            QTest::mouseClick(picker->RzToolbarButton1, Qt::LeftButton);
        QVERIFY(picker->isVisible()); // Enter does not confirm
        if (found) {
            QVERIFY(Dialogs::shownTexts().isEmpty());
            QCOMPARE(chosen(), found);
            QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), found);
        } else {
            QCOMPARE(Dialogs::shownTexts(), QStringList{kNotFound});
            QCOMPARE(chosen(), qint64(16));
        }
    }

    void nextAndPreviousWalkTheMatches()
    {
        openPicker(TMoveForm::PickAction::Search);
        choose(9);
        // No find yet: nothing happens.
        picker->RzToolbarButton3->click();
        picker->RzToolbarButton2->click();
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QCOMPARE(chosen(), qint64(9));

        picker->TreeSearchEdit->setText(QStringLiteral("درس"));
        picker->RzToolbarButton1->click();
        QCOMPARE(chosen(), qint64(14));
        picker->RzToolbarButton3->click();
        QCOMPARE(chosen(), qint64(15));
        picker->RzToolbarButton3->click();
        QCOMPARE(chosen(), qint64(16));
        picker->RzToolbarButton3->click(); // past the last match
        QCOMPARE(Dialogs::shownTexts(), QStringList{kNotFound});
        QCOMPARE(chosen(), qint64(16));
        picker->RzToolbarButton2->click();
        QCOMPARE(chosen(), qint64(15));
        picker->RzToolbarButton2->click();
        QCOMPARE(chosen(), qint64(14));
        picker->RzToolbarButton2->click(); // before the first match
        QCOMPARE(Dialogs::shownTexts().size(), 2);
        QCOMPARE(chosen(), qint64(14));

        // Closed and opened again, next continues the last find.
        picker->reject();
        openPicker(TMoveForm::PickAction::Search);
        picker->RzToolbarButton3->click();
        QCOMPARE(chosen(), qint64(15));
    }

    void confirmForTheSearchWindow()
    {
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            opened = picker->isVisible();
            choose(7);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        });
        searchWin->RzRadioButton2->click();
        QVERIFY(opened);
        QVERIFY(!picker->isVisible());
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QCOMPARE(searchWin->RzRadioButton2->text(), QStringLiteral("هفت"));
        QCOMPARE(chosen(), qint64(7));
        QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), 7);
    }

    void confirmMovesTheQuestion_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<int>("leftInList");
        QTest::newRow("to another subject") << qint64(8) << 0;
        QTest::newRow("to its own subject") << qint64(7) << 1;
    }
    void confirmMovesTheQuestion()
    {
        QFETCH(qint64, target);
        QFETCH(int, leftInList);
        QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), 7));
        QCOMPARE(fx->dm().tbMain->recordCount(), 1);
        QVERIFY(whilePicking(&TfMain::RzToolbarButton6Click, [&] {
            choose(target);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        }));
        QVERIFY(!picker->isVisible());
        QCOMPARE(questionSubject(), target);
        QCOMPARE(fx->dm().tbMain->recordCount(), leftInList);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void moveTreeRefusesItsOwnBranch_data()
    {
        QTest::addColumn<qint64>("subject");
        QTest::addColumn<qint64>("target");
        QTest::newRow("under itself") << qint64(7) << qint64(7);
        QTest::newRow("under its child") << qint64(7) << qint64(9);
        QTest::newRow("under its grandchild") << qint64(5) << qint64(10);
    }
    void moveTreeRefusesItsOwnBranch()
    {
        QFETCH(qint64, subject);
        QFETCH(qint64, target);
        const qint64 before = parentOf(subject);
        QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), subject));
        QVERIFY(whilePicking(&TfMain::RzToolbarButton10Click, [&] {
            choose(target);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
            QCOMPARE(Dialogs::shownTexts(), QStringList{kWrongBranch});
            QVERIFY(picker->isVisible()); // another subject can be chosen
            QCOMPARE(parentOf(subject), before);

            // A valid choice then goes through.
            choose(16);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        }));
        QVERIFY(!picker->isVisible());
        QCOMPARE(parentOf(subject), qint64(16));
    }

    void moveTreeMovesTheSubject_data()
    {
        QTest::addColumn<qint64>("subject");
        QTest::addColumn<qint64>("target");
        QTest::newRow("under a root-level subject") << qint64(9) << qint64(11);
        QTest::newRow("under its present parent") << qint64(9) << qint64(7);
        QTest::newRow("under a sibling") << qint64(8) << qint64(7);
        QTest::newRow("a root under another root's child") << qint64(14) << qint64(9);
    }
    void moveTreeMovesTheSubject()
    {
        QFETCH(qint64, subject);
        QFETCH(qint64, target);
        const qint64 order = scalar(QStringLiteral("SELECT ItemOrder FROM Subject WHERE SubID = %1").arg(subject));
        QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), subject));
        QVERIFY(whilePicking(&TfMain::RzToolbarButton10Click, [&] {
            choose(target);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        }));
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QVERIFY(!picker->isVisible());
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QCOMPARE(parentOf(subject), target);
        QCOMPARE(scalar(QStringLiteral("SELECT ItemOrder FROM Subject WHERE SubID = %1").arg(subject)), order);
        // The main tree shows the subject below its new parent.
        const QModelIndex node = mainWin->dxDBTreeView1->subjectModel()->indexOfId(subject);
        QCOMPARE(mainWin->dxDBTreeView1->subjectModel()->idOf(node.parent()), target);
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Search") << 0;
        QTest::newRow("MoveQA") << 1;
        QTest::newRow("MoveTree") << 2;
    }
    void cancelChangesNothing()
    {
        QFETCH(int, mode);
        searchWin->RzRadioButton2->setText(QStringLiteral("انتخاب شاخه"));
        QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), 7)); // its question is current in tbMain
        auto cancel = [&] {
            choose(8);
            QTest::mouseClick(picker->RzBitBtn1, Qt::LeftButton);
        };
        if (mode == 0) {
            QTimer::singleShot(0, this, cancel);
            searchWin->RzRadioButton2->click();
        } else {
            QVERIFY(whilePicking(mode == 1 ? &TfMain::RzToolbarButton6Click : &TfMain::RzToolbarButton10Click, cancel));
        }
        QVERIFY(!picker->isVisible());
        QCOMPARE(picker->result(), int(QDialog::Rejected));
        QCOMPARE(searchWin->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        QCOMPARE(questionSubject(), qint64(7));
        QCOMPARE(parentOf(7), qint64(5));
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }
};

QTEST_MAIN(TestMoveTree)
#include "tst_movetree.moc"
