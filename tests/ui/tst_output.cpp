// The answer views' context menu (copy, save as RTF, print) and the print
// preview, driven on the main window and the search window.
#include "core/AnswerDocument.h"
#include "FullDisk.h"
#include "PdfText.h"
#include "UiFixture.h"
#include "ui/admin/MoveUnit.h"
#include "ui/main/uMain.h"
#include "ui/output/AnswerViewMenu.h"
#include "render/AnswerPages.h"
#include "render/PageLayout.h"
#include "ui/output/PreviewUnit.h"
#include "core/rtf/RtfReader.h"
#include "ui/search/uSearch.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/QuestionGrid.h"
#include "render/RichTextRender.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include "ui/output/PagePreview.h"
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QWheelEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kQuestion = QStringLiteral("نماز Qt 6 {x} \\par\nخط دوم ") + QString::fromUcs4(U"\U0001F600");
const QString kAnswer = QStringLiteral("پاسخ اول\nپاسخ دوم ی ۱۲");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pages of a PDF file written by Qt.
int pdfPages(const QString &path)
{
    const QString text = QString::fromLatin1(readAll(path));
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

// A document of about `pages` A4 pages of Persian paragraphs.
std::unique_ptr<QTextDocument> longDocument(int paragraphs)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor c(doc.get());
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            c.insertBlock();
        c.insertText(QStringLiteral("بند %1: متن پاسخ برای چاپ").arg(i + 1));
    }
    return doc;
}

// The letters a page is painted with, each with its box in points from the
// page's top left corner.
class LetterRecorder : public PageCanvas
{
public:
    struct Letter
    {
        QString text;
        QRectF box;
    };

    explicit LetterRecorder(const AnswerPages &pages)
        : m_margin(pages.pageLayout().paintRect(QPageLayout::Point).topLeft())
    {
    }

    bool keepsText() const override { return true; }
    void fillRect(const QRectF &, const QColor &) override {}
    void drawGlyphs(const QGlyphRun &run, const QPointF &origin, const QColor &, const RunText &text) override
    {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        int glyph = 0;
        for (const RunText::Cluster &c : text.clusters) {
            QRectF box;
            for (int g = glyph; g < glyph + c.glyphs; ++g) {
                const QPointF at = origin + places.at(g);
                box |= QRectF(at.x(), at.y() - run.rawFont().ascent(), advances.at(g).x(),
                              run.rawFont().ascent() + run.rawFont().descent());
            }
            glyph += c.glyphs;
            const qreal toPoints = 72.0 / AnswerPages::kLayoutDpi;
            const QRectF points(m_margin + box.topLeft() * toPoints, box.size() * toPoints);
            for (QChar ch : text.text.mid(c.from, c.length))
                letters << Letter{QString(ch), points};
        }
    }

    QList<Letter> letters;

private:
    QPointF m_margin;
};

// A letter that a reader sees (not a blank, not a joiner).
bool isVisibleLetter(QChar c)
{
    return !c.isSpace() && c.category() != QChar::Other_Format;
}

QString sortedLetters(const QString &text)
{
    QList<QChar> letters;
    for (QChar c : text) {
        if (isVisibleLetter(c))
            letters << c;
    }
    std::sort(letters.begin(), letters.end());
    return QString(letters.constData(), letters.size());
}

// The answer document of the views for an answer, as the preview gets it.
std::unique_ptr<QTextDocument> answerDocument(const QString &answer)
{
    auto doc = std::make_unique<QTextDocument>();
    renderRichText(composeAnswerDocument(QStringLiteral("علوم/فیزیک"), QStringLiteral("نور چیست؟"), answer),
                   answerStyleSheet(), doc.get());
    return doc;
}

} // namespace

class TestOutput : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    std::unique_ptr<TfMain> win;
    QTemporaryDir out;

    void createMain()
    {
        fx->exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (900, 0, 99, 'فقه'), (901, 900, 1, 'نماز')");
        fx->exec("INSERT INTO Main (P, Q, Q2, A) VALUES (901, ?, 'نماز', ?)", {kQuestion, kAnswer});
        win = std::make_unique<TfMain>(fx->dmp());
        win->FormCreate();
        win->resize(1000, 780);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QVERIFY(fx->dm().tbSubject->locate("SubID", 901));
        Q_EMIT win->DBGrid1->rowDoubleClicked();
        QCOMPARE(win->QlistPageCtrl->activePage(), win->TabView);
    }

    QAction *action(QWidget *window, const char *name)
    {
        auto *a = window->findChild<QAction *>(QString::fromLatin1(name));
        return a;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        win.reset();
        fx.reset();
    }

    void menuHasItsThreeEntries()
    {
        createMain();
        QCOMPARE(win->RichView1->contextMenuPolicy(), Qt::CustomContextMenu);
        auto *menu = win->findChild<QMenu *>(QStringLiteral("PopupMenu2"));
        QVERIFY(menu);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"کپی", "ذخیره rtf", "چاپ"}));
        for (const char *name : {"N5", "rtf1", "N6"})
            QVERIFY(action(win.get(), name) && action(win.get(), name)->isVisible());
    }

    void copyWithAndWithoutSelection()
    {
        createMain();
        QClipboard *clip = QGuiApplication::clipboard();
        // Nothing selected: the clipboard's text becomes empty.
        clip->setText(QStringLiteral("old"));
        QVERIFY(!win->RichView1->textCursor().hasSelection());
        action(win.get(), "N5")->trigger();
        QCOMPARE(clip->text(), QString());

        // A selection over three paragraphs: plain text with CR LF paragraph ends.
        QTextDocument *doc = win->RichView1->document();
        const QTextBlock from = doc->findBlock(doc->toPlainText().indexOf(QStringLiteral("Qt 6")));
        QTextCursor c(doc);
        c.setPosition(from.position());
        c.setPosition(from.position() + from.length() + 6, QTextCursor::KeepAnchor);
        win->RichView1->setTextCursor(c);
        action(win.get(), "N5")->trigger();
        QCOMPARE(clip->text(), QStringLiteral("نماز Qt 6 {x} \\par\r\nخط دوم"));
        QVERIFY(clip->mimeData()->hasHtml() == false);

        // Select all: every paragraph, rules as empty lines, no trailing break.
        win->RichView1->selectAll();
        action(win.get(), "N5")->trigger();
        const QString all = clip->text();
        QVERIFY(all.startsWith(QStringLiteral("موضوع: فقه/نماز\r\n\r\nپرسش:\r\n")));
        QVERIFY(all.endsWith(QStringLiteral("پاسخ:\r\nپاسخ اول\r\nپاسخ دوم ی ۱۲")));
        QVERIFY(!all.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
    }

    void saveRtfWritesTheWholeDocument_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("another extension is replaced") << "answer.txt" << "answer.rtf";
        QTest::newRow("several dots") << "a.b.c" << "a.b.rtf";
        QTest::newRow("no extension") << "answer" << "answer.rtf";
    }
    void saveRtfWritesTheWholeDocument()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        createMain();
        // A selection does not limit what is saved.
        win->RichView1->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        Dialogs::queueFileName(out.filePath(typed));
        action(win.get(), "rtf1")->trigger();
        QVERIFY2(Dialogs::shownTexts().isEmpty(), qPrintable(Dialogs::shownTexts().join('\n')));
        const QByteArray rtf = readAll(out.filePath(written));
        QVERIFY(rtf.startsWith("{\\rtf1"));
        const rich::Document back = rtf::read(rtf);
        QCOMPARE(back.plainText(), win->answerDocument().plainText());
        for (const rich::Block &b : back.blocks)
            QVERIFY(b.rightToLeft);
        // The labels keep the heading style: bold, in the heading's font.
        const rich::Run label = back.blocks.at(2).runs.at(0);
        QCOMPARE(label.text, QStringLiteral("پرسش:"));
        QVERIFY(label.format.bold);
        QCOMPARE(label.format.family, win->RVStyle1[HeadingStyle].format.family);
        if (typed != written)
            QVERIFY(!QFile::exists(out.filePath(typed)));
        QFile::remove(out.filePath(written));
    }

    // A full disk is said in Persian, and nothing is left on it.
    void saveRtfOnAFullDiskSaysSo()
    {
        testing::FullDisk disk;
        if (!disk.usable())
            QSKIP(qPrintable(disk.whyNot()));
        createMain();
        Dialogs::queueFileName(disk.filePath(QStringLiteral("answer.rtf")));
        action(win.get(), "rtf1")->trigger();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QString shown = Dialogs::shownTexts().first();
        QVERIFY2(shown.contains(QStringLiteral("فضای خالی دیسک تمام شده است")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("Unknown error")), qPrintable(shown));
        QCOMPARE(disk.entries(), QStringList());
    }

    void saveRtfReplacesAnExistingFileAndRemembersTheFolder()
    {
        createMain();
        const QString path = out.filePath(QStringLiteral("old.rtf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old content");
        f.close();
        Dialogs::queueFileName(path);
        action(win.get(), "rtf1")->trigger();
        QCOMPARE(rtf::read(readAll(path)).plainText(), win->answerDocument().plainText());
        QCOMPARE(win->RzSaveDialog1->folder(), QFileInfo(path).absolutePath());
        // Cancelling the dialog writes nothing and says nothing.
        action(win.get(), "rtf1")->trigger();
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void saveRtfRefusesWhatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QDir(out.path()).mkpath(QStringLiteral("folder"));
        QTest::newRow("a folder") << "folder" << "یک پوشه است";
        QTest::newRow("only a dot in a missing folder") << "missing/." << "نام فایل نیست";
        QTest::newRow("a folder that does not exist") << "missing/answer.txt" << "ذخیره نشد";
        QTest::newRow("a folder that is a file") << "plain.rtf/answer" << "ذخیره نشد";
    }
    void saveRtfRefusesWhatCannotBeWritten()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        createMain();
        QFile plain(out.filePath(QStringLiteral("plain.rtf")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QStringList before = QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        Dialogs::queueFileName(out.filePath(typed));
        action(win.get(), "rtf1")->trigger();
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY2(Dialogs::shownTexts().first().contains(message), qPrintable(Dialogs::shownTexts().first()));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(readAll(plain.fileName()), QByteArray());
    }

    void searchFullViewSavesTheCurrentHit()
    {
        createMain();
        TMoveForm picker(fx->dmp(), win.get());
        TfSearch search(fx->dmp(), &picker, &win->RVStyle1, win.get());
        search.FormCreate();
        picker.FormCreate();
        search.show();
        search.SearchEdit->setText(QStringLiteral("نماز"));
        QTest::mouseClick(search.RzBitBtn5, Qt::LeftButton);
        QTRY_COMPARE(fx->dm().tbQASearch->recordCount(), 1);
        search.DBGrid1DblClick();
        QVERIFY(search.fullDocument().plainText().contains(QStringLiteral("پاسخ دوم")));
        // The search window has a dialog of its own.
        QVERIFY(search.RzSaveDialog1 != win->RzSaveDialog1);
        Dialogs::queueFileName(out.filePath(QStringLiteral("hit.doc")));
        search.findChild<QAction *>(QStringLiteral("rtf1"))->trigger();
        const rich::Document back = rtf::read(readAll(out.filePath(QStringLiteral("hit.rtf"))));
        QCOMPARE(back.plainText(), search.fullDocument().plainText());
        QVERIFY(back.plainText().startsWith(QStringLiteral("موضوع: فقه/نماز")));
    }

    void previewPagesAndStatus()
    {
        const auto doc = longDocument(160);
        TPreviewForm form(doc.get());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int pages = form.pageCount();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        auto state = [&] {
            return QStringList{form.lblPrintPreviewStatus->text(), QString::number(form.btnPrintFirst->isEnabled()),
                               QString::number(form.btnPrintPrior->isEnabled()),
                               QString::number(form.btnPrintNext->isEnabled()),
                               QString::number(form.btnPrintLast->isEnabled())};
        };
        const QString of = QStringLiteral(" از %1").arg(pages);
        QCOMPARE(state(), (QStringList{"1" + of, "0", "0", "1", "1"}));
        QTest::mouseClick(form.btnPrintNext, Qt::LeftButton);
        QCOMPARE(state(), (QStringList{"2" + of, "1", "1", "1", "1"}));
        QTest::mouseClick(form.btnPrintLast, Qt::LeftButton);
        QCOMPARE(state(), (QStringList{QString::number(pages) + of, "1", "1", "0", "0"}));
        QTest::mouseClick(form.btnPrintPrior, Qt::LeftButton);
        QCOMPARE(state(), (QStringList{QString::number(pages - 1) + of, "1", "1", "1", "1"}));
        QTest::mouseClick(form.btnPrintFirst, Qt::LeftButton);
        QCOMPARE(state(), (QStringList{"1" + of, "0", "0", "1", "1"}));
        QCOMPARE(form.rvpp->currentPage(), 1);
        for (auto *b : {form.btnPrintFirst, form.btnPrintPrior, form.btnPrintNext, form.btnPrintLast})
            QCOMPARE(b->property("tag").toInt(), b == form.btnPrintFirst ? 1 : b == form.btnPrintPrior ? 2 : b == form.btnPrintNext ? 3 : 4);
    }

    void previewOfOnePageHasNoPageButtons()
    {
        const auto doc = longDocument(3);
        TPreviewForm form(doc.get());
        form.show();
        QCOMPARE(form.pageCount(), 1);
        QCOMPARE(form.lblPrintPreviewStatus->text(), QStringLiteral("1 از 1"));
        for (auto *b : {form.btnPrintFirst, form.btnPrintPrior, form.btnPrintNext, form.btnPrintLast})
            QVERIFY(!b->isEnabled());
        QCOMPARE(form.windowTitle(), QStringLiteral("پيش نمايش چاپ"));
        QCOMPARE(form.rvpp->zoomMode(), PagePreview::FitToWidth);
        QStringList items;
        for (int i = 0; i < form.cmbZoom->count(); ++i)
            items << form.cmbZoom->itemText(i);
        QCOMPARE(items, (QStringList{"200%", "150%", "100%", "75%", "50%", "25%", "10%", "عرض صفحه", "تمام صفحه"}));
    }

    void zoomRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("percent"); // 0: refused, the zoom stays
        QTest::newRow("a number") << "75" << 75;
        QTest::newRow("a number with %") << "75%" << 75;
        QTest::newRow("blanks around") << "  150%  " << 150;
        QTest::newRow("lowest") << "10" << 10;
        QTest::newRow("highest") << "500%" << 500;
        QTest::newRow("below 10") << "9" << 0;
        QTest::newRow("above 500") << "501" << 0;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("only %") << "%" << 0;
        QTest::newRow("a fraction") << "75.5" << 0;
    }
    void zoomRule()
    {
        QFETCH(QString, typed);
        QFETCH(int, percent);
        const auto doc = longDocument(20);
        TPreviewForm form(doc.get());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.cmbZoom->setEditText(QStringLiteral("200%"));
        QTest::keyClick(form.cmbZoom->lineEdit(), Qt::Key_Return);
        QCOMPARE(qRound(form.rvpp->zoomFactor() * 100), 200);
        Dialogs::clearShownTexts();

        form.cmbZoom->lineEdit()->selectAll();
        form.cmbZoom->setEditText(typed);
        QTest::keyClick(form.cmbZoom->lineEdit(), Qt::Key_Enter);
        if (percent > 0) {
            QVERIFY(Dialogs::shownTexts().isEmpty());
            QCOMPARE(form.rvpp->zoomMode(), PagePreview::CustomZoom);
            QCOMPARE(qRound(form.rvpp->zoomFactor() * 100), percent);
            QCOMPARE(form.cmbZoom->currentText(), QStringLiteral("%1%").arg(percent));
        } else {
            QCOMPARE(Dialogs::shownTexts(), QStringList{"لطفا عددى بين 10 تا 500 وارد نماييد."});
            QCOMPARE(qRound(form.rvpp->zoomFactor() * 100), 200);
            QCOMPARE(form.cmbZoom->currentText(), QStringLiteral("200%"));
        }
    }

    void zoomModesFromTheList()
    {
        const auto doc = longDocument(20);
        TPreviewForm form(doc.get());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.cmbZoom->setEditText(QStringLiteral("25"));
        QTest::keyClick(form.cmbZoom->lineEdit(), Qt::Key_Return);
        QCOMPARE(form.cmbZoom->currentText(), QStringLiteral("25%"));
        form.cmbZoom->setCurrentIndex(form.cmbZoom->findText(QStringLiteral("عرض صفحه")));
        Q_EMIT form.cmbZoom->activated(form.cmbZoom->currentIndex());
        QCOMPARE(form.rvpp->zoomMode(), PagePreview::FitToWidth);
        const int fitted = qRound(form.rvpp->zoomFactor() * 100);
        QVERIFY(fitted != 25);
        QTRY_COMPARE(form.cmbZoom->currentText(), QStringLiteral("%1%").arg(qRound(form.rvpp->zoomFactor() * 100)));
        form.cmbZoom->setCurrentIndex(form.cmbZoom->findText(QStringLiteral("تمام صفحه")));
        Q_EMIT form.cmbZoom->activated(form.cmbZoom->currentIndex());
        QCOMPARE(form.rvpp->zoomMode(), PagePreview::FitInView);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void marginsAndNoBackground()
    {
        const QMarginsF m = answerPageLayout().margins(QPageLayout::Millimeter);
        QCOMPARE(m, QMarginsF(20, 15, 15, 20));
        auto doc = longDocument(3);
        QTextFrameFormat frame = doc->rootFrame()->frameFormat();
        frame.setBackground(Qt::red);
        doc->rootFrame()->setFrameFormat(frame);
        TPreviewForm form(doc.get());
        QCOMPARE(form.printer()->pageLayout().margins(QPageLayout::Millimeter), QMarginsF(20, 15, 15, 20));
        const QTextDocument *laid = form.pages().document();
        QVERIFY(!laid->rootFrame()->frameFormat().hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(laid->rootFrame()->frameFormat().margin(), 0.0);
        QCOMPARE(form.pages().pageLayout().margins(QPageLayout::Millimeter), QMarginsF(20, 15, 15, 20));
    }

    void printsTheChosenRange()
    {
        const auto doc = longDocument(400);
        TPreviewForm form(doc.get());
        QVERIFY2(form.pageCount() >= 5, qPrintable(QString::number(form.pageCount())));
        form.printer()->setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
        form.printer()->setOutputFileName(pdf);

        // Cancelled: nothing printed.
        form.RzBitBtn1Click();
        QVERIFY(!QFile::exists(pdf));

        Dialogs::queuePrint({false, 2, 3, 2, false});
        form.RzBitBtn1Click();
        QCOMPARE(pdfPages(pdf), 2);
        QCOMPARE(form.printer()->copyCount(), 2);
        QVERIFY(!form.printer()->collateCopies());
        QCOMPARE(form.printer()->docName(), QStringLiteral("Test"));

        Dialogs::queuePrint({});
        form.RzBitBtn1Click();
        QCOMPARE(pdfPages(pdf), form.pageCount());
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void savesPagesAsPdf()
    {
        const auto doc = longDocument(160);
        TPreviewForm form(doc.get());
        Dialogs::queueFileName(out.filePath(QStringLiteral("pages.txt")));
        QTest::mouseClick(form.btnSavePdf, Qt::LeftButton);
        const QByteArray pdf = readAll(out.filePath(QStringLiteral("pages.pdf")));
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(pdfPages(out.filePath(QStringLiteral("pages.pdf"))), form.pageCount());
        // Text stays text: the fonts carry their character maps.
        QVERIFY(pdf.contains("/ToUnicode"));
        Dialogs::queueFileName(out.filePath(QStringLiteral("missing/pages.pdf")));
        QTest::mouseClick(form.btnSavePdf, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("ذخیره نشد")));
    }

    // What the preview shows is what the PDF holds: every word pdftotext
    // finds in the saved PDF covers the same letters on the preview's page.
    void previewLaysOutTheLinesOfThePdf()
    {
        if (!testing::havePdfToText())
            QSKIP("pdftotext (poppler-utils, scripts/install-deps.sh) is not installed");
        QString answer;
        for (int i = 0; i < 6; ++i)
            answer += QStringLiteral("پرسش: متن‌ها در Unicode و Qt 6 به‌درستی نمایش داده می‌شوند، «نمونه» (بند %1) و "
                                     "version 2.0 نیز؛ آیا درست است؟ بله.\n").arg(i + 1);
        const auto doc = answerDocument(answer);
        TPreviewForm form(doc.get());
        QCOMPARE(form.rvpp->pages(), &form.pages());
        const QString pdf = out.filePath(QStringLiteral("mixed.pdf"));
        Dialogs::queueFileName(pdf);
        QTest::mouseClick(form.btnSavePdf, Qt::LeftButton);
        QVERIFY(Dialogs::shownTexts().isEmpty());

        const QList<testing::PdfWord> words = testing::pdfWords(pdf);
        QVERIFY(words.size() > 100);
        int pdfLetters = 0;
        int previewLetters = 0;
        for (int page = 0; page < form.pageCount(); ++page) {
            LetterRecorder shown(*form.rvpp->pages());
            form.rvpp->pages()->paintPage(page, shown);
            for (const LetterRecorder::Letter &l : std::as_const(shown.letters))
                previewLetters += isVisibleLetter(l.text.at(0)) ? 1 : 0;
            for (const testing::PdfWord &w : words) {
                if (w.page != page)
                    continue;
                QString inside;
                for (const LetterRecorder::Letter &l : std::as_const(shown.letters)) {
                    const QPointF c = l.box.center();
                    if (c.y() > w.box.top() && c.y() < w.box.bottom() && c.x() > w.box.left() - 0.5 &&
                        c.x() < w.box.right() + 0.5)
                        inside += l.text;
                }
                QCOMPARE(sortedLetters(inside), sortedLetters(w.text));
                pdfLetters += sortedLetters(w.text).size();
            }
        }
        QCOMPARE(pdfLetters, previewLetters);
    }

    // Text copied or extracted from the PDF is the answer's own text: base
    // letters (not presentation forms), ZWNJ, ligatures taken apart, words
    // in their order.
    void pdfTextIsTheAnswersText_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("non-joiners") << QStringLiteral("گام‌های آن نتیجه‌ای علمی است که می‌شود آن را به‌کار برد");
        QTest::newRow("lam-alef and tanwin") << QStringLiteral("معمولاً اطلاعات بالا و لازم را نگه دارید");
        QTest::newRow("full stops at the ends") << QStringLiteral("این پاسخ است.\nآن نیز پاسخ دیگری است.");
        QString wrapped;
        for (int i = 0; i < 40; ++i)
            wrapped += QStringLiteral("کتاب‌های دانش‌آموزان ");
        QTest::newRow("a paragraph over several lines") << wrapped.trimmed();
    }
    void pdfTextIsTheAnswersText()
    {
        QFETCH(QString, answer);
        if (!testing::havePdfToText())
            QSKIP("pdftotext (poppler-utils, scripts/install-deps.sh) is not installed");
        const auto doc = answerDocument(answer);
        const QString pdf = out.filePath(QStringLiteral("answer.pdf"));
        QString reason;
        QVERIFY2(writePdf(doc.get(), pdf, &reason), qPrintable(reason));
        const QStringList lines = testing::pdfTextLines(pdf);
        const qsizetype label = lines.indexOf(QStringLiteral("پاسخ:"));
        QVERIFY2(label >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.at(label - 1), QStringLiteral("نور چیست؟"));
        // A line the page wrapped reads as the space it was wrapped at.
        QCOMPARE(lines.mid(label + 1).join(QLatin1Char(' ')), answer.split(QLatin1Char('\n')).join(QLatin1Char(' ')));
    }

    void pdfEmbedsTheFontsOfThePages()
    {
        if (!testing::havePdfToText())
            QSKIP("pdffonts (poppler-utils, scripts/install-deps.sh) is not installed");
        const auto doc = answerDocument(QStringLiteral("پاسخ با Latin و ۱۲۳"));
        const QString pdf = out.filePath(QStringLiteral("fonts.pdf"));
        QVERIFY(writePdf(doc.get(), pdf));
        const QList<testing::PdfFont> fonts = testing::pdfFonts(pdf);
        QVERIFY(!fonts.isEmpty());
        for (const testing::PdfFont &f : fonts)
            QVERIFY2(f.embedded, qPrintable(f.name));
        // The font the answer is laid out with, as the screen finds it.
        QTextCursor answerText(doc.get());
        answerText.movePosition(QTextCursor::End);
        const QString family = QRawFont::fromFont(answerText.charFormat().font()).familyName().remove(QLatin1Char(' '));
        QVERIFY2(std::any_of(fonts.begin(), fonts.end(), [&](const testing::PdfFont &f) { return f.name.contains(family); }),
                 qPrintable(family));
    }

    void wheelScrollsTwentyPixelsAndWideZoomShowsTheLineStarts()
    {
        const auto doc = longDocument(160);
        TPreviewForm form(doc.get());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.cmbZoom->setEditText(QStringLiteral("150%"));
        QTest::keyClick(form.cmbZoom->lineEdit(), Qt::Key_Return);
        QCOMPARE(qRound(form.rvpp->zoomFactor() * 100), 150);
        // Right-to-left lines start at the right edge.
        const QScrollBar *h = form.rvpp->horizontalScrollBar();
        QVERIFY(h->maximum() > 0);
        QCOMPARE(h->value(), h->maximum());

        QScrollBar *v = form.rvpp->verticalScrollBar();
        v->setValue(100);
        auto wheel = [&](int delta) {
            const QPointF at(form.rvpp->viewport()->rect().center());
            QWheelEvent e(at, form.rvpp->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(form.rvpp->viewport(), &e);
        };
        wheel(-120);
        QCOMPARE(v->value(), 120);
        wheel(-240);
        QCOMPARE(v->value(), 160);
        wheel(120);
        QCOMPARE(v->value(), 140);
    }

    // Closing the window takes the focus from the zoom box while the window
    // is being destroyed; the box then takes its text for a chosen item. It
    // must not zoom a window that is half gone (under the undefined-behaviour
    // sanitizer that is a call on an object whose destructor has started).
    void closingThePreviewLeavesTheZoomAlone()
    {
        const auto doc = longDocument(20);
        auto *form = new TPreviewForm(doc.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->cmbZoom->lineEdit()->setFocus();
        QTRY_VERIFY(form->cmbZoom->lineEdit()->hasFocus());
        QCOMPARE(form->cmbZoom->currentIndex(), 0);
        form->cmbZoom->setEditText(QStringLiteral("50%"));
        QSignalSpy zoomed(form->rvpp, &PagePreview::previewChanged);
        delete form;
        QCOMPARE(zoomed.count(), 0);
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void printEntryOpensThePreviewOfTheView()
    {
        createMain();
        int pages = 0;
        QString status;
        QTimer::singleShot(0, this, [&] {
            QVERIFY(PreviewForm);
            pages = PreviewForm->pageCount();
            status = PreviewForm->lblPrintPreviewStatus->text();
            PreviewForm->reject();
        });
        action(win.get(), "N6")->trigger();
        QCOMPARE(pages, 1);
        QCOMPARE(status, QStringLiteral("1 از 1"));
        QVERIFY(!PreviewForm);
        QVERIFY(!win->findChild<TPreviewForm *>());
    }
};

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
