#include "seed/DataFolder.h"
#include "seed/InfoPages.h"
#include "ui/main/uView.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QtTest>

class TestView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString page(const QString &name) const { return m_dir.path() + QStringLiteral("/Files/") + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qakb::seed::InitOptions options;
        options.adminPassword = QStringLiteral("x");
        qakb::seed::initDataFolder(m_dir.path(), options);
    }

    void viewerAsDesigned()
    {
        TfView v;
        QCOMPARE(v.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(v.size(), QSize(657, 424));
        auto *view = v.findChild<QTextBrowser *>(QStringLiteral("RichView1"));
        QVERIFY(view);
        QVERIFY(view->isReadOnly());
        QCOMPARE(view->frameShape(), QFrame::NoFrame);
        QCOMPARE(view->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(view->palette().brush(QPalette::Base).style(), Qt::TexturePattern);
    }

    void loadsPersianPage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Markaz") << "Markaz.rtf" << QStringLiteral("معرفی مرکز") << QStringLiteral("معرفی مرکز");
        QTest::newRow("Site") << "Site.rtf" << QStringLiteral("سایت‌های مرکز") << QStringLiteral("سایت های مرکز");
        QTest::newRow("Pasokh") << "Pasokh.rtf" << QStringLiteral("عرصه‌های پاسخگویی") << QStringLiteral("پاسخگویی");
    }
    void loadsPersianPage()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QVERIFY(QFile::exists(page(file)));
        TfView v;
        v.loadPage(page(file), caption);
        QCOMPARE(v.windowTitle(), caption);
        QTextDocument *doc = v.RichView1->document();
        const QString text = doc->toPlainText();
        QVERIFY2(text.startsWith(title), qPrintable(text.left(60)));
        QVERIFY(doc->blockCount() > 2);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (!b.text().isEmpty())
                QCOMPARE(b.textDirection(), Qt::RightToLeft);
        }

        // Shown, no line of text touches the window's edges.
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const int width = v.RichView1->viewport()->width();
        QCOMPARE(doc->textWidth(), qreal(width));
        int lines = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QTextLayout *layout = b.layout();
            for (int i = 0; i < layout->lineCount(); ++i, ++lines) {
                const QRectF r = layout->lineAt(i).naturalTextRect().translated(layout->position());
                if (r.width() <= 0)
                    continue;
                QVERIFY2(r.left() >= 8 && r.right() <= width - 8,
                         qPrintable(QStringLiteral("line %1: %2..%3 of %4").arg(lines).arg(r.left()).arg(r.right()).arg(width)));
            }
        }
        QVERIFY(lines > 2);
    }

    void missingFileGivesEmptyViewer()
    {
        TfView v;
        v.loadPage(page(QStringLiteral("Markaz.rtf")), QStringLiteral("first"));
        QVERIFY(!v.RichView1->document()->isEmpty());
        // The previous page is gone, the caption is the new one, and nothing is reported.
        v.loadPage(page(QStringLiteral("NoSuchPage.rtf")), QStringLiteral("صفحه"));
        QVERIFY(v.RichView1->document()->isEmpty());
        QCOMPARE(v.windowTitle(), QStringLiteral("صفحه"));
        v.loadPage(m_dir.path(), QStringLiteral("a folder")); // exists, but cannot be read as a file
        QVERIFY(v.RichView1->document()->isEmpty());
    }

    void eachLoadStartsAtTheTop()
    {
        TfView v;
        v.resize(300, 120); // small, so the page scrolls
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const QString file = page(QStringLiteral("Pasokh.rtf"));
        v.loadPage(file, QStringLiteral("p"));
        QScrollBar *bar = v.RichView1->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        v.RichView1->moveCursor(QTextCursor::End);
        QVERIFY(bar->value() > 0);

        v.loadPage(file, QStringLiteral("p"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(v.RichView1->textCursor().position(), 0);
    }
};

QTEST_MAIN(TestView)
#include "tst_view.moc"
