// The import window on real widgets and a real database: reading a file into
// the staging table, reviewing and correcting, saving one or all pairs into
// Main (atomic, cancellable, refused for a subject that is gone), deleting,
// reading failures and cancels, and the grid's row colours.
#include "UiFixture.h"
#include "ui/admin/uInsertFile.h"
#include "ui/main/uMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QuestionGrid.h"

#include <QFile>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kQM = QStringLiteral("پرسش:");
const QString kAM = QStringLiteral("پاسخ:");
const QString kMazhab = QStringLiteral("\u0634\u06CC\u0639\u0647");
const QString kSubjectGone = QStringLiteral("موضوع انتخاب شده دیگر در بانک وجود ندارد؛ هیچ پرسشی ذخیره نشد.");

// n marked pairs "q<i>" / "a<i>", one line each, CR LF.
QByteArray pairsFile(int n, int from = 1)
{
    QString text;
    for (int i = from; i < from + n; ++i)
        text += kQM + QStringLiteral(" q%1\r\n").arg(i) + kAM + QStringLiteral(" a%1\r\n").arg(i);
    return text.toUtf8();
}

struct Row
{
    QVariant q2, q, a;
};

} // namespace

class TestInsertFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    std::unique_ptr<QTemporaryDir> files;
    TfMain *mainWin = nullptr;
    TfInsertFile *win = nullptr;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    qint64 scalar(const QString &sql)
    {
        Statement st = fx->dm().database().prepare(sql);
        return st.step() ? st.int64(0) : -1;
    }
    qint64 stagedCount() { return scalar(QStringLiteral("SELECT count(*) FROM tbRec")); }
    qint64 mainCount() { return scalar(QStringLiteral("SELECT count(*) FROM Main")); }

    QList<Row> staged()
    {
        QList<Row> rows;
        Statement st = fx->dm().database().prepare(QStringLiteral("SELECT Q2, Q, A FROM tbRec ORDER BY rowid"));
        while (st.step())
            rows.append({st.value(0), st.value(1), st.value(2)});
        return rows;
    }

    QList<QVariantList> mainRows()
    {
        QList<QVariantList> rows;
        Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT P, Q2, Q, A, Lang, Mazhab FROM Main ORDER BY rowid"));
        while (st.step())
            rows.append({st.value(0), st.value(1), st.value(2), st.value(3), st.value(4), st.value(5)});
        return rows;
    }

    // Reads a file through the window's button; returns the texts shown.
    QStringList readThroughButton(const QString &path)
    {
        Dialogs::clearShownTexts();
        Dialogs::queueFileName(path);
        QTest::mouseClick(win->AdvGlowButton1, Qt::LeftButton);
        return Dialogs::shownTexts();
    }

    void showWindow()
    {
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    void selectRow(int row)
    {
        const QRect r = win->DBGrid1->visualRect(win->DBGrid1->model()->index(row, 0));
        QTest::mouseClick(win->DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(fx->dm().tbRec->recNo(), row + 1);
    }

    void replaceText(QPlainTextEdit *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, lines.at(i));
        }
    }

    // Clicks the cancel of the progress box once `when` holds.
    void cancelWhen(const std::function<bool()> &when)
    {
        auto *poll = new QTimer(win);
        connect(poll, &QTimer::timeout, poll, [this, poll, when] {
            // The box of the work itself: a save all's backup comes first.
            auto *box = win->findChild<QProgressDialog *>(QStringLiteral("WorkProgress"));
            if (!box || !box->isVisible() || box->windowTitle() == QStringLiteral("پشتیبان‌گیری") || !when())
                return;
            poll->stop();
            auto *cancel = box->findChild<QPushButton *>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            poll->deleteLater();
        });
        poll->start(0);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        files = std::make_unique<QTemporaryDir>();
        const QString sql = QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?, 0, ?, ?)");
        fx->exec(sql, {5, 1, QStringLiteral("پنج")});
        fx->exec(sql, {6, 2, QStringLiteral("شش")});
        fx->exec(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (5, 'old', 'old', 'x')"));
        fx->dm().AdminUser = true;
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        win = new TfInsertFile(fx->dmp(), mainWin);
        win->FormCreate();
        TfMain::Windows windows;
        windows.importer = win;
        mainWin->attachWindows(windows);
        QCOMPARE(fx->dm().tbSubject->asInteger(QStringLiteral("SubID")), 5);
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete win;
        delete mainWin;
        fx.reset();
        files.reset();
    }

    void windowAsDesigned()
    {
        showWindow();
        QCOMPARE(win->windowTitle(), QStringLiteral("درج از فایل"));
        QCOMPARE(win->size(), QSize(731, 477));
        QVERIFY(win->minimumSize() != win->maximumSize()); // sizeable
        QCOMPARE(win->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(win->RzLabel1->text(), QStringLiteral("واژه تفکیک پرسش"));
        QCOMPARE(win->RzLabel2->text(), QStringLiteral("واژه تفکیک پاسخ"));
        QCOMPARE(win->QEdit->text(), kQM);
        QCOMPARE(win->AEdit->text(), kAM);
        QCOMPARE(win->AdvGlowButton1->text(), QStringLiteral("خواندن فایل"));
        QCOMPARE(win->RzLabel3->text(), QStringLiteral("پرسش"));
        QCOMPARE(win->RzLabel4->text(), QStringLiteral("پاسخ"));
        QCOMPARE(win->RzToolbarButton1->toolTip(), QStringLiteral("ذخیره سوال انتخابی در بانک اصلی"));
        QCOMPARE(win->RzToolbarButton2->toolTip(), QStringLiteral("ذخیره همه سوالات در بانک اصلی"));
        QCOMPARE(win->RzToolbarButton3->toolTip(), QStringLiteral("حذف سوال انتخابی"));
        QCOMPARE(win->RzToolbarButton4->toolTip(), QStringLiteral("حذف همه سوالات"));
        QCOMPARE(win->DBGrid1->model()->columnCount(), 1);
        QCOMPARE(win->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("پرسش"));
        QCOMPARE(win->DBGrid1->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        for (QPlainTextEdit *box : {win->RzDBMemo1, win->RzDBMemo2})
            QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Right to left: the question box stands right of the answer box.
        QVERIFY(win->RzDBMemo1->mapTo(win, QPoint()).x() > win->RzDBMemo2->mapTo(win, QPoint()).x());
        for (const char *name : {"RzPanel1", "QEdit", "AEdit", "AdvGlowButton1", "DBGrid1", "RzDBMemo1", "RzDBMemo2",
                                 "RzToolbarButton1", "RzToolbarButton2", "RzToolbarButton3", "RzToolbarButton4"})
            QVERIFY2(win->findChild<QWidget *>(QString::fromLatin1(name)), name);
    }

    void readingStagesPairs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstQ");
        QTest::addColumn<QString>("firstA");
        const QString four = kQM + QStringLiteral(" a\r\nb\r\n") + kAM + QStringLiteral(" c\r\nd\r\n");
        QTest::newRow("four lines: one pair over two lines each")
            << four.toUtf8() << QStringLiteral("1  پرسش يافت شده") << QStringLiteral("a\r\nb")
            << QStringLiteral("c\r\nd");
        QTest::newRow("twelve pairs") << pairsFile(12) << QStringLiteral("12  پرسش يافت شده") << QStringLiteral("q1")
                                      << QStringLiteral("a1");
        const QString bare = kQM + QStringLiteral("\na\n") + kAM + QStringLiteral("\nb\n");
        QTest::newRow("markers alone stay in the text")
            << bare.toUtf8() << QStringLiteral("1  پرسش يافت شده") << kQM + QStringLiteral("\r\na")
            << kAM + QStringLiteral("\r\nb");
        QTest::newRow("no markers") << QByteArray("just\nsome text\n") << QStringLiteral("0  پرسش يافت شده")
                                    << QString() << QString();
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("0  پرسش يافت شده") << QString() << QString();
        QTest::newRow("binary bytes") << QByteArray("\x00\x01\xff\xfe\x80\x00", 6)
                                      << QStringLiteral("0  پرسش يافت شده") << QString() << QString();
    }
    void readingStagesPairs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, firstQ);
        QFETCH(QString, firstA);
        showWindow();
        QCOMPARE(readThroughButton(writeFile(QStringLiteral("in.txt"), bytes)), QStringList{message});
        const QList<Row> rows = staged();
        QCOMPARE(win->DBGrid1->model()->rowCount(), rows.size());
        if (firstQ.isNull()) {
            QVERIFY(rows.isEmpty());
            QVERIFY(win->RzDBMemo1->toPlainText().isEmpty());
            QVERIFY(win->RzDBMemo1->isReadOnly());
            return;
        }
        QCOMPARE(rows.first().q.toString(), firstQ);
        QCOMPARE(rows.first().q2.toString(), firstQ);
        QCOMPARE(rows.first().a.toString(), firstA);
        // The first pair is current, in the grid (one line) and in the two boxes.
        QCOMPARE(fx->dm().tbRec->recNo(), 1);
        QCOMPARE(win->DBGrid1->model()->index(0, 0).data().toString(), QString(firstQ).replace(QLatin1String("\r\n"), QLatin1String(" ")));
        QCOMPARE(win->RzDBMemo1->toPlainText(), QString(firstQ).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(win->RzDBMemo2->toPlainText(), QString(firstA).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }

    void questionWithoutAnswerAndLongTitle()
    {
        showWindow();
        const QString longQ = QString(600, QChar(0x0628));
        const QString text = kQM + QLatin1Char(' ') + longQ + QStringLiteral("\n") + kQM + QStringLiteral(" two\n")
            + kAM + QStringLiteral(" 'quoted' 50% _x_\n");
        QCOMPARE(readThroughButton(writeFile(QStringLiteral("long.txt"), text.toUtf8())),
                 QStringList{QStringLiteral("2  پرسش يافت شده")});
        const QList<Row> rows = staged();
        QCOMPARE(rows.at(0).q.toString(), longQ);
        QCOMPARE(rows.at(0).q2.toString(), longQ.left(500));
        QVERIFY(rows.at(0).a.isNull()); // no answer block
        QCOMPARE(rows.at(1).a.toString(), QStringLiteral("'quoted' 50% _x_"));
        // Saved, a pair without answer gets the empty text.
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        const QList<QVariantList> saved = mainRows();
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved.at(1).at(2).toString(), longQ);
        QCOMPARE(saved.at(1).at(1).toString(), longQ.left(500));
        QVERIFY(!saved.at(1).at(3).isNull());
        QCOMPARE(saved.at(1).at(3).toString(), QString());
        QCOMPARE(saved.at(2).at(3).toString(), QStringLiteral("'quoted' 50% _x_"));
    }

    void secondReadingEmptiesTheFirst()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("one.txt"), pairsFile(3)));
        QCOMPARE(stagedCount(), 3);
        QCOMPARE(readThroughButton(writeFile(QStringLiteral("two.txt"), pairsFile(2, 10))),
                 QStringList{QStringLiteral("2  پرسش يافت شده")});
        const QList<Row> rows = staged();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).q.toString(), QStringLiteral("q10"));
        QCOMPARE(rows.at(1).q.toString(), QStringLiteral("q11"));
        QCOMPARE(win->DBGrid1->model()->rowCount(), 2);
    }

    void cancelledFileDialogChangesNothing()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("one.txt"), pairsFile(3)));
        QCOMPARE(readThroughButton(QString()), QStringList());
        QCOMPARE(stagedCount(), 3);
    }

    // The main window's command opens the window modally; pairs left by an
    // earlier run show, saving shows in the main list behind at once, and
    // closing empties the staging table.
    void openedFromMainShowsLeftPairsAndSavesIntoTheList()
    {
        fx->exec(QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES ('left1', 'left1', 'x1'), ('left2', 'left2', 'x2')"));
        mainWin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWin));
        QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 1);
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            ran = true;
            const auto close = qScopeGuard([this] { win->reject(); }); // also when a check fails
            QVERIFY(win->isVisible());
            QCOMPARE(win->DBGrid1->model()->rowCount(), 2);
            QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("left1"));
            QCOMPARE(win->RzDBMemo2->toPlainText(), QStringLiteral("x1"));
            QTest::mouseClick(win->RzToolbarButton1, Qt::LeftButton);
            QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 2); // behind, at once
            QCOMPARE(mainWin->CountLabel->text(), QStringLiteral("تعداد سوالات : 2"));
            QCOMPARE(win->DBGrid1->model()->rowCount(), 1);
            QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("left2"));
        });
        auto *button = mainWin->findChild<QToolButton *>(QStringLiteral("RzToolbarButton17"));
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(ran);
        QVERIFY(!win->isVisible());
        QCOMPARE(stagedCount(), 0); // closing discards what was not saved
        QCOMPARE(mainCount(), 2);
    }

    // The window says, as a path, which subject the pairs will be saved under.
    void theWindowShowsTheSubjectItSavesUnder_data()
    {
        QTest::addColumn<qint64>("subject");
        QTest::addColumn<QString>("path");
        QTest::newRow("root subject") << qint64(5) << QStringLiteral("پنج");
        QTest::newRow("nested, with a Latin title") << qint64(7) << QStringLiteral("پنج/Unicode 15");
    }
    void theWindowShowsTheSubjectItSavesUnder()
    {
        QFETCH(qint64, subject);
        QFETCH(QString, path);
        fx->exec(QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (7, 5, 1, 'Unicode 15')"));
        fx->dm().tbSubject->refresh();
        QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), subject));
        showWindow();
        QCOMPARE(win->targetSubject(), subject);
        QVERIFY(win->TargetLabel->isVisible());
        // Isolated, so that a Latin title keeps its place in the Persian sentence.
        QVERIFY2(win->TargetLabel->text().endsWith(QChar(0x2068) + path + QChar(0x2069)),
                 qPrintable(win->TargetLabel->text()));
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(1)));
        QTest::mouseClick(win->RzToolbarButton1, Qt::LeftButton);
        QCOMPARE(mainRows().last().first().toLongLong(), subject);
    }

    void saveOneMovesTheCurrentPairWithItsCorrections()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(3)));
        selectRow(1);
        QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("q2"));
        replaceText(win->RzDBMemo1, QStringLiteral("q2 fixed"));
        replaceText(win->RzDBMemo2, QStringLiteral("a2 fixed"));
        QTest::mouseClick(win->RzToolbarButton1, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts().size(), 1); // only the count message of the reading
        const QList<QVariantList> rows = mainRows();
        QCOMPARE(rows.size(), 2);
        // P, Q2 (as read), Q, A (as corrected), Lang, Mazhab.
        QCOMPARE(rows.at(1), (QVariantList{5, QStringLiteral("q2"), QStringLiteral("q2 fixed"),
                                           QStringLiteral("a2 fixed"), QStringLiteral("Fa"), kMazhab}));
        const QList<Row> left = staged();
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(0).q.toString(), QStringLiteral("q1"));
        QCOMPARE(left.at(1).q.toString(), QStringLiteral("q3"));
        // The pair that took the saved one's place is current.
        QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("q3"));
    }

    void correctionsArePostedToTheirOwnPair()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(3)));
        replaceText(win->RzDBMemo2, QStringLiteral("line one\nline two"));
        selectRow(2); // leaving the pair writes what was typed into it
        QCOMPARE(win->RzDBMemo2->toPlainText(), QStringLiteral("a3"));
        const QList<Row> rows = staged();
        QCOMPARE(rows.at(0).a.toString(), QStringLiteral("line one\r\nline two"));
        QCOMPARE(rows.at(0).q.toString(), QStringLiteral("q1"));
        QCOMPARE(rows.at(2).a.toString(), QStringLiteral("a3"));
    }

    void saveAllMovesEveryPairInOrder()
    {
        mainWin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWin));
        fx->dm().tbSubject->locate(QStringLiteral("SubID"), 6);
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            ran = true;
            const auto close = qScopeGuard([this] { win->reject(); }); // also when a check fails
            readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(4)));
            QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
            QCOMPARE(stagedCount(), 0);
            QCOMPARE(win->DBGrid1->model()->rowCount(), 0);
            QVERIFY(win->RzDBMemo1->toPlainText().isEmpty());
            QCOMPARE(mainWin->DBGrid1->model()->rowCount(), 4); // subject 6 had none
            QCOMPARE(mainWin->CountLabel->text(), QStringLiteral("تعداد سوالات : 4"));
        });
        mainWin->RzToolbarButton17Click();
        QVERIFY(ran);
        const QList<QVariantList> rows = mainRows();
        QCOMPARE(rows.size(), 5);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(rows.at(i), (QVariantList{6, QStringLiteral("q%1").arg(i), QStringLiteral("q%1").arg(i),
                                               QStringLiteral("a%1").arg(i), QStringLiteral("Fa"), kMazhab}));
    }

    void saveOnEmptyStagingDoesNothing()
    {
        showWindow();
        QTest::mouseClick(win->RzToolbarButton1, Qt::LeftButton);
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        QCOMPARE(mainCount(), 1);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    // A failure in the middle of save all leaves nothing of it in Main and
    // every pair staged; afterwards the same pairs save whole.
    void saveAllIsAtomic_data()
    {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("failAt");
        QTest::newRow("five pairs, the third fails") << 5 << 3;
        QTest::newRow("600 pairs, fails after earlier pairs were unstaged") << 600 << 400;
    }
    void saveAllIsAtomic()
    {
        QFETCH(int, pairs);
        QFETCH(int, failAt);
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(pairs)));
        const QList<Row> before = staged();
        QCOMPARE(before.size(), pairs);
        // Main holds one question before; the failAt-th insert of the save aborts.
        fx->exec(QStringLiteral("CREATE TRIGGER fail_nth BEFORE INSERT ON Main WHEN (SELECT count(*) FROM Main) >= %1 "
                                "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END")
                     .arg(failAt));
        Dialogs::clearShownTexts();
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        const QStringList shown = Dialogs::shownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("ذخیره انجام نشد")), qPrintable(shown.first()));
        QVERIFY(shown.first().contains(QStringLiteral("disk trouble")));
        QCOMPARE(mainCount(), 1);
        const QList<Row> after = staged();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i).q, before.at(i).q);
        QCOMPARE(win->DBGrid1->model()->rowCount(), pairs);
        {
            Statement st = fx->dm().database().prepare(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(st.step());
            QCOMPARE(st.text(0), QStringLiteral("ok"));
        }
        fx->exec(QStringLiteral("DROP TRIGGER fail_nth"));
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        QCOMPARE(mainCount(), 1 + pairs);
        QCOMPARE(stagedCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Main WHERE rowid > 1 AND Q = 'q' || (rowid - 1)")),
                 qint64(pairs)); // in staging order
    }

    void saveOneFailureKeepsThePairStaged()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(2)));
        fx->exec(QStringLiteral("CREATE TRIGGER fail_all BEFORE INSERT ON Main BEGIN SELECT RAISE(ABORT, 'no'); END"));
        Dialogs::clearShownTexts();
        QTest::mouseClick(win->RzToolbarButton1, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QCOMPARE(mainCount(), 1);
        QCOMPARE(stagedCount(), 2);
        QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("q1"));
    }

    void cancelledSaveAllKeepsEverythingStaged()
    {
        win->progressDelayMs = 0;
        win->progressIntervalMs = 0;
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(300)));
        Dialogs::clearShownTexts();
        cancelWhen([] { return true; });
        QTest::mouseClick(win->RzToolbarButton2, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts(),
                 QStringList{QStringLiteral("ذخیره لغو شد؛ هیچ پرسشی ذخیره نشد و همه در فهرست مانده اند.")});
        QCOMPARE(mainCount(), 1);
        QCOMPARE(stagedCount(), 300);
        QCOMPARE(win->DBGrid1->model()->rowCount(), 300);
        QVERIFY(!win->findChild<QProgressDialog *>(QStringLiteral("WorkProgress")));
    }

    void subjectDeletedMeanwhileIsRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("save one") << QStringLiteral("RzToolbarButton1");
        QTest::newRow("save all") << QStringLiteral("RzToolbarButton2");
    }
    void subjectDeletedMeanwhileIsRefused()
    {
        QFETCH(QString, button);
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(3)));
        {
            Database other;
            other.open(fx->dm().databaseFile(), Database::Mode::ReadWrite);
            other.exec(QStringLiteral("DELETE FROM Subject WHERE SubID = 5"));
        }
        Dialogs::clearShownTexts();
        QTest::mouseClick(win->findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kSubjectGone});
        QCOMPARE(mainCount(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Main WHERE P <> 5")), 0);
        QCOMPARE(stagedCount(), 3);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        const QString one = QStringLiteral("آیا از حذف سوال اطمینان دارید؟");
        const QString all = QStringLiteral("آیا از حذف تمامی سوالات اطمینان دارید؟");
        const QStringList every{QStringLiteral("q1"), QStringLiteral("q2"), QStringLiteral("q3")};
        QTest::newRow("delete one, No") << QStringLiteral("RzToolbarButton3") << one << false << every;
        QTest::newRow("delete one, Yes") << QStringLiteral("RzToolbarButton3") << one << true
                                         << QStringList{QStringLiteral("q1"), QStringLiteral("q3")};
        QTest::newRow("delete all, No") << QStringLiteral("RzToolbarButton4") << all << false << every;
        QTest::newRow("delete all, Yes") << QStringLiteral("RzToolbarButton4") << all << true << QStringList();
    }
    void deleteAsksFirst()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(3)));
        selectRow(1);
        Dialogs::clearShownTexts();
        Dialogs::queueConfirm(yes);
        QTest::mouseClick(win->findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts(), QStringList{question});
        QStringList now;
        for (const Row &r : staged())
            now << r.q.toString();
        QCOMPARE(now, left);
        QCOMPARE(win->DBGrid1->model()->rowCount(), left.size());
        QCOMPARE(mainCount(), 1);
        // The boxes show the pair now current (the next one after a delete).
        const QString current = left.isEmpty() ? QString() : fx->dm().tbRec->asString(QStringLiteral("Q"));
        QCOMPARE(win->RzDBMemo1->toPlainText(), current);
        if (yes && left.size() == 2)
            QCOMPARE(current, QStringLiteral("q3"));
    }

    void deleteOnEmptyStaging()
    {
        showWindow();
        QTest::mouseClick(win->RzToolbarButton3, Qt::LeftButton);
        QVERIFY(Dialogs::shownTexts().isEmpty()); // nothing to delete: no question
        Dialogs::queueConfirm(true);
        QTest::mouseClick(win->RzToolbarButton4, Qt::LeftButton);
        QCOMPARE(stagedCount(), 0);
    }

    void unreadableFileKeepsWhatWasStaged_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::newRow("missing file") << false;
        QTest::newRow("a folder") << true;
    }
    void unreadableFileKeepsWhatWasStaged()
    {
        QFETCH(bool, directory);
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(2)));
        const QList<Row> before = staged();
        QString path = files->filePath(QStringLiteral("gone.txt"));
        if (directory) {
            path = files->filePath(QStringLiteral("folder"));
            QVERIFY(QDir().mkpath(path));
        }
        const QStringList shown = readThroughButton(path);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("فایل «%1» خوانده نشد؛ فهرست پرسش ها تغییری نکرد.")
                                              .arg(QFileInfo(path).fileName())),
                 qPrintable(shown.first()));
        QCOMPARE(staged().size(), before.size());
        QCOMPARE(win->DBGrid1->model()->rowCount(), 2);
        QCOMPARE(win->RzDBMemo1->toPlainText(), QStringLiteral("q1"));
    }

    void cancelledReadingKeepsWhatItStaged()
    {
        win->progressDelayMs = 0;
        win->progressIntervalMs = 0;
        win->readChunkBytes = 512;
        showWindow();
        readThroughButton(writeFile(QStringLiteral("old.txt"), pairsFile(2, 900)));
        cancelWhen([this] { return stagedCount() >= 20; });
        const QStringList shown = readThroughButton(writeFile(QStringLiteral("big.txt"), pairsFile(3000)));
        const QList<Row> rows = staged();
        QVERIFY2(rows.size() >= 20 && rows.size() < 3000, qPrintable(QString::number(rows.size())));
        QCOMPARE(shown, QStringList{QStringLiteral("خواندن فایل لغو شد؛ %1 پرسش خوانده شده در فهرست مانده است.")
                                        .arg(rows.size())});
        // The first pairs of the file, in order; the earlier reading is gone.
        for (int i = 0; i < rows.size() - 1; ++i) {
            QCOMPARE(rows.at(i).q.toString(), QStringLiteral("q%1").arg(i + 1));
            QCOMPARE(rows.at(i).a.toString(), QStringLiteral("a%1").arg(i + 1));
        }
        QCOMPARE(win->DBGrid1->model()->rowCount(), rows.size());
        QVERIFY(!win->findChild<QProgressDialog *>(QStringLiteral("WorkProgress")));
    }

    void cancelBeforeAnythingIsStagedKeepsTheEarlierPairs()
    {
        win->progressDelayMs = 0;
        win->progressIntervalMs = 0;
        win->readChunkBytes = 512;
        showWindow();
        readThroughButton(writeFile(QStringLiteral("old.txt"), pairsFile(2, 900)));
        // A file without byte-order mark is checked as UTF-8 before anything is stored.
        cancelWhen([] { return true; });
        const QStringList shown = readThroughButton(writeFile(QStringLiteral("big.txt"), pairsFile(3000)));
        QCOMPARE(shown, QStringList{QStringLiteral("خواندن فایل لغو شد؛ فهرست پرسش ها تغییری نکرد.")});
        const QList<Row> rows = staged();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).q.toString(), QStringLiteral("q900"));
    }

    void rowColoursPainted()
    {
        showWindow();
        readThroughButton(writeFile(QStringLiteral("in.txt"), pairsFile(4)));
        selectRow(2);
        QuestionGrid *grid = win->DBGrid1;
        auto pixelInRow = [grid](int row) {
            const QRect r = grid->visualRect(grid->model()->index(row, 0));
            return grid->viewport()->grab().toImage().pixelColor(r.left() + 10, r.center().y());
        };
        const QColor odd(0xEE, 0xEB, 0xDD);
        const QColor selected(0xD5, 0xCD, 0xAA);
        QCOMPARE(pixelInRow(0), odd);        // record 1
        QVERIFY(pixelInRow(1) != odd);       // record 2: the grid's own background
        QVERIFY(pixelInRow(1) != selected);
        QCOMPARE(pixelInRow(2), selected);   // record 3: selected wins over odd
        QCOMPARE(pixelInRow(3), pixelInRow(1));
    }
};

QTEST_MAIN(TestInsertFile)
#include "tst_insertfile.moc"
