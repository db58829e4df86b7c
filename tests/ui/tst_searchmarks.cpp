// The search window's spelling check box and the marks of the searched words
// in its full view, over a knowledge base written in several spellings.
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "ui/main/uMain.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kCount = QStringLiteral("تعداد موارد يافت شده   ");

// "ketab" in the Persian keheh, the Arabic kaf, with a tanween on its last
// letter, stretched by a tatweel; "namaz".
const QString kKetab = QStringLiteral("\u06A9\u062A\u0627\u0628");
const QString kKetabArabic = QStringLiteral("\u0643\u062A\u0627\u0628");
const QString kKetabTanween = QStringLiteral("\u06A9\u062A\u0627\u0628\u064C");
const QString kKetabTatweel = QStringLiteral("\u06A9\u0640\u062A\u0627\u0628");
const QString kNamaz = QStringLiteral("نماز");

// The question and answer of each record; every record is under subject 1.
struct Record
{
    QString question;
    QString answer;
};

QVector<Record> records()
{
    QStringList longAnswer;
    for (int i = 1; i <= 120; ++i)
        longAnswer << QStringLiteral("سطر %1 از پاسخی بلند").arg(i);
    longAnswer[99] = QStringLiteral("در اینجا ") + kNamaz + QStringLiteral(" آمده است");
    return {
        {kKetab + QStringLiteral(" ") + kNamaz,
         kKetabArabic + QStringLiteral(" و ") + kKetabTanween + QStringLiteral(" و ") + kKetabTatweel
             + QStringLiteral(" و ") + kKetab + QStringLiteral("ها؛ ") + kNamaz},
        {QStringLiteral("پرسشی بلند"), longAnswer.join(QStringLiteral("\r\n"))},
    };
}

// The full view's text with every mark in brackets, the current one in
// double brackets.
QString markedText(QTextBrowser *view, int current)
{
    QString text = view->document()->toPlainText();
    const QList<QTextEdit::ExtraSelection> marks = view->extraSelections();
    for (int i = int(marks.size()) - 1; i >= 0; --i) {
        const QTextCursor &c = marks.at(i).cursor;
        const bool now = i == current;
        text.insert(c.selectionEnd(), now ? QStringLiteral("]]") : QStringLiteral("]"));
        text.insert(c.selectionStart(), now ? QStringLiteral("[[") : QStringLiteral("["));
    }
    return text;
}

} // namespace

class TestSearchMarks : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TMoveForm *picker = nullptr;
    TfSearch *win = nullptr;

    TfSearch *newSearchWindow()
    {
        auto *w = new TfSearch(fx->dmp(), picker, &mainWin->RVStyle1, mainWin);
        w->FormCreate();
        return w;
    }

    void search(const QString &text, int place, bool folded)
    {
        if (win->FoldLettersBox->isChecked() != folded)
            QTest::mouseClick(win->FoldLettersBox, Qt::LeftButton);
        QCOMPARE(win->FoldLettersBox->isChecked(), folded);
        win->SearchEdit->setText(text);
        win->ComboBox1->setCurrentIndex(place);
        QTest::mouseClick(win->RzBitBtn5, Qt::LeftButton);
    }

    // Opens the full view on hit `row` (from 0) of the list.
    void showHit(int row)
    {
        fx->dm().tbQASearch->first();
        for (int i = 0; i < row; ++i)
            fx->dm().tbQASearch->next();
        win->DBGrid1DblClick();
        QCOMPARE(win->RzPageControl1->activePage(), win->SearchViewTab);
    }

    QString marked() const { return markedText(win->RichViewEdit1, win->currentMark()); }

    QString iniText() const
    {
        QFile f(fx->folder() + QStringLiteral("Files/Search.ini"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : win, key, modifiers);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fx->exec(QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (1, 0, 1, 'کتابخانه')"));
        for (const Record &r : records())
            fx->exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (1, ?, ?, ?)"), {r.question, r.question, r.answer});
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        picker = new TMoveForm(fx->dmp(), mainWin);
        win = newSearchWindow();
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

    void controlsAsDesigned()
    {
        QCOMPARE(win->FoldLettersBox->text(), QStringLiteral("یکسان‌سازی حروف"));
        QCOMPARE(win->FoldLettersBox->toolTip(),
                 QStringLiteral("ی و ي، ک و ك، اعراب، نیم‌فاصله و ارقام یکسان شمرده می‌شوند"));
        QVERIFY(!win->FoldLettersBox->isChecked()); // the exact search by default
        QVERIFY(win->RzPanel1->isAncestorOf(win->FoldLettersBox));
        QVERIFY(win->FoldLettersBox->isVisible());
        QVERIFY(win->RzPanel2->isAncestorOf(win->PrevMarkButton));
        QVERIFY(win->RzPanel2->isAncestorOf(win->NextMarkButton));
        QVERIFY(win->NextMarkButton->toolTip().contains(QStringLiteral("(F3)")));
        QVERIFY(win->PrevMarkButton->toolTip().contains(QStringLiteral("(Shift+F3)")));
        QCOMPARE(win->NextMarkKey->key(), QKeySequence(Qt::Key_F3));
        QCOMPARE(win->PrevMarkKey->key(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
        // Nothing to move to before a search.
        win->RzPageControl1->setActivePage(win->SearchViewTab);
        QCOMPARE(win->markCount(), 0);
        QVERIFY(!win->NextMarkButton->isEnabled());
        QVERIFY(!win->PrevMarkButton->isEnabled());
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
    }

    // The box follows the place box in the tab order and Space flips it.
    void spellingBoxByKeyboard()
    {
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        win->ComboBox1->setFocus();
        QTest::keyClick(win->ComboBox1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), win->FoldLettersBox);
        QTest::keyClick(win->FoldLettersBox, Qt::Key_Space);
        QVERIFY(win->FoldLettersBox->isChecked());
        QVERIFY(iniText().contains(QStringLiteral("FoldLetters=1")));
    }

    // The choice is written at once and read by the next run's window; what
    // else the file holds stays.
    void spellingIsKeptBetweenRuns()
    {
        QFile f(fx->folder() + QStringLiteral("Files/Search.ini"));
        QVERIFY(!f.exists());
        QTest::mouseClick(win->FoldLettersBox, Qt::LeftButton);
        QVERIFY(win->FoldLettersBox->isChecked());
        QVERIFY2(iniText().contains(QStringLiteral("FoldLetters=1")), qPrintable(iniText()));
        {
            std::unique_ptr<TfSearch> next(newSearchWindow());
            QVERIFY(next->FoldLettersBox->isChecked());
        }
        // Another line of the file survives the next change.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("; kept\r\n[Search]\r\nFoldLetters=1\r\nOther=x\r\n");
        f.close();
        QTest::mouseClick(win->FoldLettersBox, Qt::LeftButton);
        QCOMPARE(iniText(), QStringLiteral("; kept\r\n[Search]\r\nFoldLetters=0\r\nOther=x\r\n"));
        std::unique_ptr<TfSearch> next(newSearchWindow());
        QVERIFY(!next->FoldLettersBox->isChecked());
    }

    // The window passes the box's state to the filter: the folded search
    // compares the folded term (Arabic kaf typed, Persian keheh searched).
    void spellingReachesTheFilter_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<QString>("term");
        QTest::newRow("exact keeps the kaf") << false << kKetabArabic;
        QTest::newRow("folded searches keheh") << true << kKetab;
    }
    void spellingReachesTheFilter()
    {
        QFETCH(bool, folded);
        QFETCH(QString, term);
        search(kKetabArabic, 0, folded);
        QVERIFY2(fx->dm().tbQASearch->filter().contains(QStringLiteral("'%") + term + QStringLiteral("%'")),
                 qPrintable(fx->dm().tbQASearch->filter()));
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().startsWith(kCount));
    }

    // A term that folds to nothing is refused like an empty text, with its
    // own message; the exact search takes the same text.
    void termFoldingToNothingIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("term");
        QTest::newRow("diacritics only") << QStringLiteral("\u064F\u064B") << 1;
        QTest::newRow("a tatweel") << QStringLiteral("\u0640") << 1;
        QTest::newRow("the second term, zero-width joiner") << kNamaz + QStringLiteral("+\u200D") << 2;
    }
    void termFoldingToNothingIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(int, term);
        search(text, 2, true);
        QCOMPARE(Dialogs::shownTexts(),
                 QStringList{QStringLiteral("واژهٔ %1 عبارت جستجو فقط اعراب، کشیده یا نویسه‌های نامرئی دارد و با "
                                            "یکسان‌سازی حروف چیزی از آن نمی‌ماند؛ واژه‌ای با حرف یا رقم بنویسید.")
                                 .arg(term)});
        QVERIFY(!fx->dm().tbQASearch->isOpen());
        QCOMPARE(win->CountLabel->text(), QStringLiteral("تعداد"));
        QVERIFY(win->RzBitBtn5->isEnabled());

        Dialogs::clearShownTexts();
        search(text, 2, false);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().startsWith(kCount));
    }

    // Marks stand on the searched words of the fields the place searches,
    // and nowhere else.
    void marksInTheFullView_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");

        const QString answer = kKetabArabic + QStringLiteral(" و ") + kKetabTanween + QStringLiteral(" و ")
            + kKetabTatweel + QStringLiteral(" و ") + kKetab + QStringLiteral("ها؛ ") + kNamaz;
        QTest::newRow("exact: only the stored spelling of the normalised term")
            << false << kKetab << 2 << kKetab + QStringLiteral(" ") + kNamaz
            << QStringLiteral("[") + kKetabArabic + QStringLiteral("] و ") + kKetabTanween + QStringLiteral(" و ")
                   + kKetabTatweel + QStringLiteral(" و ") + kKetab + QStringLiteral("ها؛ ") + kNamaz;
        QTest::newRow("folded: every spelling, the tanween taken along")
            << true << kKetab << 2 << QStringLiteral("[") + kKetab + QStringLiteral("] ") + kNamaz
            << QStringLiteral("[") + kKetabArabic + QStringLiteral("] و [") + kKetabTanween + QStringLiteral("] و [")
                   + kKetabTatweel + QStringLiteral("] و [") + kKetab + QStringLiteral("]ها؛ ") + kNamaz;
        QTest::newRow("exact: the question place leaves the answer unmarked")
            << false << kNamaz << 0 << kKetab + QStringLiteral(" [") + kNamaz + QStringLiteral("]") << answer;
        QTest::newRow("folded: the answer place leaves the question unmarked")
            << true << kNamaz << 1 << kKetab + QStringLiteral(" ") + kNamaz
            << kKetabArabic + QStringLiteral(" و ") + kKetabTanween + QStringLiteral(" و ") + kKetabTatweel
                   + QStringLiteral(" و ") + kKetab + QStringLiteral("ها؛ [") + kNamaz + QStringLiteral("]");
        QTest::newRow("exact: a term behind minus is not marked, a wildcard spans")
            << false << kNamaz + QStringLiteral("-زکات\u00D7") + QStringLiteral("\u0643%\u0628") << 2
            << kKetab + QStringLiteral(" [") + kNamaz + QStringLiteral("]")
            << QStringLiteral("[") + kKetabArabic + QStringLiteral("] و ") + kKetabTanween + QStringLiteral(" و ")
                   + kKetabTatweel + QStringLiteral(" و ") + kKetab + QStringLiteral("ها؛ [") + kNamaz
                   + QStringLiteral("]");
    }
    void marksInTheFullView()
    {
        QFETCH(bool, folded);
        QFETCH(QString, text);
        QFETCH(int, place);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        search(text, place, folded);
        QVERIFY(fx->dm().tbQASearch->recordCount() >= 1);
        showHit(0);
        QCOMPARE(marked(), QStringLiteral("موضوع: کتابخانه\n\nپرسش:\n") + question + QStringLiteral("\n\nپاسخ:\n") + answer);
        QCOMPARE(win->markCount(), int(marked().count(QLatin1Char('['))));
        QCOMPARE(win->currentMark(), -1);
        // The count message and label are the search's own.
        QCOMPARE(win->CountLabel->text(), kCount + QString::number(fx->dm().tbQASearch->recordCount()));
    }

    // F3 and Shift+F3 (and the two buttons) walk the marks and stop at
    // either end; the current mark has its own colour.
    void nextAndPreviousStopAtBothEnds_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("exact") << false << QStringList{kKetabArabic};
        QTest::newRow("folded") << true << QStringList{kKetab, kKetabArabic, kKetabTanween, kKetabTatweel, kKetab};
    }
    void nextAndPreviousStopAtBothEnds()
    {
        QFETCH(bool, folded);
        QFETCH(QStringList, marks);
        search(kKetab, 2, folded);
        showHit(0);
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        win->RichViewEdit1->setFocus();
        QCOMPARE(win->markCount(), marks.size());
        QVERIFY(win->NextMarkButton->isEnabled());

        auto current = [this] {
            const QList<QTextEdit::ExtraSelection> sel = win->RichViewEdit1->extraSelections();
            return sel.at(win->currentMark()).cursor.selectedText();
        };
        auto colours = [this] {
            QSet<QRgb> out;
            for (const QTextEdit::ExtraSelection &s : win->RichViewEdit1->extraSelections())
                out << s.format.background().color().rgb();
            return out;
        };
        QCOMPARE(colours().size(), 1);
        QStringList seen;
        for (int i = 0; i < marks.size(); ++i) {
            pressKey(Qt::Key_F3);
            QCOMPARE(win->currentMark(), i);
            seen << current();
        }
        QCOMPARE(seen, marks);
        QCOMPARE(colours().size(), marks.size() > 1 ? 2 : 1);
        pressKey(Qt::Key_F3); // past the last
        QCOMPARE(win->currentMark(), marks.size() - 1);
        QTest::mouseClick(win->NextMarkButton, Qt::LeftButton);
        QCOMPARE(win->currentMark(), marks.size() - 1);

        for (int i = marks.size() - 2; i >= 0; --i) {
            pressKey(Qt::Key_F3, Qt::ShiftModifier);
            QCOMPARE(win->currentMark(), i);
            QCOMPARE(current(), marks.at(i));
        }
        pressKey(Qt::Key_F3, Qt::ShiftModifier); // before the first
        QCOMPARE(win->currentMark(), 0);
        QTest::mouseClick(win->PrevMarkButton, Qt::LeftButton);
        QCOMPARE(win->currentMark(), 0);
        if (marks.size() > 1) {
            QTest::mouseClick(win->NextMarkButton, Qt::LeftButton);
            QCOMPARE(win->currentMark(), 1);
        }

        // On the list page the keys do nothing.
        win->RzPageControl1->setActivePage(win->SearchListTab);
        QCOMPARE(win->currentMark(), marks.size() > 1 ? 1 : 0);
        pressKey(Qt::Key_F3);
        QCOMPARE(win->currentMark(), marks.size() > 1 ? 1 : 0);
    }

    // A mark far down a long answer is brought into sight.
    void aMarkIsScrolledIntoView()
    {
        search(kNamaz, 1, false);
        QCOMPARE(fx->dm().tbQASearch->recordCount(), 2);
        showHit(1);
        QCOMPARE(win->markCount(), 1);
        QScrollBar *bar = win->RichViewEdit1->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > 0);
        const QTextCursor mark = win->RichViewEdit1->extraSelections().at(0).cursor;
        QCOMPARE(mark.block().text(), QStringLiteral("در اینجا ") + kNamaz + QStringLiteral(" آمده است"));
        auto inSight = [this, &mark] {
            QTextCursor c(mark);
            c.setPosition(mark.selectionStart());
            const QRect r = win->RichViewEdit1->cursorRect(c);
            return r.top() >= 0 && r.bottom() <= win->RichViewEdit1->viewport()->height();
        };
        QVERIFY(!inSight());
        win->nextMark();
        QVERIFY(bar->value() > 0);
        QVERIFY(inSight());
    }

    // Each hit shown gets the marks of its own texts; the marks follow the
    // search that found the hits, not the text typed since.
    void marksFollowTheShownHit()
    {
        search(kNamaz, 2, true);
        showHit(0);
        QCOMPARE(win->markCount(), 2);
        win->nextMark();
        win->SearchEdit->setText(QStringLiteral("سطر"));
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        QCOMPARE(win->markCount(), 1);
        QCOMPARE(win->currentMark(), -1);
        QCOMPARE(win->RichViewEdit1->extraSelections().at(0).cursor.selectedText(), kNamaz);
        QTest::mouseClick(win->RzToolbarButton4, Qt::LeftButton);
        QCOMPARE(win->markCount(), 2);
    }

    // The marks lie over the view: the document keeps no trace of them, so
    // copying, saving and printing it give what they gave before.
    void marksAreNotInTheDocument()
    {
        search(kKetab, 2, true);
        showHit(0);
        QVERIFY(win->markCount() > 0);
        win->nextMark();
        const QTextDocument *doc = win->RichViewEdit1->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().background().style(), Qt::NoBrush);
        }
        QVERIFY(!win->fullDocument().plainText().isEmpty());
        QCOMPARE(win->fullDocument().plainText(), doc->toPlainText());
        QVERIFY(!win->RichViewEdit1->textCursor().hasSelection());
    }
};

QTEST_MAIN(TestSearchMarks)
#include "tst_searchmarks.moc"
