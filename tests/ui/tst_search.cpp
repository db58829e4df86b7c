// The search window driven as the reader drives it, over a small knowledge
// base whose hits are known exactly.
#include "core/AnswerDocument.h"
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "core/search/SearchLimits.h"
#include "ui/main/uMain.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QtTest>
#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kCount = QStringLiteral("تعداد موارد يافت شده   ");

// دین(1) > فقه(2) > عبادات(4); دین > اخلاق(3); علوم(5).
void fill(UiFixture &fx)
{
    const QString subject = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, ?, ?, ?)");
    fx.exec(subject, {1, 0, 1, QStringLiteral("دین")});
    fx.exec(subject, {2, 1, 1, QStringLiteral("فقه")});
    fx.exec(subject, {3, 1, 2, QStringLiteral("اخلاق")});
    fx.exec(subject, {4, 2, 1, QStringLiteral("عبادات")});
    fx.exec(subject, {5, 0, 2, QStringLiteral("علوم")});
    const QString question = QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (?, ?, ?, ?)");
    auto q = [&](const QVariant &p, const QString &text, const QString &answer) {
        fx.exec(question, {p, text, text, answer});
    };
    q(4, QStringLiteral("نماز مسافر"), QStringLiteral("شکسته خوانده می شود"));
    q(5, QStringLiteral("\u0643\u062A\u0627\u0628 \u0646\u062C\u0648\u0645"), QStringLiteral("ستارگان")); // Arabic kaf
    q(3, QStringLiteral("راستگویی"), QStringLiteral("نماز و راستی"));
    q(5, QStringLiteral("نماز در قطب"), QStringLiteral("به وقت"));
    q(2, QStringLiteral("روزه مسافر"), QStringLiteral("قضا دارد"));
    q(4, QStringLiteral("نماز جماعت"), QStringLiteral("ثواب بسیار"));
    q(QVariant(), QStringLiteral("بی موضوع نماز"), QString());
}

// Types text as key presses carrying the characters (Persian included).
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TMoveForm *picker = nullptr;
    TfSearch *win = nullptr;

    void search(const QString &text, int place)
    {
        win->SearchEdit->setText(text);
        win->ComboBox1->setCurrentIndex(place);
        QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
    }

    QStringList gridTexts() const
    {
        QStringList out;
        const QAbstractItemModel *m = win->DBGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }

    QString docText() const { return win->RichViewEdit1->toPlainText(); }

    void doubleClickRow(int row)
    {
        const QRect r = win->DBGrid1->visualRect(win->DBGrid1->model()->index(row, 0));
        QTest::mouseClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Clicks the branch option; while the picker is open, `inPicker` runs.
    // Returns whether the picker opened.
    bool clickBranchOption(const std::function<void()> &inPicker)
    {
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            if (!picker->isVisible())
                return;
            opened = true;
            inPicker();
            if (picker->isVisible())
                picker->reject();
        });
        QTest::mouseClick(win->RzRadioButton2, Qt::LeftButton);
        QCoreApplication::processEvents();
        return opened;
    }

    void chooseBranch(qint64 subId)
    {
        const bool opened = clickBranchOption([this, subId] {
            QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), subId));
            QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), subId);
            QTest::mouseClick(picker->RzBitBtn2, Qt::LeftButton);
        });
        QVERIFY(opened);
        QVERIFY(picker->ActType == TMoveForm::PickAction::Search);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fill(*fx);
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        picker = new TMoveForm(fx->dmp(), mainWin);
        win = new TfSearch(fx->dmp(), picker, &mainWin->RVStyle1, mainWin);
        win->FormCreate();
        picker->FormCreate();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete picker;
        delete win;
        win = nullptr;
        delete mainWin;
        fx.reset();
    }

    void windowAsDesigned()
    {
        QCOMPARE(win->windowTitle(), QStringLiteral("جستجو"));
        QCOMPARE(win->size(), QSize(642, 457));
        QCOMPARE(win->layoutDirection(), Qt::RightToLeft);
        QVERIFY(win->isSizeGripEnabled());
        for (const char *name : {"RzPanel1", "Label2", "SearchEdit", "RzBitBtn4", "RzBitBtn6", "RzBitBtn7", "RzGroupBox2",
                                 "ComboBox1", "RzGroupBox1", "RzRadioButton1", "RzRadioButton2", "RzBitBtn5", "Image1",
                                 "CountLabel", "RzPageControl1", "SearchListTab", "SearchViewTab", "DBGrid1",
                                 "RichViewEdit1", "RzPanel2", "RzToolbarButton1", "RzToolbarButton2",
                                 "RzToolbarButton3", "RzToolbarButton4"})
            QVERIFY2(win->findChild<QWidget *>(QString::fromLatin1(name)), name);
        QCOMPARE(win->Label2->text(), QStringLiteral("جستجو به دنبال"));
        QCOMPARE(win->RzBitBtn4->text(), QStringLiteral("و"));
        QCOMPARE(win->RzBitBtn6->text(), QStringLiteral("يا"));
        QCOMPARE(win->RzBitBtn7->text(), QStringLiteral("بجز"));
        QCOMPARE(win->RzBitBtn5->text(), QStringLiteral("جستجو"));
        QCOMPARE(win->RzGroupBox2->title(), QStringLiteral("محل جستجو"));
        QCOMPARE(win->RzGroupBox1->title(), QStringLiteral("دامنه جستجو"));
        QStringList places;
        for (int i = 0; i < win->ComboBox1->count(); ++i)
            places << win->ComboBox1->itemText(i);
        QCOMPARE(places, (QStringList{QStringLiteral("پرسش"), QStringLiteral("پاسخ"), QStringLiteral("پرسش و پاسخ")}));
        QVERIFY(!win->ComboBox1->isEditable());
        QVERIFY(win->RzRadioButton1->isChecked());
        QCOMPARE(win->RzRadioButton1->text(), QStringLiteral("همه موضوعات"));
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        QCOMPARE(win->RzRadioButton2->toolTip(), QStringLiteral("Double Click"));
        QVERIFY(win->SearchEdit->toolTip().startsWith(QStringLiteral("از عملگرهاي + ، ـ و *")));
        QCOMPARE(win->ComboBox1->toolTip(), QStringLiteral("فيلد موردنظر براي جستجو را انتخاب نماييد"));
        QCOMPARE(win->RzGroupBox1->toolTip(), QStringLiteral("دامنه جستجو در موضوعات را انتخاب نماييد"));
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
        QCOMPARE(win->RzPageControl1->tabBar()->tabText(0), QStringLiteral("ليست نتايج"));
        QCOMPARE(win->RzPageControl1->tabBar()->tabText(1), QStringLiteral("نمايش كامل"));
        QCOMPARE(win->RzToolbarButton4->toolTip(), QStringLiteral("اولين پرسش"));
        QCOMPARE(win->RzToolbarButton3->toolTip(), QStringLiteral("پرسش قبلي"));
        QCOMPARE(win->RzToolbarButton2->toolTip(), QStringLiteral("پرسش بعدي"));
        QCOMPARE(win->RzToolbarButton1->toolTip(), QStringLiteral("آخرين پرسش"));
        QVERIFY(win->RichViewEdit1->isReadOnly());
        QCOMPARE(win->RichViewEdit1->layoutDirection(), Qt::RightToLeft);
        // The list keeps the window's own font, whatever the reading fonts say.
        QCOMPARE(win->DBGrid1->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(win->DBGrid1->font().pointSize(), 8);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchListTab);
    }

    void tabReachesEveryControl()
    {
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        win->SearchEdit->setFocus();
        QStringList order{win->focusWidget()->objectName()};
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        const QStringList expected{"SearchEdit", "RzBitBtn4", "RzBitBtn6", "RzBitBtn7", "ComboBox1", "RzRadioButton1",
                                   "RzBitBtn5", "DBGrid1"};
        QStringList reached;
        for (const QString &name : std::as_const(order)) {
            if (expected.contains(name) && !reached.contains(name))
                reached << name;
        }
        QCOMPARE(reached, expected);
    }

    void operatorButtons_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty box ignores every operator") << "" << "467" << "";
        QTest::newRow("and appends plus") << "a" << "4" << "a+";
        QTest::newRow("or appends times") << "a" << "6" << QStringLiteral("a\u00D7");
        QTest::newRow("and-not appends minus") << "a" << "7" << "a-";
        QTest::newRow("pressed twice appends two") << QStringLiteral("نماز") << "44" << QStringLiteral("نماز++");
    }
    void operatorButtons()
    {
        QFETCH(QString, start);
        QFETCH(QString, buttons);
        QFETCH(QString, result);
        win->SearchEdit->setText(start);
        for (const QChar b : buttons)
            QTest::mouseClick(win->findChild<QPushButton *>(QStringLiteral("RzBitBtn") + b), Qt::LeftButton);
        QCOMPARE(win->SearchEdit->text(), result);
        QVERIFY(Dialogs::shownTexts().isEmpty()); // no search ran
    }

    void searchReportsCountAndListsHits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("hits");
        const QString prayer = QStringLiteral("نماز");
        QTest::newRow("question, by the button") << prayer << 0 << "button"
            << QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("نماز در قطب"), QStringLiteral("نماز جماعت"),
                           QStringLiteral("بی موضوع نماز")};
        QTest::newRow("answer, by Enter in the search box") << prayer << 1 << "box" << QStringList{QStringLiteral("راستگویی")};
        QTest::newRow("both, by Enter in the place box") << prayer << 2 << "place"
            << QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("راستگویی"), QStringLiteral("نماز در قطب"),
                           QStringLiteral("نماز جماعت"), QStringLiteral("بی موضوع نماز")};
        QTest::newRow("keheh typed finds arabic kaf") << QStringLiteral("\u06A9\u062A\u0627\u0628") << 0 << "box"
            << QStringList{QStringLiteral("\u0643\u062A\u0627\u0628 \u0646\u062C\u0648\u0645")};
        QTest::newRow("and-not") << QStringLiteral("مسافر-نماز") << 0 << "button" << QStringList{QStringLiteral("روزه مسافر")};
        QTest::newRow("no match") << QStringLiteral("زکات") << 2 << "button" << QStringList{};
    }
    void searchReportsCountAndListsHits()
    {
        QFETCH(QString, typed);
        QFETCH(int, place);
        QFETCH(QString, trigger);
        QFETCH(QStringList, hits);
        win->RzPageControl1->setActivePage(win->SearchViewTab);
        win->ComboBox1->setCurrentIndex(place);
        win->SearchEdit->clear();
        typeText(win->SearchEdit, typed);
        QCOMPARE(win->SearchEdit->text(), typed);
        if (trigger == QLatin1String("button"))
            QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
        else
            QTest::keyClick(trigger == QLatin1String("box") ? static_cast<QWidget *>(win->SearchEdit) : win->ComboBox1,
                            Qt::Key_Return);
        const QString count = kCount + QString::number(hits.size());
        QCOMPARE(Dialogs::shownTexts(), QStringList{count});
        QCOMPARE(win->CountLabel->text(), count);
        QCOMPARE(gridTexts(), hits);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchListTab);
        QVERIFY(win->isVisible()); // Enter did not close the window
    }

    void emptySearchDoesNothing()
    {
        QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
        QTest::keyClick(win->SearchEdit, Qt::Key_Return);
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QVERIFY(!fx->dm().tbQASearch->isOpen());
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
        QVERIFY(win->isVisible());
    }

    void fullViewBeforeAnySearch()
    {
        win->RzPageControl1->setActivePage(win->SearchViewTab);
        QVERIFY(docText().startsWith(QStringLiteral("موضوع: بدون موضوع")));
        QVERIFY(docText().contains(QStringLiteral("پرسش:")));
        win->RzToolbarButton2->click(); // nothing to move through, nothing fails
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void doubleClickShowsThatHit_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::newRow("three levels deep") << 0 << QStringLiteral("دین/فقه/عبادات") << QStringLiteral("نماز مسافر")
                                           << QStringLiteral("شکسته خوانده می شود");
        QTest::newRow("root subject") << 1 << QStringLiteral("علوم") << QStringLiteral("نماز در قطب") << QStringLiteral("به وقت");
        QTest::newRow("no subject") << 3 << QStringLiteral("بدون موضوع") << QStringLiteral("بی موضوع نماز") << QString();
    }
    void doubleClickShowsThatHit()
    {
        QFETCH(int, row);
        QFETCH(QString, path);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        // The full view uses the main window's text styles.
        mainWin->RVStyle1[NormalTextStyle].format.pointSize = 21;
        search(QStringLiteral("نماز"), 0);
        doubleClickRow(row);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchViewTab);
        QCOMPARE(fx->dm().tbQASearch->recNo(), row + 1);
        const QString text = docText();
        QVERIFY2(text.startsWith(QStringLiteral("موضوع: ") + path + QLatin1Char('\n')), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("پرسش:\n") + question + QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("پاسخ:\n") + answer));
        QTextDocument *doc = win->RichViewEdit1->document();
        const QTextBlock questionBlock = doc->find(question).block();
        QVERIFY(questionBlock.isValid());
        QCOMPARE(questionBlock.begin().fragment().charFormat().font().pointSize(), 21);
        QCOMPARE(questionBlock.textDirection(), Qt::RightToLeft);
    }

    // The navigation bar lies below the full view, never over it: scrolled to
    // the end, the answer's last line shows whole.
    void fullViewShowsTheLastLine_data()
    {
        QTest::addColumn<int>("answerLines");
        QTest::newRow("short answer") << 2;
        QTest::newRow("answer longer than the view") << 60;
    }
    void fullViewShowsTheLastLine()
    {
        QFETCH(int, answerLines);
        QStringList lines;
        for (int i = 0; i < answerLines; ++i)
            lines << QStringLiteral("سطر %1 پاسخ بلند").arg(i + 1);
        lines << QStringLiteral("سطر پایانی");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (5, 'پرسش بلند', 'پرسش بلند', ?)", {lines.join(QStringLiteral("\r\n"))});
        search(QStringLiteral("پرسش بلند"), 0);
        doubleClickRow(0);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchViewTab);
        QTRY_VERIFY(win->RzPanel2->isVisible());

        QWidget *viewport = win->RichViewEdit1->viewport();
        const QRect text(viewport->mapTo(win->SearchViewTab, QPoint(0, 0)), viewport->size());
        const QRect bar(win->RzPanel2->mapTo(win->SearchViewTab, QPoint(0, 0)), win->RzPanel2->size());
        QVERIFY2(!text.intersects(bar), "the navigation bar lies over the text");

        QScrollBar *scroll = win->RichViewEdit1->verticalScrollBar();
        QTRY_COMPARE(scroll->maximum() > 0, answerLines > 2);
        scroll->setValue(scroll->maximum());
        const QTextBlock last = win->RichViewEdit1->document()->lastBlock();
        QVERIFY(last.text().endsWith(QStringLiteral("سطر پایانی")));
        const QTextLayout *layout = last.layout();
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        const qreal bottom = layout->position().y() + line.y() + line.height() - scroll->value();
        QVERIFY2(bottom <= viewport->height(), qPrintable(QStringLiteral("%1 > %2").arg(bottom).arg(viewport->height())));
    }

    // A double click below the last hit opens the current hit; with no hits
    // it does nothing.
    void doubleClickBelowTheLastHit()
    {
        const QPoint below(40, win->DBGrid1->viewport()->height() - 4);
        // Before any search and with no hits the list stays.
        QTest::mouseDClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchListTab);
        search(QStringLiteral("زکات"), 2);
        QCOMPARE(gridTexts().size(), 0);
        QTest::mouseDClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchListTab);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kCount + QStringLiteral("0")});

        search(QStringLiteral("نماز"), 0);
        const QRect second = win->DBGrid1->visualRect(win->DBGrid1->model()->index(1, 0));
        QTest::mouseClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, second.center());
        QVERIFY(below.y() > win->DBGrid1->visualRect(win->DBGrid1->model()->index(3, 0)).bottom());
        QTest::mouseClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchViewTab);
        QCOMPARE(fx->dm().tbQASearch->recNo(), 2);
        QVERIFY2(docText().contains(QStringLiteral("پرسش:\nنماز در قطب\n")), qPrintable(docText()));
    }

    void navigationKeepsTheHitAtBothEnds()
    {
        search(QStringLiteral("نماز"), 0); // four hits
        doubleClickRow(0);
        auto shows = [this](int recNo, const QString &question) {
            QCOMPARE(fx->dm().tbQASearch->recNo(), recNo);
            QVERIFY2(docText().contains(QStringLiteral("پرسش:\n") + question + QLatin1Char('\n')), qPrintable(docText()));
        };
        win->RzToolbarButton3->click(); // previous on the first hit
        shows(1, QStringLiteral("نماز مسافر"));
        win->RzToolbarButton2->click();
        shows(2, QStringLiteral("نماز در قطب"));
        win->RzToolbarButton1->click();
        shows(4, QStringLiteral("بی موضوع نماز"));
        QVERIFY(docText().startsWith(QStringLiteral("موضوع: بدون موضوع")));
        win->RzToolbarButton2->click(); // next on the last hit
        shows(4, QStringLiteral("بی موضوع نماز"));
        win->RzToolbarButton4->click();
        shows(1, QStringLiteral("نماز مسافر"));
        win->RzToolbarButton2->click();
        win->RzToolbarButton2->click();
        shows(3, QStringLiteral("نماز جماعت"));

        // Back on the list, the row of the last shown hit is the current row.
        QTabBar *tabs = win->RzPageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchListTab);
        QCOMPARE(win->DBGrid1->currentIndex().row(), 2);
        QVERIFY(win->DBGrid1->selectionModel()->isRowSelected(2, {}));
    }

    void reopeningKeepsState()
    {
        search(QStringLiteral("نماز"), 2);
        doubleClickRow(2);
        win->RzToolbarButton2->click();
        QCOMPARE(fx->dm().tbQASearch->recNo(), 4);
        win->hide();

        QWidget *page = nullptr;
        QString text, count;
        int place = -1, rows = -1, current = -1;
        QTimer::singleShot(0, this, [&] {
            page = win->RzPageControl1->activePage();
            text = win->SearchEdit->text();
            count = win->CountLabel->text();
            place = win->ComboBox1->currentIndex();
            rows = win->DBGrid1->model()->rowCount();
            current = win->DBGrid1->currentIndex().row();
            win->reject();
        });
        win->openFromMain();
        QCOMPARE(page, win->SearchListTab);
        QCOMPARE(text, QStringLiteral("نماز"));
        QCOMPARE(count, kCount + QStringLiteral("5"));
        QCOMPARE(place, 2);
        QCOMPARE(rows, 5);
        QCOMPARE(current, 3);
        QCOMPARE(fx->dm().tbQASearch->recNo(), 4);
    }

    void oddRowsAreTinted()
    {
        search(QStringLiteral("نماز"), 2); // five hits
        const QRect second = win->DBGrid1->visualRect(win->DBGrid1->model()->index(1, 0));
        QTest::mouseClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(fx->dm().tbQASearch->recNo(), 2);
        const QImage image = win->DBGrid1->viewport()->grab().toImage();
        auto pixel = [&](int row) {
            const QRect r = win->DBGrid1->visualRect(win->DBGrid1->model()->index(row, 0));
            return image.pixelColor(r.left() + 4, r.center().y());
        };
        const QColor odd(0xEE, 0xEB, 0xDD), selected(0xD5, 0xCD, 0xAA);
        QCOMPARE(pixel(0), odd);
        QCOMPARE(pixel(1), selected);
        QCOMPARE(pixel(2), odd);
        QCOMPARE(pixel(4), odd);
        QVERIFY(pixel(3) != odd && pixel(3) != selected);
    }

    void branchScopeKeepsMatchesInsideTheBranch()
    {
        chooseBranch(1);
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("دین"));
        QVERIFY(win->RzRadioButton2->isChecked());
        search(QStringLiteral("نماز"), 2);
        QCOMPARE(win->Par, QStringLiteral("1,2,4,3"));
        // "نماز در قطب" matches too, but it is filed under علوم.
        QCOMPARE(gridTexts(), (QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("راستگویی"), QStringLiteral("نماز جماعت")}));
        QCOMPARE(Dialogs::shownTexts().last(), kCount + QStringLiteral("3"));
    }

    void branchStaysTheConfirmedOneAfterShowingHits()
    {
        chooseBranch(2);
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(win->Par, QStringLiteral("2,4"));
        QCOMPARE(gridTexts(), (QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("نماز جماعت")}));
        // Showing a hit walks its subject path and moves the picker's cursor to the root.
        doubleClickRow(0);
        QCOMPARE(fx->dm().SubHTable->asInteger(QStringLiteral("SubID")), 1);
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(win->Par, QStringLiteral("2,4"));
        QCOMPARE(picker->dxDBTreeView2->currentSubjectId(), 2);
    }

    void allSubjectsResetsTheBranchCaption()
    {
        chooseBranch(3);
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("اخلاق"));
        // Clicking the option that is already checked does not open the picker again.
        QVERIFY(!clickBranchOption([this] {}));
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("اخلاق"));

        QTest::mouseClick(win->RzRadioButton1, Qt::LeftButton);
        QVERIFY(win->RzRadioButton1->isChecked());
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        search(QStringLiteral("نماز"), 0);
        QVERIFY(!fx->dm().tbQASearch->filter().contains(QStringLiteral("P in")));
        QCOMPARE(gridTexts().size(), 4);
    }

    // Cancelling the picker the first time it opens leaves no branch behind:
    // the scope is all subjects again, whichever subject the tree stands on.
    void cancelledPickerGoesBackToAllSubjects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
    }
    void cancelledPickerGoesBackToAllSubjects()
    {
        QFETCH(QString, how);
        const bool opened = clickBranchOption([this, how] {
            QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), 3));
            if (how == QLatin1String("button"))
                QTest::mouseClick(picker->RzBitBtn1, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(picker, Qt::Key_Escape);
            else
                picker->close();
        });
        QVERIFY(opened);
        QVERIFY(!picker->isVisible());
        QVERIFY(win->RzRadioButton1->isChecked());
        QVERIFY(!win->RzRadioButton2->isChecked());
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        search(QStringLiteral("نماز"), 0);
        QVERIFY(!fx->dm().tbQASearch->filter().contains(QStringLiteral("P in")));
        QCOMPARE(gridTexts().size(), 4);
        // The option opens the picker again on the next click.
        QVERIFY(clickBranchOption([this] {}));
    }

    // A branch confirmed before stays the branch after a cancel, and the
    // option names it: what it shows is what the search uses.
    void cancelledPickerKeepsTheBranchConfirmedBefore()
    {
        chooseBranch(2);
        QTest::mouseClick(win->RzRadioButton1, Qt::LeftButton);
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        fx->exec(QStringLiteral("UPDATE Subject SET Title = ? WHERE SubID = 2"), {QStringLiteral("فقه و احکام")});
        fx->dm().SubHTable->refresh();
        const bool opened = clickBranchOption([this] {
            QVERIFY(fx->dm().SubHTable->locate(QStringLiteral("SubID"), 3));
            QTest::mouseClick(picker->RzBitBtn1, Qt::LeftButton);
        });
        QVERIFY(opened);
        QVERIFY(win->RzRadioButton2->isChecked());
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("فقه و احکام"));
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(win->Par, QStringLiteral("2,4"));
        QCOMPARE(gridTexts(), (QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("نماز جماعت")}));

        // Once that subject is gone, a cancel goes back to all subjects.
        QTest::mouseClick(win->RzRadioButton1, Qt::LeftButton);
        fx->exec(QStringLiteral("UPDATE Subject SET Parent = 1 WHERE SubID = 4"));
        fx->exec(QStringLiteral("DELETE FROM Subject WHERE SubID = 2"));
        fx->dm().SubHTable->refresh();
        QVERIFY(clickBranchOption([this] { QTest::mouseClick(picker->RzBitBtn1, Qt::LeftButton); }));
        QVERIFY(win->RzRadioButton1->isChecked());
        QCOMPARE(win->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(gridTexts().size(), 4);
    }

    // Texts past the limits are refused before anything is searched, with
    // the limit in the message; the button works again at once.
    void textsPastTheLimitsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        const QString prayer = QStringLiteral("نماز");
        QTest::newRow("201 operators, by the button")
            << QStringList(202, prayer).join(QLatin1Char('+')) << "button"
            << QStringLiteral("عبارت جستجو 201 عملگر (+ ، - و ×) دارد؛ حداکثر 200 عملگر مجاز است.");
        QTest::newRow("a megabyte of plus signs, by Enter") << QStringLiteral("+").repeated(1 << 20) << "enter"
            << QStringLiteral("عبارت جستجو 1048576 عملگر (+ ، - و ×) دارد؛ حداکثر 200 عملگر مجاز است.");
        QTest::newRow("a term of 10001 characters") << QStringLiteral("ن").repeated(10001) << "button"
            << QStringLiteral("یکی از واژه‌های عبارت جستجو 10001 نویسه دارد؛ هر واژه میان دو عملگر حداکثر 10000 نویسه می‌تواند داشته باشد.");
    }
    void textsPastTheLimitsAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        chooseBranch(1);
        win->SearchEdit->setText(text);
        QCOMPARE(win->SearchEdit->text().size(), text.size()); // nothing cut off
        if (trigger == QLatin1String("button"))
            QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
        else
            QTest::keyClick(win->SearchEdit, Qt::Key_Return);
        QCOMPARE(Dialogs::shownTexts(), QStringList{message});
        QVERIFY(!fx->dm().tbQASearch->isOpen());
        QVERIFY(win->Par.isEmpty()); // not even the branch was walked
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
        QVERIFY(win->RzBitBtn5->isEnabled());
    }

    void textsAtTheLimitsSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("place");
        QTest::addColumn<QStringList>("hits");
        const QString prayer = QStringLiteral("نماز");
        QTest::newRow("200 operators")
            << QStringList(kMaxSearchOperators + 1, prayer).join(QChar(0x00D7)) << 0
            << QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("نماز در قطب"), QStringLiteral("نماز جماعت"),
                           QStringLiteral("بی موضوع نماز")};
        QTest::newRow("200 operators, both places")
            << QStringList(kMaxSearchOperators + 1, prayer).join(QLatin1Char('+')) << 2
            << QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("راستگویی"), QStringLiteral("نماز در قطب"),
                           QStringLiteral("نماز جماعت"), QStringLiteral("بی موضوع نماز")};
        QTest::newRow("a term of 10000 characters or a short one")
            << QStringLiteral("ن").repeated(kMaxSearchTermLength) + QChar(0x00D7) + QStringLiteral("روزه") << 0
            << QStringList{QStringLiteral("روزه مسافر")};
    }
    void textsAtTheLimitsSearch()
    {
        QFETCH(QString, text);
        QFETCH(int, place);
        QFETCH(QStringList, hits);
        search(text, place);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kCount + QString::number(hits.size())});
        QCOMPARE(gridTexts(), hits);
    }

    // An error of the engine reaches the reader as a Persian sentence, not
    // in the engine's words, and the search button works again.
    void engineErrorIsToldInPersian()
    {
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(gridTexts().size(), 4);
        Dialogs::clearShownTexts();
        fx->exec(QStringLiteral("ALTER TABLE Main RENAME TO Main_gone"));
        search(QStringLiteral("روزه"), 0);
        QCOMPARE(Dialogs::shownTexts(),
                 QStringList{QStringLiteral("جستجو با این عبارت انجام نشد؛ پایگاه داده آن را نپذیرفت. "
                                            "عبارت کوتاه‌تر یا ساده‌تری را امتحان کنید.")});
        QCOMPARE(win->CountLabel->text(), kCount + QStringLiteral("4"));
        QVERIFY(win->RzBitBtn5->isEnabled());
    }

    // While a search runs its button is off and Enter does nothing; no
    // second search starts, and the button is back when the first ends.
    void secondSearchWhileOneRunsIsNotStarted()
    {
        bool ranInside = false;
        bool buttonWasEnabled = true;
        QTimer::singleShot(0, this, [&] {
            // The first search is under way: its worker runs while this loop turns.
            ranInside = true;
            buttonWasEnabled = win->RzBitBtn5->isEnabled();
            win->SearchEdit->setText(QStringLiteral("مسافر"));
            QTest::keyClick(win->SearchEdit, Qt::Key_Return);
            QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
            win->RzBitBtn5Click();
        });
        win->SearchEdit->setText(QStringLiteral("نماز"));
        win->ComboBox1->setCurrentIndex(2);
        QTest::keyClick(win->SearchEdit, Qt::Key_Return);
        QVERIFY(ranInside);
        QVERIFY(!buttonWasEnabled);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kCount + QStringLiteral("5")}); // one search, the first
        QCOMPARE(gridTexts().size(), 5);
        QVERIFY(win->RzBitBtn5->isEnabled());

        // Now the text typed meanwhile searches.
        QCOMPARE(win->SearchEdit->text(), QStringLiteral("مسافر"));
        QTest::keyClick(win->SearchEdit, Qt::Key_Return);
        QCOMPARE(Dialogs::shownTexts().last(), kCount + QStringLiteral("2"));
        QCOMPARE(gridTexts(), (QStringList{QStringLiteral("نماز مسافر"), QStringLiteral("روزه مسافر")}));
    }

    void branchScopeWithoutSubjectsIsRefused()
    {
        fx->exec(QStringLiteral("DELETE FROM Subject"));
        fx->dm().SubHTable->refresh();
        win->RzRadioButton2->setChecked(true);
        search(QStringLiteral("نماز"), 0);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(!Dialogs::shownTexts().first().startsWith(kCount));
        QVERIFY(!fx->dm().tbQASearch->isOpen());
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
