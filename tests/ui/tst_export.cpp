// The administrator's "ذخیره در فایل": a subject's questions as a plain-text
// file in Windows-1256, compared byte for byte.
#include "UiFixture.h"
#include "ui/main/uMain.h"
#include "ui/output/AnswerViewMenu.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/QuestionGrid.h"

#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    std::unique_ptr<TfMain> win;
    QTemporaryDir out;

    void create()
    {
        fx->dm().AdminUser = true;
        win = std::make_unique<TfMain>(fx->dmp());
        win->FormCreate();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    }
    void selectSubject(qint64 id) { QVERIFY(fx->dm().tbSubject->locate("SubID", id)); }
    QToolButton *button() { return win->findChild<QToolButton *>(QStringLiteral("RzToolbarButton18")); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (900, 0, 1, 'نماز'), (901, 0, 2, 'خالی')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (900, ?, 'q', ?)",
                 {QStringLiteral("یک سؤال"), QStringLiteral("بله\nدو ۲")});
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (900, 'دوم', 'دوم', '')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (901 + 1000, 'other', 'other', 'x')");
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        win.reset();
        fx.reset();
    }

    void writesTheSubjectByteForByte()
    {
        create();
        QVERIFY(button()->isEnabled());
        QVERIFY(button()->isVisible());
        selectSubject(900);
        // The list stands on the first question and shows it.
        win->QlistPageCtrl->setActivePage(win->TabView);
        QCOMPARE(fx->dm().tbMain->recNo(), 1);
        // The dialog offers RTF files; the file still becomes plain text with ".doc".
        Dialogs::queueFileName(out.filePath(QStringLiteral("subject.rtf")));
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY2(Dialogs::shownTexts().isEmpty(), qPrintable(Dialogs::shownTexts().join('\n')));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("subject.rtf"))));
        const QByteArray expected = QByteArray("\xe3\xe6\xd6\xe6\xda:\r\n"      // موضوع:
                                               "\xe4\xe3\xc7\xd2\r\n"           // نماز
                                               "\x81\xd1\xd3\xd4:\r\n"          // پرسش:
                                               "\xed\x98 \xd3\xc4\xc7\xe1\r\n"  // یک سؤال, with ی as ي
                                               "\x81\xc7\xd3\xce:\r\n"          // پاسخ:
                                               "\xc8\xe1\xe5\r\n"               // بله
                                               "\xcf\xe6 2\r\n"                 // دو ۲, the break inside the answer
                                               "\x81\xd1\xd3\xd4:\r\n"
                                               "\xcf\xe6\xe3\r\n"               // دوم
                                               "\x81\xc7\xd3\xce:\r\n"
                                               "\r\n");                         // the empty answer
        QCOMPARE(readAll(out.filePath(QStringLiteral("subject.doc"))), expected);
        // The walk leaves the list on its last question, and the view shows it.
        QCOMPARE(fx->dm().tbMain->recNo(), 2);
        QVERIFY(win->RichView1->toPlainText().contains(QStringLiteral("دوم")));
    }

    void subjectWithoutQuestionsGivesTwoLines()
    {
        create();
        selectSubject(901);
        Dialogs::queueFileName(out.filePath(QStringLiteral("empty")));
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(readAll(out.filePath(QStringLiteral("empty.doc"))),
                 QByteArray("\xe3\xe6\xd6\xe6\xda:\r\n\xce\xc7\xe1\xed\r\n"));
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QDir(out.path()).mkpath(QStringLiteral("folder"));
        QTest::newRow("a folder") << "folder" << "یک پوشه است";
        QTest::newRow("a missing folder") << "missing/x.txt" << "ذخیره نشد";
        QTest::newRow("inside a file") << "old.doc/x" << "ذخیره نشد";
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        create();
        selectSubject(900);
        QFile old(out.filePath(QStringLiteral("old.doc")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep");
        old.close();
        const QStringList before = QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        Dialogs::queueFileName(out.filePath(typed));
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY2(Dialogs::shownTexts().first().contains(message), qPrintable(Dialogs::shownTexts().first()));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(readAll(old.fileName()), QByteArray("keep"));
    }

    void replacesAnExistingFileAndCancelWritesNothing()
    {
        create();
        selectSubject(901);
        const QString path = out.filePath(QStringLiteral("again.doc"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x'));
        old.close();
        Dialogs::queueFileName(path);
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(readAll(path).size(), 14);
        // No name chosen: nothing happens.
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(readAll(path).size(), 14);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
