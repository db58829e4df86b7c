// The question editor and the main window's question commands: what a save
// stores, what every other way out leaves alone, the view page, and saves
// refused or failed without losing the typed text.
#include "core/Text.h"
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "ui/admin/uQAEdit.h"
#include "ui/main/uMain.h"
#include "ui/output/AnswerViewMenu.h"
#include "core/rtf/RtfReader.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kMazhab = QStringLiteral("\u062A\u0634\u06CC\u0639");
const QString kConfirmDelete = QStringLiteral("آیا از حذف سوال اطمینان دارید؟");
const QString kDiscardChanges = QStringLiteral("تغییرات ذخیره نشده‌اند. بدون ذخیره بسته شود؟");

// 5 "پنج" > 6 "شش"; 7 "هفت". Subject 5 holds two questions, 6 one, 7 none.
void fill(UiFixture &fx)
{
    const QString subject = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, ?, ?, ?)");
    fx.exec(subject, {5, 0, 1, QStringLiteral("پنج")});
    fx.exec(subject, {6, 5, 1, QStringLiteral("شش")});
    fx.exec(subject, {7, 0, 2, QStringLiteral("هفت")});
    const QString question = QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?, ?, ?, ?, ?, ?)");
    fx.exec(question, {5, QStringLiteral("first line\r\nsecond line"), QStringLiteral("first line\r\nsecond line"),
                       QStringLiteral("answer one"), QStringLiteral("En"), QStringLiteral("other")});
    fx.exec(question, {5, QStringLiteral("question two"), QStringLiteral("question two"), QStringLiteral("answer two"),
                       QVariant(), QVariant()});
    fx.exec(question, {6, QStringLiteral("question three"), QStringLiteral("question three"),
                       QStringLiteral("answer three"), QStringLiteral("Fa"), kMazhab});
}

enum class Way { SaveButton, CancelButton, CloseBox, Escape };
enum class Command { New, Edit, MoveAway, MoveHere, Delete };

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Command)

class TestQAEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TfQAEdit *editor = nullptr;
    TMoveForm *picker = nullptr;

    Dataset *questions() { return fx->dm().tbMain; }
    QToolButton *button(const char *name) { return mainWin->findChild<QToolButton *>(QString::fromLatin1(name)); }
    void selectSubject(qint64 id) { QVERIFY(fx->dm().tbSubject->locate("SubID", id)); }

    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        Statement st = fx->dm().database().prepare(sql);
        st.bindAll(params);
        return st.step() ? st.int64(0) : -1;
    }
    // Every field of every question, to compare the table before and after.
    QStringList dumpMain()
    {
        QStringList rows;
        Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT rowid, P, Q, Q2, A, Lang, Mazhab FROM Main ORDER BY rowid"));
        while (st.step()) {
            QStringList fields;
            for (int i = 0; i < 7; ++i)
                fields << (st.isNull(i) ? QStringLiteral("<null>") : st.text(i));
            rows << fields.join(QLatin1Char('|'));
        }
        return rows;
    }
    // A box's text as typed: no-break spaces kept, paragraphs as line feeds.
    static QString boxText(const QPlainTextEdit *box)
    {
        return box->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    QString gridText(int row)
    {
        QAbstractItemModel *m = mainWin->DBGrid1->model();
        return m->data(m->index(row, 0)).toString();
    }

    // Clicks a main-window button that opens the editor modally; `inEditor`
    // runs while it is open. Returns whether the editor opened.
    bool whileEditing(QAbstractButton *command, const std::function<void()> &inEditor)
    {
        bool opened = false;
        // A timer of this call only: when the command opens nothing, it dies unfired.
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!editor->isVisible())
                return;
            opened = true;
            inEditor();
            // Also after a failed check, which returns early.
            if (editor->isVisible())
                editor->done(QDialog::Rejected); // closes without asking
        });
        timer.start(0);
        command->click();
        return opened;
    }

    void leave(Way way)
    {
        switch (way) {
        case Way::SaveButton:
            editor->AdvGlowButton2->click();
            break;
        case Way::CancelButton:
            editor->AdvGlowButton1->click();
            break;
        case Way::CloseBox:
            editor->close();
            break;
        case Way::Escape:
            editor->RzDBMemo1->setFocus();
            QTest::keyClick(editor->RzDBMemo1, Qt::Key_Escape);
            break;
        }
    }

    // Runs one of the administrator's question commands on the current
    // question (New adds one); returns the row it wrote, 0 for a delete.
    qint64 runCommand(Command command, qint64 subject)
    {
        const qint64 current = questions()->rowId();
        switch (command) {
        case Command::New:
        case Command::Edit:
            whileEditing(button(command == Command::New ? "RzToolbarButton3" : "RzToolbarButton5"), [&] {
                editor->RzDBMemo1->setPlainText(QStringLiteral("written by the command"));
                editor->AdvGlowButton2->click();
            });
            return scalar("SELECT rowid FROM Main WHERE Q = 'written by the command'");
        case Command::MoveAway:
        case Command::MoveHere:
            QTimer::singleShot(0, this, [&] {
                QVERIFY(picker->isVisible());
                QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), command == Command::MoveHere ? subject : 7));
                QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
            });
            button("RzToolbarButton6")->click();
            return current;
        case Command::Delete:
            Dialogs::queueConfirm(true);
            button("RzToolbarButton4")->click();
            return 0;
        }
        return 0;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fill(*fx);
        fx->dm().AdminUser = true;
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        editor = new TfQAEdit(fx->dmp(), &mainWin->RVStyle1, mainWin);
        editor->FormCreate();
        picker = new TMoveForm(fx->dmp(), mainWin);
        picker->FormCreate();
        TfMain::Windows windows;
        windows.editor = editor;
        windows.picker = picker;
        mainWin->attachWindows(windows);
        selectSubject(5);
        QCOMPARE(questions()->recordCount(), 2);
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete editor;
        delete mainWin;
        fx.reset();
    }

    void editorAsDesigned()
    {
        QCOMPARE(editor->windowTitle(), QStringLiteral("ویرایش"));
        QCOMPARE(editor->size(), QSize(641, 431));
        QVERIFY(editor->minimumSize() != editor->maximumSize()); // sizeable
        QCOMPARE(editor->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(editor->RzPageControl1->pages(), (QList<QWidget *>{editor->TabEdit, editor->TabQView}));
        QVERIFY(!editor->RzPageControl1->isTabVisible(editor->TabEdit));
        QVERIFY(!editor->RzPageControl1->isTabVisible(editor->TabQView));
        QCOMPARE(editor->RzLabel1->text(), QStringLiteral("پرسش:"));
        QCOMPARE(editor->RzLabel2->text(), QStringLiteral("پاسخ:"));
        QCOMPARE(editor->AdvGlowButton2->text(), QStringLiteral("ذخیره"));
        QCOMPARE(editor->AdvGlowButton1->text(), QStringLiteral("صرفنظر"));
        QCOMPARE(editor->RzSplitter1->orientation(), Qt::Vertical);
        for (const char *name : {"RzPanel1", "RzPanel2", "RzPanel3", "RzDBMemo1", "RzDBMemo2", "RichView1", "TabEdit",
                                 "TabQView", "RzSplitter1", "RzPageControl1"})
            QVERIFY2(editor->findChild<QWidget *>(QString::fromLatin1(name)), name);

        // The question pane takes about 37 % of the split height.
        bool checked = false;
        whileEditing(button("RzToolbarButton3"), [&] {
            const QList<int> sizes = editor->RzSplitter1->sizes();
            const double share = double(sizes.at(0)) / (sizes.at(0) + sizes.at(1));
            QVERIFY2(share > 0.32 && share < 0.42, qPrintable(QString::number(share)));
            QVERIFY(editor->RzPageControl1->tabBar()->isHidden());
            checked = true;
        });
        QVERIFY(checked);

        // The question commands are enabled for the administrator; "نمایش" is there for everyone.
        for (const char *name : {"RzToolbarButton3", "RzToolbarButton4", "RzToolbarButton5"})
            QVERIFY2(button(name)->isEnabled(), name);
        QVERIFY(!mainWin->RzToolbarButton13->isHidden());
        QCOMPARE(mainWin->RzToolbarButton13->toolTip(), QStringLiteral("نمایش"));
    }

    void saveStoresNormalisedTextAndTitle_data()
    {
        QTest::addColumn<QString>("typedQ");
        QTest::addColumn<QString>("typedA");
        QTest::addColumn<QString>("storedQ");
        QTest::addColumn<QString>("storedQ2");
        QTest::addColumn<QString>("storedA");

        const QString alef(QChar(0x0627));
        const QString long600 = QString(600, QChar(0x0628));
        QTest::newRow("600 characters: whole in Q, first 500 in Q2")
            << long600 << "a" << long600 << long600.left(500) << "a";
        QTest::newRow("two lines with leading spaces keep their line break")
            << "  first\n   second" << "x" << "  first\r\n   second" << "first\r\n   second" << "x";
        QTest::newRow("alef maksura and keheh fold, persian yeh stays")
            << QStringLiteral("\u0649\u06A9\u06CC") << QStringLiteral("\u06A9\u0649 \u06CC")
            << QStringLiteral("\u064A\u0643\u06CC") << QStringLiteral("\u064A\u0643\u06CC")
            << QStringLiteral("\u0643\u064A \u06CC");
        QTest::newRow("control characters trimmed from the title only")
            << QStringLiteral("\u0001\u0007\tq\u001F\u007F\u0085") << "a" << QStringLiteral("\u0001\u0007\tq\u001F\u007F\u0085")
            << "q" << "a";
        QTest::newRow("no-break and wide spaces trimmed, kept in Q")
            << QStringLiteral("\u00A0\u3000q\u2003\u00A0") << "a" << QStringLiteral("\u00A0\u3000q\u2003\u00A0") << "q"
            << "a";
        QTest::newRow("zero-width non-joiner inside a word is kept")
            << QStringLiteral(" \u0645\u06CC\u200C\u0634\u0648\u062F ") << "a"
            << QStringLiteral(" \u0645\u06CC\u200C\u0634\u0648\u062F ") << QStringLiteral("\u0645\u06CC\u200C\u0634\u0648\u062F")
            << "a";
        QTest::newRow("only spaces: empty title, not nothing") << "   \n  " << "" << "   \r\n  " << "" << "";
        QTest::newRow("empty question and answer") << "" << "" << "" << "" << "";
        // U+1F600 is two UTF-16 units; the cut never splits them.
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pair across position 500 is left out")
            << alef.repeated(499) + face + "tail" << "a" << alef.repeated(499) + face + "tail" << alef.repeated(499) << "a";
        QTest::newRow("surrogate pair ending at 500 is kept")
            << alef.repeated(498) + face + "tail" << "a" << alef.repeated(498) + face + "tail" << alef.repeated(498) + face
            << "a";
        QTest::newRow("quotes, percent and underscore stored as typed")
            << "it's 100% a_b \"q\" --" << "'; DROP TABLE Main; --" << "it's 100% a_b \"q\" --"
            << "it's 100% a_b \"q\" --" << "'; DROP TABLE Main; --";
    }
    void saveStoresNormalisedTextAndTitle()
    {
        QFETCH(QString, typedQ);
        QFETCH(QString, typedA);
        QFETCH(QString, storedQ);
        QFETCH(QString, storedQ2);
        QFETCH(QString, storedA);
        const QStringList before = dumpMain();
        QString boxQ, boxA;
        const bool opened = whileEditing(button("RzToolbarButton3"), [&] {
            QCOMPARE(editor->RzPageControl1->activePage(), editor->TabEdit);
            QVERIFY(editor->RzDBMemo1->toPlainText().isEmpty());
            QVERIFY(editor->RzDBMemo2->toPlainText().isEmpty());
            QCOMPARE(questions()->state(), Dataset::State::Insert);
            editor->RzDBMemo1->setPlainText(typedQ);
            editor->RzDBMemo2->setPlainText(typedA);
            editor->AdvGlowButton2->click();
            boxQ = boxText(editor->RzDBMemo1);
            boxA = boxText(editor->RzDBMemo2);
        });
        QVERIFY(opened);
        QVERIFY(!editor->isVisible());
        QCOMPARE(Dialogs::shownTexts(), QStringList());

        const qint64 row = scalar("SELECT max(rowid) FROM Main");
        QCOMPARE(dumpMain().size(), before.size() + 1);
        QCOMPARE(dumpMain().mid(0, before.size()), before);
        Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT P, Q, Q2, A, Lang, Mazhab FROM Main WHERE rowid = ?"));
        st.bind(1, row);
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 5);
        QCOMPARE(st.text(1), storedQ);
        QVERIFY(!st.isNull(2));
        QCOMPARE(st.text(2), storedQ2);
        QCOMPARE(st.text(3), storedA);
        QCOMPARE(st.text(4), QStringLiteral("Fa"));
        QCOMPARE(st.text(5), kMazhab);
        // The boxes showed the folded letters before the window closed.
        QCOMPARE(boxQ, normalizeLetters(typedQ));
        QCOMPARE(boxA, normalizeLetters(typedA));
        // The list shows the new question at once, as its current row.
        QCOMPARE(questions()->state(), Dataset::State::Browse);
        QCOMPARE(questions()->rowId(), row);
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 3);
        // The grid shows the title on one line.
        QCOMPARE(gridText(2).simplified(), storedQ2.simplified());
    }

    void editLoadsTheQuestionAndOverwritesLangMazhabAndP()
    {
        questions()->first();
        const qint64 row = questions()->rowId();
        const QStringList before = dumpMain();
        bool loaded = false;
        whileEditing(button("RzToolbarButton5"), [&] {
            QCOMPARE(editor->RzPageControl1->activePage(), editor->TabEdit);
            QCOMPARE(questions()->state(), Dataset::State::Edit);
            QCOMPARE(editor->RzDBMemo1->toPlainText(), QStringLiteral("first line\nsecond line"));
            QCOMPARE(editor->RzDBMemo2->toPlainText(), QStringLiteral("answer one"));
            loaded = true;
            editor->RzDBMemo1->setPlainText(QStringLiteral("  changed \u06A9"));
            editor->AdvGlowButton2->click();
        });
        QVERIFY(loaded);
        const QStringList after = dumpMain();
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.at(0), QStringLiteral("%1|5|  changed \u0643|changed \u0643|answer one|Fa|%2").arg(row).arg(kMazhab));
        QCOMPARE(after.mid(1), before.mid(1));
        QCOMPARE(questions()->rowId(), row);
        QCOMPARE(gridText(0), QStringLiteral("changed \u0643"));
        // A question without Lang and Mazhab gets them too.
        questions()->next();
        whileEditing(button("RzToolbarButton5"), [&] { editor->AdvGlowButton2->click(); });
        QCOMPARE(dumpMain().at(1), QStringLiteral("%1|5|question two|question two|answer two|Fa|%2")
                                       .arg(questions()->rowId())
                                       .arg(kMazhab));
    }

    // After each command the list, its count and the page shown are those
    // of the subject's questions now, and the question the command wrote is
    // current where it still belongs to the subject.
    void listFollowsEachCommand_data()
    {
        QTest::addColumn<qint64>("subject");
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("startOnView");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("writtenIsCurrent");
        QTest::newRow("new question in an empty subject") << qint64(7) << Command::New << false << 1 << true;
        QTest::newRow("new question beside two") << qint64(5) << Command::New << false << 3 << true;
        QTest::newRow("edited question") << qint64(5) << Command::Edit << false << 2 << true;
        QTest::newRow("edited question, on the view page") << qint64(5) << Command::Edit << true << 2 << true;
        QTest::newRow("the only question moved away") << qint64(6) << Command::MoveAway << false << 0 << false;
        QTest::newRow("the only question moved away, on the view page")
            << qint64(6) << Command::MoveAway << true << 0 << false;
        QTest::newRow("one of two moved away") << qint64(5) << Command::MoveAway << false << 1 << false;
        QTest::newRow("moved to its own subject") << qint64(5) << Command::MoveHere << false << 2 << true;
        QTest::newRow("the only question deleted") << qint64(6) << Command::Delete << true << 0 << false;
        QTest::newRow("one of two deleted") << qint64(5) << Command::Delete << false << 1 << false;
    }
    void listFollowsEachCommand()
    {
        QFETCH(qint64, subject);
        QFETCH(Command, command);
        QFETCH(bool, startOnView);
        QFETCH(int, count);
        QFETCH(bool, writtenIsCurrent);
        selectSubject(subject);
        questions()->last();
        if (startOnView)
            mainWin->QlistPageCtrl->setActivePage(mainWin->TabView);
        const qint64 written = runCommand(command, subject);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(Dialogs::shownTexts().size(), command == Command::Delete ? 1 : 0);

        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE P = ?", {subject}), count);
        QCOMPARE(mainWin->CountLabel->text(), QStringLiteral("تعداد سوالات : %1").arg(count));
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), count);
        QCOMPARE(mainWin->QlistPageCtrl->isTabVisible(mainWin->TabList), count > 0);
        QCOMPARE(mainWin->QlistPageCtrl->isTabVisible(mainWin->TabView), count > 0);
        QWidget *page = count == 0 ? mainWin->TabNull : startOnView ? mainWin->TabView : mainWin->TabList;
        QCOMPARE(mainWin->QlistPageCtrl->activePage(), page);
        if (writtenIsCurrent)
            QCOMPARE(questions()->rowId(), written);
        else if (count > 0)
            QCOMPARE(scalar("SELECT P FROM Main WHERE rowid = ?", {questions()->rowId()}), subject);
        if (page == mainWin->TabView) {
            // The view shows the current question as it is stored now.
            const QString shown = mainWin->answerDocument().plainText();
            QVERIFY2(shown.contains(questions()->asString(QStringLiteral("Q"))), qPrintable(shown));
        }
        QCOMPARE(mainWin->dxDBTreeView1->currentSubjectId(), subject);
    }

    void editOnAnEmptyListDoesNothing()
    {
        selectSubject(7);
        QCOMPARE(questions()->recordCount(), 0);
        QVERIFY(!whileEditing(button("RzToolbarButton5"), [] {}));
        Dialogs::queueConfirm(true);
        button("RzToolbarButton4")->click();
        QCOMPARE(Dialogs::shownTexts(), QStringList()); // nothing asked
        QCOMPARE(questions()->state(), Dataset::State::Browse);
    }

    void everyOtherWayOutDiscards_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<Way>("way");
        QTest::newRow("new, cancel button") << false << Way::CancelButton;
        QTest::newRow("new, close box") << false << Way::CloseBox;
        QTest::newRow("new, escape") << false << Way::Escape;
        QTest::newRow("edit, cancel button") << true << Way::CancelButton;
        QTest::newRow("edit, close box") << true << Way::CloseBox;
        QTest::newRow("edit, escape") << true << Way::Escape;
    }
    void everyOtherWayOutDiscards()
    {
        QFETCH(bool, editing);
        QFETCH(Way, way);
        questions()->last();
        const qint64 row = questions()->rowId();
        const QStringList before = dumpMain();
        const bool opened = whileEditing(button(editing ? "RzToolbarButton5" : "RzToolbarButton3"), [&] {
            editor->RzDBMemo1->setPlainText(QStringLiteral("typed \u06A9"));
            editor->RzDBMemo2->setPlainText(QStringLiteral("typed answer"));
            Dialogs::queueConfirm(true); // close without saving
            leave(way);
            QVERIFY(!editor->isVisible());
            QCOMPARE(Dialogs::shownTexts(), QStringList{kDiscardChanges});
        });
        QVERIFY(opened);
        QCOMPARE(dumpMain(), before);
        QCOMPARE(questions()->state(), Dataset::State::Browse);
        QCOMPARE(questions()->rowId(), row);
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 2);
        // What was typed is gone: the next edit shows the stored text.
        whileEditing(button("RzToolbarButton5"), [&] {
            QCOMPARE(editor->RzDBMemo1->toPlainText(), QStringLiteral("question two"));
            editor->AdvGlowButton1->click();
        });
    }

    // Leaving without saving asks only when the boxes hold other text than
    // they opened with; No keeps the window and the text.
    void leavingAsksOnlyWhenTheTextChanged_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("typedQ"); // null: the box is left as it opened
        QTest::addColumn<QString>("typedA");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        const QString same;
        QTest::newRow("new, nothing typed, escape") << false << Way::Escape << same << same << false << false;
        QTest::newRow("edit, unchanged, cancel button") << true << Way::CancelButton << same << same << false << false;
        QTest::newRow("edit, typed back as it was, close box")
            << true << Way::CloseBox << QStringLiteral("question two") << same << false << false;
        QTest::newRow("new, question typed, escape, no")
            << false << Way::Escape << QStringLiteral("typed") << same << false << true;
        QTest::newRow("edit, answer changed, close box, no")
            << true << Way::CloseBox << same << QStringLiteral("answer 2") << false << true;
        QTest::newRow("edit, one space added, cancel button, no")
            << true << Way::CancelButton << QStringLiteral("question two ") << same << false << true;
        QTest::newRow("new, answer typed, cancel button, yes")
            << false << Way::CancelButton << same << QStringLiteral("typed") << true << true;
    }
    void leavingAsksOnlyWhenTheTextChanged()
    {
        QFETCH(bool, editing);
        QFETCH(Way, way);
        QFETCH(QString, typedQ);
        QFETCH(QString, typedA);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        questions()->last();
        const QStringList before = dumpMain();
        bool closed = false;
        const bool opened = whileEditing(button(editing ? "RzToolbarButton5" : "RzToolbarButton3"), [&] {
            if (!typedQ.isNull())
                editor->RzDBMemo1->setPlainText(typedQ);
            if (!typedA.isNull())
                editor->RzDBMemo2->setPlainText(typedA);
            Dialogs::queueConfirm(yes);
            leave(way);
            closed = !editor->isVisible();
            QCOMPARE(Dialogs::shownTexts(), asked ? QStringList{kDiscardChanges} : QStringList());
            if (!closed) {
                // Still editing, with the text as typed.
                QVERIFY(editor->isVisible());
                if (!typedQ.isNull())
                    QCOMPARE(editor->RzDBMemo1->toPlainText(), typedQ);
                if (!typedA.isNull())
                    QCOMPARE(editor->RzDBMemo2->toPlainText(), typedA);
                QVERIFY(questions()->state() != Dataset::State::Browse);
            }
        });
        QVERIFY(opened);
        QCOMPARE(closed, !asked || yes);
        QCOMPARE(dumpMain(), before);
        QCOMPARE(questions()->state(), Dataset::State::Browse);
    }

    // With no subject at all a new question could not be saved: the command
    // says a subject must be made first and opens nothing.
    void newQuestionWithoutAnySubjectSaysToMakeOneFirst()
    {
        fx->exec("DELETE FROM Main");
        fx->exec("DELETE FROM Subject");
        fx->dm().tbSubject->refresh();
        QCOMPARE(fx->dm().tbSubject->recordCount(), 0);
        QVERIFY(!whileEditing(button("RzToolbarButton3"), [] {}));
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY2(Dialogs::shownTexts().first().contains(QStringLiteral("ابتدا")), qPrintable(Dialogs::shownTexts().first()));
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("موضوع")));
        QVERIFY(!Dialogs::shownTexts().first().contains(QStringLiteral("دیگر وجود ندارد")));
        QCOMPARE(questions()->state(), Dataset::State::Browse);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), 0);
    }

    void deleteAsksAndDeletesOnlyOnYes()
    {
        questions()->first();
        const qint64 first = questions()->rowId();
        questions()->next();
        const qint64 second = questions()->rowId();
        questions()->first();

        Dialogs::queueConfirm(false);
        button("RzToolbarButton4")->click();
        QCOMPARE(Dialogs::shownTexts(), QStringList{kConfirmDelete});
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE rowid = ?", {first}), 1);
        QCOMPARE(questions()->rowId(), first);

        Dialogs::clearShownTexts();
        Dialogs::queueConfirm(true);
        button("RzToolbarButton4")->click();
        QCOMPARE(Dialogs::shownTexts(), QStringList{kConfirmDelete});
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE rowid = ?", {first}), 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main"), 2); // the other subjects keep theirs
        // The list shows the neighbouring question at once.
        QCOMPARE(questions()->rowId(), second);
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(gridText(0), QStringLiteral("question two"));

        // The last question goes too; the list page stays, with no rows.
        Dialogs::queueConfirm(true);
        button("RzToolbarButton4")->click();
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE P = 5"), 0);
    }

    void viewPageLeavesTheCursorAndNewShowsTheEditPage()
    {
        questions()->first();
        const qint64 row = questions()->rowId();
        const QStringList before = dumpMain();
        bool viewed = false;
        whileEditing(mainWin->RzToolbarButton13, [&] {
            QCOMPARE(editor->RzPageControl1->activePage(), editor->TabQView);
            QCOMPARE(questions()->state(), Dataset::State::Browse);
            const QString text = editor->answerDocument().plainText();
            QVERIFY2(text.contains(QStringLiteral("موضوع: پنج")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("first line\nsecond line")));
            QVERIFY(text.contains(QStringLiteral("answer one")));
            QVERIFY(editor->RichView1->toPlainText().contains(QStringLiteral("second line")));
            viewed = true;
            editor->close();
        });
        QVERIFY(viewed);
        QCOMPARE(dumpMain(), before);
        QCOMPARE(questions()->rowId(), row);
        QCOMPARE(questions()->state(), Dataset::State::Browse);

        bool editPage = false;
        whileEditing(button("RzToolbarButton3"), [&] {
            editPage = editor->RzPageControl1->activePage() == editor->TabEdit;
            QVERIFY(editor->RzDBMemo1->toPlainText().isEmpty());
            editor->AdvGlowButton1->click();
        });
        QVERIFY(editPage);
        // The view follows the cursor: another question, another document.
        questions()->next();
        whileEditing(mainWin->RzToolbarButton13, [&] {
            QVERIFY(editor->answerDocument().plainText().contains(QStringLiteral("answer two")));
        });
        QCOMPARE(dumpMain(), before);
    }

    // The view page's menu saves the editor's own document, through the save
    // dialog the main window shares with it (one folder remembered for both).
    void viewPageSavesRtfThroughTheSharedDialog()
    {
        editor->attachSaveDialog(mainWin->saveDialog());
        questions()->first();
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString path = out.filePath(QStringLiteral("view.rtf"));
        QString composed;
        QVERIFY(whileEditing(mainWin->RzToolbarButton13, [&] {
            QCOMPARE(editor->RichView1->contextMenuPolicy(), Qt::CustomContextMenu);
            auto *save = editor->findChild<QAction *>(QStringLiteral("rtf1"));
            QVERIFY(save);
            composed = editor->answerDocument().plainText();
            Dialogs::queueFileName(path);
            save->trigger();
        }));
        QVERIFY(composed.contains(QStringLiteral("answer one")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(rtf::read(f.readAll()).plainText(), composed);
        QCOMPARE(mainWin->saveDialog()->folder(), out.path());
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void refusedWhenTheSubjectOrQuestionWentMeanwhile_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("otherClient");
        QTest::addColumn<QString>("message");
        const QString subjectGone = QStringLiteral("موضوع انتخاب شده دیگر وجود ندارد");
        QTest::newRow("new question, subject deleted") << false << "DELETE FROM Subject WHERE SubID = 5" << subjectGone;
        QTest::newRow("edited question, subject deleted") << true << "DELETE FROM Subject WHERE SubID = 5" << subjectGone;
        QTest::newRow("edited question deleted")
            << true << "DELETE FROM Main WHERE rowid = (SELECT max(rowid) FROM Main WHERE P = 5)"
            << QStringLiteral("این سوال دیگر در پایگاه داده وجود ندارد");
    }
    void refusedWhenTheSubjectOrQuestionWentMeanwhile()
    {
        QFETCH(bool, editing);
        QFETCH(QString, otherClient);
        QFETCH(QString, message);
        questions()->last();
        bool refused = false;
        QStringList afterDelete;
        whileEditing(button(editing ? "RzToolbarButton5" : "RzToolbarButton3"), [&] {
            editor->RzDBMemo1->setPlainText(QStringLiteral("typed question"));
            editor->RzDBMemo2->setPlainText(QStringLiteral("typed answer"));
            {
                Database other;
                other.open(fx->dm().databaseFile());
                other.exec(otherClient);
            }
            afterDelete = dumpMain();
            // A redraw of the list reads the cursor afresh before the save.
            fx->dm().ShowTreePath(QStringLiteral("6"));
            questions()->recordCount();
            editor->AdvGlowButton2->click();
            refused = editor->isVisible();
            QVERIFY(!Dialogs::shownTexts().isEmpty());
            QVERIFY2(Dialogs::shownTexts().last().contains(message), qPrintable(Dialogs::shownTexts().last()));
            // Nothing lost: the text stays for copying, the record still pending.
            QCOMPARE(editor->RzDBMemo1->toPlainText(), QStringLiteral("typed question"));
            QCOMPARE(editor->RzDBMemo2->toPlainText(), QStringLiteral("typed answer"));
            QVERIFY(questions()->state() != Dataset::State::Browse);
            Dialogs::queueConfirm(true); // close without the text
            editor->AdvGlowButton1->click();
            QVERIFY(!editor->isVisible());
        });
        QVERIFY(refused);
        QCOMPARE(dumpMain(), afterDelete);
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE Q = 'typed question'"), 0);
        QCOMPARE(questions()->state(), Dataset::State::Browse);
    }

    void failedSaveKeepsTheTextAndCanBeRepeated_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new question") << false;
        QTest::newRow("edited question") << true;
    }
    void failedSaveKeepsTheTextAndCanBeRepeated()
    {
        QFETCH(bool, editing);
        questions()->first();
        const QStringList before = dumpMain();
        fx->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON Main BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                     .arg(editing ? "UPDATE" : "INSERT"));
        bool failedFirst = false;
        whileEditing(button(editing ? "RzToolbarButton5" : "RzToolbarButton3"), [&] {
            editor->RzDBMemo1->setPlainText(QStringLiteral("kept \u06A9"));
            editor->AdvGlowButton2->click();
            failedFirst = editor->isVisible();
            QCOMPARE(Dialogs::shownTexts().size(), 1);
            QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("ذخیره سوال انجام نشد")));
            QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("disk full")));
            QCOMPARE(editor->RzDBMemo1->toPlainText(), QStringLiteral("kept \u0643"));
            QCOMPARE(dumpMain(), before);
            // Once the fault is gone the same text saves.
            fx->exec(QStringLiteral("DROP TRIGGER refuse"));
            editor->AdvGlowButton2->click();
            QVERIFY(!editor->isVisible());
        });
        QVERIFY(failedFirst);
        QCOMPARE(scalar("SELECT count(*) FROM Main WHERE Q = ?", {QStringLiteral("kept \u0643")}), 1);
        QCOMPARE(dumpMain().size(), before.size() + (editing ? 0 : 1));
        QCOMPARE(questions()->state(), Dataset::State::Browse);
    }

    // Typing costs the list nothing; a save re-reads the view once and the
    // grid reads only the rows it shows, on a subject of 100,000 questions.
    void largeSubjectTypingAndSaving()
    {
        {
            Database::Transaction tx(fx->dm().database());
            Statement st = fx->dm().database().prepare(
                QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (7, ?1, ?1, 'answer')"));
            for (int i = 0; i < 100000; ++i) {
                st.bind(1, QStringLiteral("question %1").arg(i));
                st.step();
                st.reset();
            }
            tx.commit();
        }
        selectSubject(7);
        QCOMPARE(questions()->recordCount(), 100000);
        mainWin->DBGrid1->resize(400, 300);
        questions()->setRecNo(50000);
        QSignalSpy resets(questions(), &Dataset::viewReset);
        qint64 saveMs = -1;
        whileEditing(button("RzToolbarButton5"), [&] {
            editor->RzDBMemo1->selectAll();
            QTest::keyClicks(editor->RzDBMemo1, QStringLiteral("edited question"));
            QCOMPARE(resets.count(), 0);
            QElapsedTimer timer;
            timer.start();
            editor->AdvGlowButton2->click();
            saveMs = timer.elapsed();
        });
        QCOMPARE(resets.count(), 1);
        QCOMPARE(questions()->recNo(), 50000);
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 100000);
        QCOMPARE(gridText(49999), QStringLiteral("edited question"));
        QVERIFY(mainWin->DBGrid1->gridModel()->cachedRowCount() < 1000);
        qInfo("save of an edited question among 100,000: %lld ms", saveMs);

        whileEditing(button("RzToolbarButton3"), [&] {
            QTest::keyClicks(editor->RzDBMemo1, QStringLiteral("new question"));
            QElapsedTimer timer;
            timer.start();
            editor->AdvGlowButton2->click();
            saveMs = timer.elapsed();
        });
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 100001);
        QCOMPARE(questions()->recNo(), 100001);
        QCOMPARE(gridText(100000), QStringLiteral("new question"));
        QVERIFY(mainWin->DBGrid1->gridModel()->cachedRowCount() < 1000);
        qInfo("save of a new question among 100,000: %lld ms", saveMs);
    }
};

QTEST_MAIN(TestQAEdit)
#include "tst_qaedit.moc"
