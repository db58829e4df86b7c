// Message boxes and Qt's standard dialogs as the user meets them: shown for
// real (not in the test mode of Dialogs), caught while modal, read and closed.
#include "ui/Startup.h"
#include "UiFixture.h"
#include "ui/login/uEnter.h"
#include "ui/main/uMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QtTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QtTest>

#include <functional>

using namespace qakb::ui;

namespace {

// Runs open(), which shows a modal dialog, and hands the dialog to inspect()
// as soon as it shows; inspect() must close it. False when none showed.
bool whileModal(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (seen || !w || !w->isVisible())
            return;
        seen = true;
        poll.stop();
        inspect(w);
    });
    poll.start();
    open();
    return seen;
}

bool hasPersianAccelerator(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        if (text.at(i) == QLatin1Char('&') && text.at(i + 1).script() == QChar::Script_Arabic)
            return true;
    }
    return false;
}

bool isPersian(const QString &text)
{
    for (QChar c : text) {
        if (c.script() == QChar::Script_Arabic)
            return true;
    }
    return false;
}

// Every text a user reads on a window's buttons, labels, tabs and menus.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts;
    for (auto *b : window->findChildren<QAbstractButton *>())
        texts << b->text();
    for (auto *l : window->findChildren<QLabel *>())
        texts << l->text();
    for (auto *g : window->findChildren<QGroupBox *>())
        texts << g->title();
    for (auto *t : window->findChildren<QTabBar *>()) {
        for (int i = 0; i < t->count(); ++i)
            texts << t->tabText(i);
    }
    QList<QAction *> actions = window->findChildren<QAction *>();
    for (auto *m : window->findChildren<QMenu *>())
        actions << m->actions();
    for (auto *a : actions)
        texts << a->text();
    return texts;
}

QPoint centreOf(QWidget *w)
{
    return w->frameGeometry().center();
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setupApplicationLook(*qApp);
    }

    void init()
    {
        Dialogs::setTestMode(false);
        Dialogs::forgetLastFolder();
    }

    void cleanup() { Dialogs::setTestMode(true); }

    void acceleratorMarksGoFromPersianTextsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first letter") << QStringLiteral("&بله") << QStringLiteral("بله");
        QTest::newRow("inside a word") << QStringLiteral("رن&گ‌های پایه") << QStringLiteral("رنگ‌های پایه");
        QTest::newRow("literal ampersand stays") << QStringLiteral("چاپ && پیش‌نمایش") << QStringLiteral("چاپ && پیش‌نمایش");
        QTest::newRow("before a Latin letter stays") << QStringLiteral("&Yes") << QStringLiteral("&Yes");
        QTest::newRow("rich text entity stays") << QStringLiteral("a &amp; ب") << QStringLiteral("a &amp; ب");
        QTest::newRow("at the end stays") << QStringLiteral("ب&") << QStringLiteral("ب&");
    }
    void acceleratorMarksGoFromPersianTextsOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withoutPersianAccelerators(text), shown);
    }

    void boxesAreTitledWithTheProgramsName_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("information") << 0;
        QTest::newRow("error") << 1;
        QTest::newRow("confirm") << 2;
        QTest::newRow("password to copy") << 3;
    }
    void boxesAreTitledWithTheProgramsName()
    {
        QFETCH(int, kind);
        QWidget parent;
        parent.show();
        QString title;
        const bool shown = whileModal(
            [&] {
                const QString text = QStringLiteral("متن");
                switch (kind) {
                case 0: Dialogs::information(&parent, text); break;
                case 1: Dialogs::error(&parent, text); break;
                case 2: Dialogs::confirm(&parent, text); break;
                default: Dialogs::informationToCopy(&parent, text); break;
                }
            },
            [&](QWidget *box) {
                title = box->windowTitle();
                QTest::keyClick(box, Qt::Key_Escape);
            });
        QVERIFY(shown);
        QCOMPARE(title, programTitle());
        QCOMPARE(title, QStringLiteral("پایگاه پرسش و پاسخ"));
    }

    // Qt's Persian texts of every standard button, and the buttons and labels
    // of the standard dialogs the program opens.
    void standardTextsCarryNoAccelerator_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("button box") << 0;
        QTest::newRow("yes/no box") << 1;
        QTest::newRow("file dialog") << 2;
        QTest::newRow("colour dialog") << 3;
        QTest::newRow("print dialog") << 4;
    }
    void standardTextsCarryNoAccelerator()
    {
        QFETCH(int, dialog);
        if (QCoreApplication::translate("QPlatformTheme", "&Yes") == QLatin1String("&Yes"))
            QSKIP("Qt's Persian translation (qt6-translations-l10n) is not installed");
        QStringList texts;
        auto readAndClose = [&](QWidget *w) {
            texts = visibleTexts(w);
            QTest::keyClick(w, Qt::Key_Escape);
        };
        bool shown = true;
        switch (dialog) {
        case 0: {
            QDialogButtonBox box;
            for (int b = QDialogButtonBox::FirstButton; b <= QDialogButtonBox::LastButton; b <<= 1)
                box.addButton(QDialogButtonBox::StandardButton(b));
            texts = visibleTexts(&box);
            QCOMPARE(texts.size(), 18);
            break;
        }
        case 1: shown = whileModal([] { Dialogs::confirm(nullptr, QStringLiteral("؟")); }, readAndClose); break;
        case 2:
            shown = whileModal([] { Dialogs::openFileName(nullptr, QString(), QDir::tempPath(), QString()); },
                               readAndClose);
            break;
        case 3: shown = whileModal([] { Dialogs::color(nullptr, Qt::white); }, readAndClose); break;
        default: {
            QPrinter printer;
            shown = whileModal([&] { Dialogs::print(nullptr, &printer, 1, 3); }, readAndClose);
            break;
        }
        }
        QVERIFY(shown);
        QStringList persian;
        for (const QString &t : std::as_const(texts)) {
            QVERIFY2(!hasPersianAccelerator(t), qPrintable(t));
            if (isPersian(t))
                persian << t;
        }
        QVERIFY2(!persian.isEmpty(), "the dialog shows Qt's Persian texts");
    }

    void enterAndEscapeStillAnswer_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onYes");
        QTest::addColumn<bool>("answer");
        QTest::newRow("escape") << int(Qt::Key_Escape) << false << false;
        QTest::newRow("enter on the default No") << int(Qt::Key_Return) << false << false;
        QTest::newRow("enter on Yes") << int(Qt::Key_Return) << true << true;
    }
    void enterAndEscapeStillAnswer()
    {
        QFETCH(int, key);
        QFETCH(bool, onYes);
        QFETCH(bool, answer);
        bool result = !answer;
        const bool shown = whileModal([&] { result = Dialogs::confirm(nullptr, QStringLiteral("حذف شود؟")); },
                                      [&](QWidget *w) {
                                          auto *box = qobject_cast<QMessageBox *>(w);
                                          QWidget *target = box;
                                          if (onYes) {
                                              target = box->button(QMessageBox::Yes);
                                              target->setFocus();
                                          }
                                          QTest::keyClick(target, Qt::Key(key));
                                          QTRY_VERIFY(!box->isVisible());
                                      });
        QVERIFY(shown);
        QCOMPARE(result, answer);
    }

    void aBoxWithAHiddenParentStandsInTheMiddleOfTheScreen()
    {
        QWidget hidden;
        hidden.setGeometry(0, 0, 200, 150);
        QPoint centre;
        QVERIFY(whileModal([&] { Dialogs::information(&hidden, QStringLiteral("پیام")); },
                           [&](QWidget *box) {
                               centre = centreOf(box);
                               QTest::keyClick(box, Qt::Key_Escape);
                           }));
        const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((centre - screen).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box centre %1,%2").arg(centre.x()).arg(centre.y())));
    }

    void fileDialogsOpenInDocumentsOrTheLastFolder()
    {
        // Started from a source or build folder, the dialog never opens there.
        QTemporaryDir work, chosen;
        const QString before = QDir::currentPath();
        QDir::setCurrent(work.path());
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(documents).isDir())
            documents = QDir::homePath();
        QCOMPARE(Dialogs::startDirectory(QString()), documents);
        QCOMPARE(Dialogs::startDirectory(QStringLiteral("answer.pdf")), QDir(documents).filePath("answer.pdf"));
        QCOMPARE(Dialogs::startDirectory(chosen.path()), chosen.path()); // a folder the caller keeps

        QString opened;
        QVERIFY(whileModal([] { Dialogs::openFileName(nullptr, QString(), QString(), QString()); },
                           [&](QWidget *w) {
                               opened = qobject_cast<QFileDialog *>(w)->directory().absolutePath();
                               QTest::keyClick(w, Qt::Key_Escape);
                           }));
        QCOMPARE(opened, QDir(documents).absolutePath());

        // A file chosen anywhere makes its folder the next start.
        Dialogs::setTestMode(true);
        Dialogs::queueFileName(chosen.filePath("import.txt"));
        QCOMPARE(Dialogs::openFileName(nullptr, QString(), QString(), QString()), chosen.filePath("import.txt"));
        Dialogs::setTestMode(false);
        QCOMPARE(Dialogs::startDirectory(QString()), chosen.path());
        QVERIFY(whileModal([] { Dialogs::saveFileName(nullptr, QString(), QString(), QStringLiteral("PDF (*.pdf)")); },
                           [&](QWidget *w) {
                               opened = qobject_cast<QFileDialog *>(w)->directory().absolutePath();
                               QTest::keyClick(w, Qt::Key_Escape);
                           }));
        QCOMPARE(opened, QDir(chosen.path()).absolutePath());
        QDir::setCurrent(before);
    }

    // The program's own Persian texts never carry an accelerator mark either.
    void ourTextsCarryNoAccelerator()
    {
        UiFixture fx;
        DM = fx.dmp();
        fx.dm().AdminUser = true;
        createWorkingWindows();
        QStringList offending;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            for (const QString &t : visibleTexts(w)) {
                if (hasPersianAccelerator(t))
                    offending << t;
            }
        }
        destroyWorkingWindows();
        DM = nullptr;
        QVERIFY2(offending.isEmpty(), qPrintable(offending.join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
