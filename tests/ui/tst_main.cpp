#include "core/AnswerDocument.h"
#include "seed/Catalog.h"
#include "core/ColorText.h"
#include "render/Colors.h"
#include "LookMessages.h"
#include "UiFixture.h"
#include "ui/admin/uPassword.h"
#include "ui/main/uMain.h"
#include "ui/main/uView.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

class TestMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    std::unique_ptr<TfMain> win;

    void create(bool admin = false)
    {
        fx->dm().AdminUser = admin;
        win = std::make_unique<TfMain>(fx->dmp());
        win->FormCreate();
        win->resize(1000, 780);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    }

    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        Statement st = fx->dm().database().prepare(sql);
        st.bindAll(params);
        return st.step() ? st.int64(0) : -1;
    }

    void selectSubject(qint64 id) { QVERIFY(fx->dm().tbSubject->locate("SubID", id)); }

    QString countText() { return win->CountLabel->text(); }

    // Both question tabs lie whole inside the tab strip, no scroll arrow
    // shows and the count stands inside the page control.
    void verifyQuestionTabsShowWhole()
    {
        QTabBar *bar = win->QlistPageCtrl->tabBar();
        QTRY_VERIFY(bar->isVisible());
        QCoreApplication::processEvents(); // the strip's layout settles
        for (QWidget *page : {win->TabList, win->TabView}) {
            QVERIFY(win->QlistPageCtrl->isTabVisible(page));
            int index = -1;
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabData(i).value<QWidget *>() == page)
                    index = i;
            }
            QVERIFY(index >= 0);
            QVERIFY2(bar->rect().contains(bar->tabRect(index)),
                     qPrintable(QStringLiteral("tab %1 at %2..%3 in a strip %4 wide")
                                    .arg(index)
                                    .arg(bar->tabRect(index).left())
                                    .arg(bar->tabRect(index).right())
                                    .arg(bar->width())));
        }
        for (QToolButton *arrow : bar->findChildren<QToolButton *>())
            QVERIFY(!arrow->isVisible());
        const QRect count(win->CountLabel->mapTo(win->QlistPageCtrl, QPoint(0, 0)), win->CountLabel->size());
        QVERIFY(win->CountLabel->isVisible());
        QVERIFY(win->QlistPageCtrl->rect().contains(count));
        QVERIFY(!count.intersects(QRect(bar->mapTo(win->QlistPageCtrl, QPoint(0, 0)), bar->size())));
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>();
        Dialogs::clearShownTexts();
        forgetReportedLookPictures();
    }
    void cleanup()
    {
        win.reset();
        fx.reset();
    }

    void readerSeesNoAdministratorControls()
    {
        create(false);
        QVERIFY(!win->ToolsPanel->isVisible());
        QVERIFY(!win->TreePanel->isVisible());
        QVERIFY(!win->MainMenu1->isVisible());
        QVERIFY(!win->QlistPageCtrl->isTabVisible(win->TabNull));
    }

    void administratorSeesToolBarsAndMenu()
    {
        create(true);
        QVERIFY(win->ToolsPanel->isVisible());
        QVERIFY(win->TreePanel->isVisible());
        QVERIFY(win->MainMenu1->isVisible());
        QCOMPARE(win->N7->title(), QStringLiteral("تظیمات"));
        auto *move = win->findChild<QToolButton *>("RzToolbarButton6");
        QVERIFY(move && move->isEnabled());
        QCOMPARE(move->toolTip(), QStringLiteral("انتقال به شاخه دیگر"));
        auto *save = win->findChild<QToolButton *>("RzToolbarButton18");
        QVERIFY(save && save->isEnabled());
        QCOMPARE(save->toolTip(), QStringLiteral("ذخیره در فایل"));
    }

    // The maximised window gets the screen's available area (the screen less
    // the desktop's panel); the administrator's tool bars, the lists and the
    // exit button stay inside it.
    void administratorControlsFitTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::newRow("1366x768, no panel") << QSize(1366, 768);
        QTest::newRow("1366x768, 32 px panel") << QSize(1366, 736);
        QTest::newRow("1366x768, 48 px panel") << QSize(1366, 720);
        QTest::newRow("1280x720, 32 px panel") << QSize(1280, 688);
        QTest::newRow("1280x720, 48 px panel") << QSize(1280, 672);
        QTest::newRow("1920x1080, 48 px panel") << QSize(1920, 1032);
    }
    void administratorControlsFitTheScreen()
    {
        QFETCH(QSize, available);
        fx->dm().AdminUser = true;
        win = std::make_unique<TfMain>(fx->dmp());
        win->FormCreate();
        win->setGeometry(QRect(QPoint(0, 0), available));
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QCOMPARE(win->size(), available); // the window asks for no more
        const QRect inside = win->rect().adjusted(0, win->MainMenu1->geometry().bottom() + 1, 0, -2);
        for (const char *name : {"ToolsPanel", "TreePanel", "AdvGlowButton7", "AdvGlowButton8", "QlistPageCtrl",
                                 "SubjectPageCtrl"}) {
            auto *w = win->findChild<QWidget *>(QString::fromLatin1(name));
            const QRect r(w->mapTo(win.get(), QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), name);
        }
        // With room to spare the panel stays centred below the menu bar.
        if (available.height() >= 742 + inside.top() + 2) {
            const int below = win->height() - (win->RzPanel1->y() + win->RzPanel1->height());
            QVERIFY(qAbs(below - (win->RzPanel1->y() - inside.top())) <= 1);
        }
    }

    void passwordMenuEntryOpensTheDialog()
    {
        create(true);
        auto *dialog = new TfPassword(fx->dmp(), win.get());
        TfMain::Windows windows;
        windows.password = dialog;
        win->attachWindows(windows);
        auto *entry = win->findChild<QAction *>("N11");
        QVERIFY(entry && entry->isEnabled());
        bool shown = false;
        QTimer::singleShot(0, this, [&] {
            shown = dialog->isVisible();
            dialog->reject();
        });
        entry->trigger();
        QVERIFY(shown);
    }

    void startsOnTheFirstSubjectInIndexOrder()
    {
        create();
        const qint64 first = scalar("SELECT SubID FROM Subject ORDER BY Parent, ItemOrder, SubID LIMIT 1");
        const qint64 n = scalar("SELECT count(*) FROM Main WHERE P = ?", {first});
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), first);
        QCOMPARE(countText(), QStringLiteral("تعداد سوالات : %1").arg(n));
        QCOMPARE(fx->dm().tbMain->filter(), QStringLiteral("P = %1").arg(first));
        QCOMPARE(win->QlistPageCtrl->activePage(), n > 0 ? win->TabList : win->TabNull);
    }

    void choosingSubjectsFillsTheList()
    {
        create();
        const qint64 withQuestions = scalar("SELECT P FROM Main GROUP BY P ORDER BY count(*) DESC LIMIT 1");
        const qint64 n = scalar("SELECT count(*) FROM Main WHERE P = ?", {withQuestions});
        selectSubject(withQuestions);
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), withQuestions);
        QCOMPARE(countText(), QStringLiteral("تعداد سوالات : %1").arg(n));
        QCOMPARE(win->DBGrid1->model()->rowCount(), int(n));
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabList);
        QVERIFY(win->QlistPageCtrl->isTabVisible(win->TabList));
        QVERIFY(win->QlistPageCtrl->isTabVisible(win->TabView));

        const qint64 empty = scalar("SELECT SubID FROM Subject WHERE SubID NOT IN (SELECT P FROM Main) LIMIT 1");
        QVERIFY(empty > 0);
        selectSubject(empty);
        QCOMPARE(countText(), QStringLiteral("تعداد سوالات : 0"));
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabNull);
        QVERIFY(!win->QlistPageCtrl->isTabVisible(win->TabList));
        QVERIFY(!win->QlistPageCtrl->isTabVisible(win->TabView));
        QVERIFY(!win->QlistPageCtrl->isTabVisible(win->TabNull));
        QVERIFY(win->ImageNull->hasPicture());
        // No tab shows, so no piece of one is drawn under the picture.
        QVERIFY(!win->QlistPageCtrl->tabBar()->isVisible());
        selectSubject(withQuestions);
        QVERIFY(win->QlistPageCtrl->tabBar()->isVisible());
    }

    // Both question tabs show whole in the strip, without scroll arrows, in
    // every built-in look and in a narrow list area, also after subjects
    // without questions were opened (their empty page hides every tab).
    void bothQuestionTabsFitAfterAnEmptySubject_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<int>("listWidth"); // 0: the look's own
        for (const QString &look : seed::lookNames())
            QTest::newRow(qPrintable(look)) << look << 0;
        QTest::newRow("narrow list area") << QString() << 200;
    }
    void bothQuestionTabsFitAfterAnEmptySubject()
    {
        QFETCH(QString, look);
        QFETCH(int, listWidth);
        fx = std::make_unique<UiFixture>(true, look);
        if (listWidth > 0)
            fx->exec("UPDATE tbGraphic SET Width = ? WHERE GName = 'List'", {listWidth});
        create(true);
        if (listWidth > 0)
            QCOMPARE(win->QlistPageCtrl->width(), listWidth);
        const qint64 withQuestions = scalar("SELECT P FROM Main GROUP BY P ORDER BY count(*) DESC LIMIT 1");
        const qint64 empty = scalar("SELECT SubID FROM Subject WHERE SubID NOT IN (SELECT P FROM Main) LIMIT 1");
        QVERIFY(withQuestions > 0 && empty > 0);
        selectSubject(withQuestions);
        verifyQuestionTabsShowWhole();
        for (int round = 0; round < 2 && !QTest::currentTestFailed(); ++round) {
            selectSubject(empty);
            QCOMPARE(win->QlistPageCtrl->activePage(), win->TabNull);
            selectSubject(withQuestions);
            verifyQuestionTabsShowWhole();
            win->QlistPageCtrl->setActivePage(win->TabView);
            verifyQuestionTabsShowWhole();
        }
    }

    // The answer view's buttons stand beside the text and its scroll bar,
    // never over them, however long the answer.
    void answerViewButtonsLeaveTheTextFree_data()
    {
        QTest::addColumn<int>("answerLines");
        QTest::newRow("short answer") << 1;
        QTest::newRow("answer longer than the view") << 80;
    }
    void answerViewButtonsLeaveTheTextFree()
    {
        QFETCH(int, answerLines);
        QStringList lines;
        for (int i = 0; i < answerLines; ++i)
            lines << QStringLiteral("سطر %1 از پاسخی که باید همه‌اش دیده شود و زیر هیچ دکمه‌ای نرود").arg(i + 1);
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (920, 0, 99, 'بلند')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (920, 'پرسش', 'پرسش', ?)", {lines.join(QStringLiteral("\r\n"))});
        create();
        selectSubject(920);
        win->QlistPageCtrl->setActivePage(win->TabView);
        QTRY_VERIFY(win->RzPanel3->isVisible());
        QScrollBar *bar = win->RichView1->verticalScrollBar();
        QTRY_COMPARE(bar->isVisible(), answerLines > 1);

        auto inView = [this](QWidget *w) { return QRect(w->mapTo(win->TabView, QPoint(0, 0)), w->size()); };
        const QRect buttons = inView(win->RzPanel3);
        QVERIFY2(!buttons.intersects(inView(win->RichView1->viewport())), "the buttons lie over the text");
        if (bar->isVisible())
            QVERIFY2(!buttons.intersects(inView(bar)), "the buttons lie over the scroll bar");
        // Still at the lower left, inside the page.
        QVERIFY(win->TabView->rect().contains(buttons));
        QVERIFY(buttons.left() < win->TabView->width() / 2);
        QVERIFY(buttons.bottom() > win->TabView->height() / 2);
    }

    // The picture buttons show a picture (the look's or their own) and a hint.
    void pictureButtonsShowPictureAndHint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::newRow("subject search") << "AdvGlowButton6" << QStringLiteral("جستجو در موضوعات");
        QTest::newRow("search window") << "AdvGlowButton2" << QStringLiteral("جستجو");
        QTest::newRow("about") << "AdvGlowButton1" << QStringLiteral("درباره نرم افزار");
        QTest::newRow("font") << "AdvGlowButton3" << QStringLiteral("فونت");
        QTest::newRow("exit") << "AdvGlowButton7" << QStringLiteral("خروج");
    }
    void pictureButtonsShowPictureAndHint()
    {
        QFETCH(QString, name);
        QFETCH(QString, hint);
        create();
        auto *button = win->findChild<PictureButton *>(name);
        QVERIFY(button);
        QVERIFY2(!button->currentPicture().isNull(), "a bare placeholder letter");
        QCOMPARE(button->toolTip(), hint);
    }

    // Under the administrator's tool bars the background picture does not
    // show through (a background may draw a pattern along the window's foot).
    void toolBarsCoverTheBackground_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("question tools") << "ToolsPanel";
        QTest::newRow("tree tools") << "TreePanel";
    }
    void toolBarsCoverTheBackground()
    {
        QFETCH(QString, panel);
        create(true);
        QPixmap red(950, 742);
        red.fill(Qt::red);
        win->ImageMain->setPicture(red);
        auto *bar = win->findChild<QWidget *>(panel);
        QVERIFY(bar && bar->isVisible());
        const QImage shown = win->RzPanel1->grab(bar->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        int showing = 0;
        // Inside the panel's rounded frame.
        for (int y = 3; y < shown.height() - 3; ++y)
            for (int x = 3; x < shown.width() - 3; ++x)
                showing += shown.pixel(x, y) == QColor(Qt::red).rgb();
        QCOMPARE(showing, 0);
    }

    void answerDocument()
    {
        // A three-level subject with a question of three lines and an empty answer.
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (900, 0, 99, 'الف'), "
                 "(901, 900, 1, 'ب'), (902, 901, 1, 'ج')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (902, ?, 'خط یک', '')",
                 {QStringLiteral("خط یک\r\nخط دو\nخط سه")});
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (902, 'دوم', 'دوم', ?)", {QStringLiteral("پاسخ دوم")});
        create();
        selectSubject(902);
        QCOMPARE(countText(), QStringLiteral("تعداد سوالات : 2"));
        Q_EMIT win->DBGrid1->rowDoubleClicked();
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabView);

        const rich::Document &doc = win->answerDocument();
        QCOMPARE(doc.blocks.size(), 9); // path, rule, label, 3 lines, rule, label, empty answer line
        QCOMPARE(doc.blocks[0].runs[0].text, QStringLiteral("موضوع: "));
        QCOMPARE(doc.blocks[0].runs[0].style, int(KeywordsStyle));
        QCOMPARE(doc.blocks[0].runs[1].text, QStringLiteral("الف/ب/ج"));
        QCOMPARE(doc.blocks[1].kind, rich::Block::Rule);
        QCOMPARE(doc.blocks[2].runs[0].text, QStringLiteral("پرسش:"));
        QCOMPARE(doc.blocks[3].runs[0].text, QStringLiteral("خط یک"));
        QCOMPARE(doc.blocks[5].runs[0].text, QStringLiteral("خط سه"));
        QCOMPARE(doc.blocks[6].kind, rich::Block::Rule);
        QCOMPARE(doc.blocks[7].runs[0].text, QStringLiteral("پاسخ:"));
        QVERIFY(doc.blocks[8].runs[0].text.isEmpty());
        // What the reader sees is the same document.
        const QString shown = win->RichView1->toPlainText();
        QVERIFY(shown.contains(QStringLiteral("موضوع: الف/ب/ج")));
        QVERIFY(shown.contains(QStringLiteral("خط دو")));
        QCOMPARE(win->RichView1->document()->firstBlock().blockFormat().layoutDirection(), Qt::RightToLeft);

        // Next moves and recomposes; next on the last keeps it; previous on the first keeps it.
        win->RzToolbarButton14->click();
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("پاسخ دوم")));
        win->RzToolbarButton14->click();
        QCOMPARE(fx->dm().tbMain->recNo(), 2);
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("پاسخ دوم")));
        win->RzToolbarButton15->click();
        win->RzToolbarButton15->click();
        QCOMPARE(fx->dm().tbMain->recNo(), 1);
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("خط سه")));
        win->RzToolbarButton16->click();
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabList);
        // Moving on the list does not compose; opening the view again does.
        fx->dm().tbMain->last();
        QVERIFY(!win->RichView1->toPlainText().contains(QStringLiteral("پاسخ دوم")));
        win->QlistPageCtrl->setActivePage(win->TabView);
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("پاسخ دوم")));
    }

    // A double click opens the current question, also below the last row.
    void doubleClickInTheListShowsTheCurrentQuestion()
    {
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (910, 0, 99, 'دو پرسش')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (910, 'اول', 'اول', 'پاسخ اول'), (910, 'دوم', 'دوم', 'پاسخ دوم')");
        create();
        selectSubject(910);
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabList);
        QuestionGrid *grid = win->DBGrid1;
        QCOMPARE(grid->model()->rowCount(), 2);

        const QRect second = grid->visualRect(grid->model()->index(1, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(fx->dm().tbMain->recNo(), 2);
        const QPoint below(second.center().x(), grid->viewport()->height() - 4);
        QVERIFY(below.y() > second.bottom());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabView);
        QCOMPARE(fx->dm().tbMain->recNo(), 2);
        QVERIFY2(win->RichView1->toPlainText().contains(QStringLiteral("پاسخ دوم")), qPrintable(win->RichView1->toPlainText()));

        // On a row, that row.
        win->RzToolbarButton16->click();
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabView);
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("پاسخ اول")));
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void questionWithoutSubjectShowsNoSubjectPath()
    {
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (950, 0, 99, 'x')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (950, 'q', 'q', 'a')");
        create();
        selectSubject(950);
        fx->exec("UPDATE Main SET P = NULL WHERE Q = 'q'");
        win->QlistPageCtrl->setActivePage(win->TabView);
        QVERIFY(win->RichView1->toPlainText().startsWith(QStringLiteral("موضوع: بدون موضوع")));
    }

    void subjectSearch_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::newRow("keheh typed finds arabic kaf") << QStringLiteral("\u0643\u062A\u0627\u0628 \u062E\u0627\u0635")
                                                       << QStringLiteral("\u06A9\u062A\u0627\u0628 \u062E");
        QTest::newRow("alef maksura typed finds arabic yeh") << QStringLiteral("\u0639\u0644\u064A\u0645\u06CC")
                                                              << QStringLiteral("\u0639\u0644\u0649");
        QTest::newRow("single quote in the text") << QStringLiteral("O'Reilly \u0648") << QStringLiteral("O'Reilly");
        // Either spelling of kaf and yeh, stored or typed, matches either.
        QTest::newRow("persian kaf and yeh stored, found by the same spelling")
            << QStringLiteral("\u06A9\u06CC\u06A9\u06CC\u0632\u06CC \u067E\u0627\u06CC\u0647")
            << QStringLiteral("\u06A9\u06CC\u06A9\u06CC\u0632\u06CC");
        QTest::newRow("persian kaf and yeh stored, arabic typed")
            << QStringLiteral("\u06A9\u06CC\u06A9\u06CC\u0632\u06CC")
            << QStringLiteral("\u0643\u064A\u0643\u064A\u0632\u064A");
        QTest::newRow("arabic yeh stored, persian yeh typed")
            << QStringLiteral("\u0639\u0644\u064A") << QStringLiteral("\u0639\u0644\u06CC");
        QTest::newRow("alef maksura stored, persian yeh typed")
            << QStringLiteral("\u0645\u0648\u0633\u0649") << QStringLiteral("\u0645\u0648\u0633\u06CC");
        QTest::newRow("mixed spellings in one title")
            << QStringLiteral("\u06A9\u062A\u0627\u0628 \u0643\u0648\u0686\u06A9")
            << QStringLiteral("\u0643\u062A\u0627\u0628 \u06A9\u0648\u0686\u0643");
    }
    void subjectSearch()
    {
        QFETCH(QString, title);
        QFETCH(QString, typed);
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (970, 0, 99, 'root'), (971, 970, 1, ?)",
                 {title});
        create();
        win->SearchEdit->setText(typed);
        QTest::keyClick(win->SearchEdit, Qt::Key_Return);
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), 971);
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QVERIFY(win->dxDBTreeView1->isExpanded(win->dxDBTreeView1->currentIndex().parent()));
        // No further match: the message, and the selection stays.
        win->RzToolbarButton1->click();
        QCOMPARE(Dialogs::shownTexts(), QStringList{QStringLiteral("عبارت مورد نظر يافت نشد!")});
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), 971);
    }

    // The sample's "فیزیک", stored as typed on a Persian keyboard, is found
    // by its own name.
    void sampleSubjectFoundByItsOwnName()
    {
        const QString physics = QStringLiteral("\u0641\u06CC\u0632\u06CC\u06A9");
        const qint64 id = scalar("SELECT SubID FROM Subject WHERE Title = ?", {physics});
        QVERIFY(id > 0);
        create();
        selectSubject(scalar("SELECT SubID FROM Subject WHERE SubID <> ? LIMIT 1", {id}));
        win->SearchEdit->setText(physics);
        win->AdvGlowButton6->click();
        QCOMPARE(Dialogs::shownTexts(), QStringList());
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), id);
    }

    void subjectSearchWalksMatchesInIndexOrder()
    {
        create();
        // Before any search, next walks the root subjects.
        const qint64 secondRoot = scalar("SELECT SubID FROM Subject WHERE Parent = 0 ORDER BY ItemOrder, SubID LIMIT 1 OFFSET 1");
        win->RzToolbarButton1->click();
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), secondRoot);

        // An empty search matches every titled subject and selects the first in index order.
        win->SearchEdit->clear();
        win->AdvGlowButton6->click();
        const qint64 first = scalar("SELECT SubID FROM Subject ORDER BY Parent, ItemOrder, SubID LIMIT 1");
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), first);
        win->RzToolbarButton2->click(); // nothing before the first match
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), first);

        // A search with no match keeps the tree.
        win->SearchEdit->setText("zzz-no-such-title");
        win->AdvGlowButton6->click();
        QCOMPARE(Dialogs::shownTexts().size(), 2);
        QCOMPARE(win->dxDBTreeView1->currentSubjectId(), first);
    }

    void lookIsApplied()
    {
        create();
        QVERIFY(win->ImageMain->hasPicture());
        QCOMPARE(win->ImageMain->picture().size(), QSize(950, 742));
        QVERIFY(fx->dm().findGraphic("Search"));
        const QRect place(fx->dm().tbGraphic->asInteger("Left"), fx->dm().tbGraphic->asInteger("Top"),
                          fx->dm().tbGraphic->asInteger("Width"), fx->dm().tbGraphic->asInteger("Height"));
        QCOMPARE(win->AdvGlowButton2->geometry(), place);
        QVERIFY(!win->AdvGlowButton2->picture().isNull());
        QCOMPARE(win->AdvGlowButton2->hoverPicture().toImage(), win->AdvGlowButton2->picture().toImage());
        QVERIFY(fx->dm().findGraphic("List"));
        QCOMPARE(win->DBGridColor.rgb(),
                 colorFromValue(*colorFromText(fx->dm().tbGraphic->asString("Color1"))).rgb());
        QVERIFY(win->SubjectPageCtrl->isTabVisible(win->TabSubject));
        QCOMPARE(win->SubjectPageCtrl->activePage(), win->TabSubject);
        QVERIFY(fx->dm().findGraphic("Tree"));
        QCOMPARE(win->dxDBTreeView1->palette().color(QPalette::Base).rgb(),
                 colorFromValue(*colorFromText(fx->dm().tbGraphic->asString("Color1"))).rgb());
    }

    void lookFailuresKeepTheBuiltInLook()
    {
        fx->exec("UPDATE tbGraphic SET Visible = 0 WHERE GName = 'Exit'");
        fx->exec("UPDATE tbPic SET Pic = NULL WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Font')");
        fx->exec("UPDATE tbPic SET Pic = x'00112233' WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'MainBack')");
        fx->exec("UPDATE tbGraphic SET Color1 = 'not a colour', Height = NULL WHERE GName = 'List'");
        fx->exec("DELETE FROM tbGraphic WHERE GName = 'Tree'");
        create();
        QVERIFY(!win->AdvGlowButton7->isVisible());
        QVERIFY(win->AdvGlowButton3->picture().isNull());
        QVERIFY(!win->ImageMain->hasPicture()); // bytes that do not decode bring back the built-in (empty) picture
        QVERIFY(!win->DBGridColor.isValid());   // built-in: no tint
        QCOMPARE(win->QlistPageCtrl->geometry(), QRect(143, 313, 445, 390)); // a missing size keeps the place
        QCOMPARE(win->SubjectPageCtrl->geometry(), QRect(602, 300, 213, 376));
        // The window still finished its set-up.
        QVERIFY(fx->dm().tbMain->isOpen() && fx->dm().SubHTable->isOpen());
        QVERIFY(win->dxDBTreeView1->currentSubjectId() > 0);
    }

    // The window's colour stays the design colour 14605531 (RGB #DBDCDE)
    // when "MainBack" gives none.
    void designColourWithoutMainBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("entry missing") << "UPDATE tbGraphic SET GName = 'Gone' WHERE GName = 'MainBack'";
        QTest::newRow("colour text that does not read") << "UPDATE tbGraphic SET Color1 = 'clPink' WHERE GName = 'MainBack'";
        QTest::newRow("colour field empty") << "UPDATE tbGraphic SET Color1 = NULL WHERE GName = 'MainBack'";
    }
    void designColourWithoutMainBack()
    {
        QFETCH(QString, change);
        const QColor design(0xDB, 0xDC, 0xDE);
        QCOMPARE(TfMain(fx->dmp()).palette().color(QPalette::Window), design);
        fx->exec(change);
        create();
        QCOMPARE(win->palette().color(QPalette::Window), design);
        QCOMPARE(win->grab(QRect(2, 2, 4, 4)).toImage().pixelColor(1, 1), design);
    }

    // The main window's picture routines, re-applied as the design dialog
    // does after a save: NULL or zero length clears, other bytes that do not
    // decode bring back the built-in picture and are reported once.
    void storedPictures_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("pic"); // SQL value put into Pic
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("background NULL: cleared") << "MainBack" << "NULL" << false;
        QTest::newRow("background zero length: cleared") << "MainBack" << "X''" << false;
        QTest::newRow("background undecodable: built-in") << "MainBack" << "X'00112233'" << true;
        QTest::newRow("empty-page picture zero length: cleared") << "NullPage" << "zeroblob(0)" << false;
        QTest::newRow("empty-page picture holding a PNG: built-in")
            << "NullPage" << "(SELECT Pic FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Font'))"
            << true;
        QTest::newRow("icon NULL: normal picture cleared") << "Search" << "NULL" << false;
        QTest::newRow("icon zero length: normal picture cleared") << "Search" << "X''" << false;
        QTest::newRow("icon undecodable: built-in") << "Search" << "X'89504E470D0A1A0A0000'" << true;
    }
    void storedPictures()
    {
        QFETCH(QString, entry);
        QFETCH(QString, pic);
        QFETCH(bool, builtIn);
        create();
        PictureBox *box = entry == QLatin1String("MainBack") ? win->ImageMain
                        : entry == QLatin1String("NullPage") ? win->ImageNull : nullptr;
        PictureButton *button = box ? nullptr : win->AdvGlowButton2;
        const QImage earlierHover = button ? button->hoverPicture().toImage() : QImage();
        QVERIFY(box ? box->hasPicture() : !button->picture().isNull()); // the stored look was applied
        fx->exec(QStringLiteral("UPDATE tbPic SET Pic = %1 WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = ?)")
                     .arg(pic),
                 {entry});
        LookMessages messages;
        for (int round = 0; round < 2; ++round) {
            if (box)
                win->LoadJpegPic(box, entry);
            else
                win->SetIcon(button, entry);
        }
        if (box) {
            QCOMPARE(box->hasPicture(), false); // the built-in picture of both is none
        } else {
            QVERIFY(button->isVisible());
            QVERIFY(button->picture().isNull());
            if (builtIn)
                QVERIFY(button->hoverPicture().isNull()); // built-in: the placeholder, hovered or not
            else
                QCOMPARE(button->hoverPicture().toImage(), earlierHover);
        }
        QCOMPARE(messages.lines.size(), builtIn ? 1 : 0);
        if (builtIn)
            QVERIFY(messages.lines.at(0).contains(QLatin1Char('"') + entry + QLatin1Char('"')));
    }

    void undecodablePicturesAtStartUpAreReportedOnce()
    {
        fx->exec("UPDATE tbPic SET Pic = x'0102' WHERE PicID IN (SELECT GraphID FROM tbGraphic "
                 "WHERE GName IN ('MainBack', 'Exit'))");
        LookMessages messages;
        create();
        QVERIFY(!win->ImageMain->hasPicture());
        QVERIFY(win->AdvGlowButton7->isVisible());
        QVERIFY(win->AdvGlowButton7->picture().isNull());
        QVERIFY(!win->AdvGlowButton8->picture().isNull()); // the others still get theirs
        QCOMPARE(messages.lines.size(), 2);
        QVERIFY(messages.lines.filter(QStringLiteral("\"MainBack\"")).size() == 1);
        QVERIFY(messages.lines.filter(QStringLiteral("\"Exit\"")).size() == 1);
    }

    void iconEntryReapplied()
    {
        create();
        const QImage shown = win->AdvGlowButton2->picture().toImage();
        fx->exec("UPDATE tbGraphic SET Visible = 0 WHERE GName = 'Search'");
        win->SetIcon(win->AdvGlowButton2, "Search");
        QVERIFY(!win->AdvGlowButton2->isVisible());
        fx->exec("UPDATE tbGraphic SET Visible = 1, \"Left\" = 10, \"Top\" = 20, Width = 30, Height = 40, "
                 "Hint = 'h' WHERE GName = 'Search'");
        win->SetIcon(win->AdvGlowButton2, "Search");
        QVERIFY(win->AdvGlowButton2->isVisible());
        QCOMPARE(win->AdvGlowButton2->geometry(), QRect(10, 20, 30, 40));
        QCOMPARE(win->AdvGlowButton2->toolTip(), QStringLiteral("h"));
        QCOMPARE(win->AdvGlowButton2->picture().toImage(), shown);
        // An empty picture clears the normal picture only; the hover picture stays.
        fx->exec("UPDATE tbPic SET Pic = NULL WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Search')");
        win->SetIcon(win->AdvGlowButton2, "Search");
        QVERIFY(win->AdvGlowButton2->picture().isNull());
        QCOMPARE(win->AdvGlowButton2->hoverPicture().toImage(), shown);
        // A missing entry leaves the button as it is.
        win->SetIcon(win->AdvGlowButton2, "NoSuchEntry");
        QCOMPARE(win->AdvGlowButton2->geometry(), QRect(10, 20, 30, 40));
    }

    void treeEntryControlsTheSubjectPages_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("visible2");
        QTest::newRow("both shown, tree active") << 1 << 1;
        QTest::newRow("keywords only, active") << 0 << 1;
        QTest::newRow("none shown") << 0 << 0;
    }
    void treeEntryControlsTheSubjectPages()
    {
        QFETCH(int, visible);
        QFETCH(int, visible2);
        fx->exec("UPDATE tbGraphic SET Visible = ?, Visible2 = ? WHERE GName = 'Tree'", {visible, visible2});
        create();
        QCOMPARE(win->SubjectPageCtrl->isTabVisible(win->TabSubject), visible == 1);
        QCOMPARE(win->SubjectPageCtrl->isTabVisible(win->TabKeyword), visible2 == 1);
        if (visible)
            QCOMPARE(win->SubjectPageCtrl->activePage(), win->TabSubject);
        else if (visible2)
            QCOMPARE(win->SubjectPageCtrl->activePage(), win->TabKeyword);
    }

    void fontSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("normalFont");
        QTest::addColumn<int>("normalSize");
        QTest::addColumn<int>("listSize");
        QTest::newRow("file as written") << QByteArray("[NormalText]\nFont=Nazli\nColor=clRed\nSize=20\n[List]\nFont=Tahoma\nColor=$00CC6633\nSize=11\n")
                                         << "Nazli" << 20 << 11;
        QTest::newRow("missing file falls back") << QByteArray() << "B Koodak" << 13 << 8;
        QTest::newRow("malformed values fall back") << QByteArray("[NormalText]\nFont=\nColor=reddish\nSize=big\n[List]\nSize=-3\n")
                                                    << "B Koodak" << 13 << 8;
    }
    void fontSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, normalFont);
        QFETCH(int, normalSize);
        QFETCH(int, listSize);
        QFile::remove(fx->folder() + "Files/Font.ini");
        if (!ini.isEmpty()) {
            QFile f(fx->folder() + "Files/Font.ini");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        create();
        QCOMPARE(win->styleSheet()[NormalTextStyle].format.family, normalFont);
        QCOMPARE(int(win->styleSheet()[NormalTextStyle].format.pointSize), normalSize);
        QCOMPARE(win->DBGrid1->font().pointSize(), listSize);
        QVERIFY(win->styleSheet()[HeadingStyle].format.bold);
        QVERIFY(Dialogs::shownTexts().isEmpty()); // no error box
        QVERIFY(fx->dm().tbSubject->isOpen());
    }

    void informationPages()
    {
        create();
        auto *view = new TfView(win.get());
        win->attachWindows({nullptr, view, nullptr});
        view->loadPage(fx->folder() + "Files/Pasokh.rtf", QStringLiteral("عرصه های پاسخگویی"));
        QCOMPARE(view->windowTitle(), QStringLiteral("عرصه های پاسخگویی"));
        QVERIFY(view->RichView1->toPlainText().contains(QStringLiteral("پاسخگویی")));
        // The menu opens the viewer modally with the page's caption.
        QTimer::singleShot(0, view, [view] { view->reject(); });
        win->N2->trigger();
        QCOMPARE(view->windowTitle(), QStringLiteral("سایتهای مرکز"));
        QVERIFY(view->RichView1->toPlainText().contains("example"));
    }
};

QTEST_MAIN(TestMain)
#include "tst_main.moc"
