// The font dialog: Files/Font.ini read on every opening, written keeping its
// other content, and the fonts applied to the main window at once.
#include "core/AnswerDocument.h"
#include "core/FontSettings.h"
#include "UiFixture.h"
#include "ui/main/uMain.h"
#include "ui/output/uFont.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QByteArray kForeign = "; reading fonts\r\n"
                            "[Other]\r\n"
                            "Key=Value\r\n"
                            "this line is broken\r\n"
                            "\r\n"
                            "[NormalText]\r\n"
                            "Font=Nazli\r\n"
                            "Color=clGreen\r\n"
                            "\r\n"
                            "[Titr]\r\n"
                            "font=B Davat\r\n"
                            "Size=abc\r\n"
                            "Color=clBlue\r\n";

} // namespace

class TestFont : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    std::unique_ptr<TfMain> win;
    std::unique_ptr<TfFont> dlg;

    QString ini() const { return fx->dm().filePath(QStringLiteral("Files/Font.ini")); }
    QByteArray iniBytes() const
    {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const QByteArray &bytes)
    {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void create()
    {
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (900, 0, 0, 'فقه')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (900, 'پرسش', 'پرسش', 'پاسخ')");
        win = std::make_unique<TfMain>(fx->dmp());
        win->FormCreate();
        dlg = std::make_unique<TfFont>(fx->dmp(), win.get());
        TfMain::Windows windows;
        windows.font = dlg.get();
        win->attachWindows(windows);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QVERIFY(fx->dm().tbSubject->locate("SubID", 900));
        Q_EMIT win->DBGrid1->rowDoubleClicked();
    }
    // The custom colour through the colour box's "other colour" item.
    void chooseColour(QComboBox *box, const QColor &c)
    {
        Dialogs::queueColor(c);
        const int other = box->count() - 1;
        box->setCurrentIndex(other);
        Q_EMIT box->activated(other);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        dlg.reset();
        win.reset();
        fx.reset();
    }

    void confirmWritesTwelveKeysKeepingForeignContent()
    {
        writeIni(kForeign);
        create();
        dlg->FormShow();
        QCOMPARE(dlg->TextFontCmb->currentText(), QStringLiteral("Nazli"));
        QCOMPARE(TfFont::colorOf(dlg->TextColorCmb), 0x008000u);
        QCOMPARE(dlg->TextSizeEdit->text(), QStringLiteral("13")); // missing: the initial size
        QCOMPARE(dlg->TitrFontCmb->currentText(), QStringLiteral("B Davat"));
        QCOMPARE(dlg->TitrSizeEdit->text(), QStringLiteral("14")); // unreadable: the initial size
        QCOMPARE(dlg->ListFontCmb->currentText(), QStringLiteral("Tahoma"));

        dlg->TextSizeEdit->setText(QStringLiteral("20"));
        chooseColour(dlg->TextColorCmb, QColor(0x33, 0x66, 0xCC));
        dlg->ListSizeEdit->setText(QStringLiteral("11"));
        dlg->TreeFontCmb->setEditText(QStringLiteral("DejaVu Sans"));
        QTest::mouseClick(dlg->RzBitBtn1, Qt::LeftButton);
        QVERIFY2(Dialogs::shownTexts().isEmpty(), qPrintable(Dialogs::shownTexts().join('\n')));
        QCOMPARE(dlg->result(), int(QDialog::Accepted));

        const QByteArray expected = "; reading fonts\r\n"
                                    "[Other]\r\n"
                                    "Key=Value\r\n"
                                    "this line is broken\r\n"
                                    "\r\n"
                                    "[NormalText]\r\n"
                                    "Font=Nazli\r\n"
                                    "Color=$00CC6633\r\n"
                                    "Size=20\r\n"
                                    "\r\n"
                                    "[Titr]\r\n"
                                    "Font=B Davat\r\n"
                                    "Size=14\r\n"
                                    "Color=clBlue\r\n"
                                    "\r\n"
                                    "[List]\r\n"
                                    "Font=Tahoma\r\n"
                                    "Color=clBlack\r\n"
                                    "Size=11\r\n"
                                    "\r\n"
                                    "[Tree]\r\n"
                                    "Font=DejaVu Sans\r\n"
                                    "Color=clBlack\r\n"
                                    "Size=8\r\n";
        QCOMPARE(iniBytes(), expected);
        // The readers see the same values, the custom colour included.
        QStringList problems;
        const FontSettings back = readFontSettings(ini(), &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(back.normalText, (FontSetting{QStringLiteral("Nazli"), 0xCC6633u, 20}));

        // Applied at once: the text styles, the shown document, the list and the tree.
        QCOMPARE(win->RVStyle1[NormalTextStyle].format.pointSize, 20.0);
        QCOMPARE(*win->RVStyle1[NormalTextStyle].format.color, 0xCC6633u);
        QVERIFY(win->RVStyle1[HeadingStyle].format.bold);
        QTextCursor c = win->RichView1->document()->find(QStringLiteral("پاسخ"), 0,
                                                         QTextDocument::FindWholeWords);
        c = win->RichView1->document()->find(QStringLiteral("پاسخ"), c); // the answer, after its label
        QVERIFY(!c.isNull());
        QCOMPARE(c.charFormat().fontPointSize(), 20.0);
        QCOMPARE(c.charFormat().foreground().color(), QColor(0x33, 0x66, 0xCC));
        QCOMPARE(win->DBGrid1->font().pointSize(), 11);
        QCOMPARE(win->dxDBTreeView1->font().family(), QStringLiteral("DejaVu Sans"));

        // Opening again shows the file's values.
        dlg->RzBitBtn2Click();
        dlg->FormShow();
        QCOMPARE(dlg->TextSizeEdit->text(), QStringLiteral("20"));
        QCOMPARE(TfFont::colorOf(dlg->TextColorCmb), 0xCC6633u);
        QCOMPARE(dlg->TextColorCmb->currentText(), QStringLiteral("$00CC6633"));
    }

    void badSizeIsRefusedAndNothingWritten_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("above 200") << "201";
        QTest::newRow("a fraction") << "12.5";
        QTest::newRow("empty") << "";
        QTest::newRow("a sign") << "+12";
    }
    void badSizeIsRefusedAndNothingWritten()
    {
        QFETCH(QString, size);
        writeIni(kForeign);
        create();
        const QFont listFont = win->DBGrid1->font();
        const rich::StyleSheet styles = win->RVStyle1;
        dlg->FormShow();
        dlg->TreeSizeEdit->setText(size);
        dlg->TextSizeEdit->setText(QStringLiteral("30"));
        QTest::mouseClick(dlg->RzBitBtn1, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts(), QStringList{"اندازه فونت باید عددی صحیح بین 1 تا 200 باشد."});
        QCOMPARE(iniBytes(), kForeign);
        QCOMPARE(win->RVStyle1[NormalTextStyle].format.pointSize, styles[NormalTextStyle].format.pointSize);
        QCOMPARE(win->DBGrid1->font(), listFont);
    }

    void initialSettingsThenCloseChangesNothing()
    {
        writeIni(kForeign);
        create();
        const rich::StyleSheet styles = win->RVStyle1;
        dlg->FormShow();
        QTest::mouseClick(dlg->RzBitBtn2, Qt::LeftButton);
        QCOMPARE(dlg->TextFontCmb->currentText(), QStringLiteral("B Koodak"));
        QCOMPARE(TfFont::colorOf(dlg->TitrColorCmb), 0xFF0000u);
        QCOMPARE(dlg->TitrSizeEdit->text(), QStringLiteral("14"));
        QCOMPARE(dlg->ListSizeEdit->text(), QStringLiteral("8"));
        dlg->reject();
        QCOMPARE(iniBytes(), kForeign);
        QCOMPARE(win->RVStyle1[NormalTextStyle].format.family, styles[NormalTextStyle].format.family);
    }

    // The colour boxes name their colours in Persian; the file keeps the
    // colour text's own names.
    void colourChoicesNamedInPersian_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("black") << 0x000000u << QStringLiteral("سیاه") << "clBlack";
        QTest::newRow("maroon") << 0x000080u << QStringLiteral("زرشکی") << "clMaroon";
        QTest::newRow("navy") << 0x800000u << QStringLiteral("سرمه‌ای") << "clNavy";
        QTest::newRow("red") << 0x0000FFu << QStringLiteral("قرمز") << "clRed";
        QTest::newRow("blue") << 0xFF0000u << QStringLiteral("آبی") << "clBlue";
        QTest::newRow("sky blue") << 0xF0CAA6u << QStringLiteral("آبی آسمانی") << "clSkyBlue";
    }
    void colourChoicesNamedInPersian()
    {
        QFETCH(uint, value);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        writeIni(kForeign);
        create();
        dlg->FormShow();
        QComboBox *box = dlg->TreeColorCmb;
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        for (int i = 0; i < box->count(); ++i)
            QVERIFY2(!box->itemText(i).contains(latin), qPrintable(box->itemText(i)));

        const int item = box->findText(shown);
        QVERIFY2(item >= 0, qPrintable(shown));
        box->setCurrentIndex(item);
        Q_EMIT box->activated(item);
        QCOMPARE(TfFont::colorOf(box), quint32(value));
        QTest::mouseClick(dlg->RzBitBtn1, Qt::LeftButton);
        const QByteArray written = iniBytes();
        const qsizetype section = written.indexOf("[Tree]");
        QVERIFY(section >= 0);
        const qsizetype key = written.indexOf("Color=", section);
        QVERIFY(key > section);
        const qsizetype end = written.indexOf('\r', key);
        QCOMPARE(QString::fromLatin1(written.mid(key + 6, end - key - 6)), stored);
    }

    void fontButtonOpensTheDialog()
    {
        writeIni(kForeign);
        create();
        QVERIFY(win->AdvGlowButton3->isEnabled());
        bool shown = false;
        QTimer::singleShot(0, this, [&] {
            shown = dlg->isVisible();
            QCOMPARE(dlg->TextFontCmb->currentText(), QStringLiteral("Nazli"));
            dlg->reject();
        });
        QTest::mouseClick(win->AdvGlowButton3, Qt::LeftButton);
        QVERIFY(shown);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("تنظيمات فونت"));
        QCOMPARE(dlg->size(), QSize(450, 211));
    }
};

QTEST_MAIN(TestFont)
#include "tst_font.moc"
