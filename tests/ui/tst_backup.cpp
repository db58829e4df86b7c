// Backups as the administrator meets them: the settings menu's backup and
// restore driven through the main window, the backup made before a branch
// delete and a save all, and the question asked when none can be made.
#include "data/Backup.h"
#include "ui/BackupWork.h"
#include "data/Database.h"
#include "UiFixture.h"
#include "ui/admin/uInsertFile.h"
#include "ui/main/uMain.h"
#include "ui/widgets/Dialogs.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kGoOnWithout = QStringLiteral("بدون نسخه پشتیبان ادامه می‌دهید؟");

QStringList dumpTables(const QString &file)
{
    Database db;
    db.open(file, Database::Mode::ReadOnly);
    QStringList out;
    for (const char *table : {"Subject", "Main", "Users", "tbRec", "tbGraphic", "tbPic"}) {
        Statement st = db.prepare(QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(QLatin1String(table)));
        while (st.step()) {
            QStringList row{QLatin1String(table)};
            for (int i = 0; i < st.columnCount(); ++i)
                row << (st.isNull(i) ? QStringLiteral("<null>") : st.value(i).toString());
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

bool anyTextContains(const QString &part)
{
    for (const QString &t : Dialogs::shownTexts()) {
        if (t.contains(part))
            return true;
    }
    return false;
}

} // namespace

class TestBackupUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    TfMain *mainWin = nullptr;
    TfInsertFile *importer = nullptr;

    SqliteBackupStore store() { return SqliteBackupStore(fx->folder()); }
    QString database() { return store().databaseFile(); }
    qint64 scalar(const QString &sql)
    {
        Statement st = fx->dm().database().prepare(sql);
        return st.step() ? st.int64(0) : -1;
    }
    QAction *entry(const char *name)
    {
        // The entry is reached through the settings menu, as a user reaches it.
        for (QAction *a : mainWin->N7->actions()) {
            if (a->objectName() == QLatin1String(name))
                return a;
        }
        return nullptr;
    }
    void plantLinkAtBackups(QTemporaryDir &elsewhere)
    {
        QVERIFY(QFile::link(elsewhere.path(), store().backupFolder()));
    }
    void selectSubject(qint64 id) { QVERIFY(fx->dm().tbSubject->locate(QStringLiteral("SubID"), id)); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(true);
        fx->dm().AdminUser = true;
        mainWin = new TfMain(fx->dmp());
        mainWin->FormCreate();
        importer = new TfInsertFile(fx->dmp(), mainWin);
        importer->FormCreate();
        TfMain::Windows w;
        w.importer = importer;
        mainWin->attachWindows(w);
        mainWin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWin));
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete importer;
        delete mainWin;
        importer = nullptr;
        mainWin = nullptr;
        fx.reset();
    }

    void settingsMenuHasTheEntries()
    {
        QAction *backup = entry("BackupItem");
        QAction *restore = entry("RestoreItem");
        QVERIFY(backup && restore);
        QCOMPARE(backup->text(), QStringLiteral("پشتیبان‌گیری"));
        QCOMPARE(restore->text(), QStringLiteral("بازیابی از پشتیبان"));
        QVERIFY(backup->isEnabled() && restore->isEnabled());
        QVERIFY(mainWin->MainMenu1->isVisible());
    }

    void backupEntryMakesABackupWithProgress()
    {
        const QStringList before = dumpTables(database());
        mainWin->progressDelayMs = 0;
        // Whether the progress box shows while the work runs; the window's
        // events keep being handled meanwhile (the timer fires).
        bool sawBox = false;
        int ticks = 0;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            ++ticks;
            if (auto *box = mainWin->findChild<QProgressDialog *>(QStringLiteral("WorkProgress")))
                sawBox = sawBox || box->isVisible();
        });
        watch.start();
        entry("BackupItem")->trigger();
        watch.stop();
        QVERIFY(sawBox);
        QVERIFY(ticks > 0);
        const QStringList made = store().backups();
        QCOMPARE(made.size(), 1);
        QVERIFY(anyTextContains(QStringLiteral("نسخه پشتیبان ساخته شد")));
        QVERIFY(anyTextContains(made.first()));
        QCOMPARE(dumpTables(store().backupFolder() + QLatin1Char('/') + made.first()), before);
    }

    void backupEntryReportsAFailure()
    {
        QTemporaryDir elsewhere;
        plantLinkAtBackups(elsewhere);
        entry("BackupItem")->trigger();
        QVERIFY(anyTextContains(QStringLiteral("پشتیبان‌گیری انجام نشد")));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void restoreEntryRestoresOnceTheProgramHasClosed()
    {
        const QString backup = store().backup();
        fx->exec(QStringLiteral("DELETE FROM Main"));
        fx->exec(QStringLiteral("UPDATE Subject SET Title = 'changed'"));
        const QStringList changed = dumpTables(database());

        Dialogs::queueFileName(backup);
        Dialogs::queueConfirm(true);
        entry("RestoreItem")->trigger();
        QVERIFY2(Dialogs::shownTexts().size() == 1, qPrintable(Dialogs::shownTexts().join('\n')));
        QVERIFY(Dialogs::shownTexts().first().contains(backup));
        QVERIFY(restorePending());
        QTRY_VERIFY(!mainWin->isVisible());
        // Nothing is replaced while the program's connection is open.
        QCOMPARE(dumpTables(database()), changed);
        Dialogs::clearShownTexts();
        QVERIFY(!completePendingRestore(nullptr, fx->folder()));
        QVERIFY(anyTextContains(QStringLiteral("بازیابی انجام نشد و پایگاه داده دست نخورده ماند")));
        QVERIFY(!restorePending());
        QCOMPARE(dumpTables(database()), changed);
        QCOMPARE(fx->dm().tbMain->isOpen(), true);
    }

    void restoreCompletesAfterTheModuleCloses()
    {
        const QString backup = store().backup();
        const QStringList saved = dumpTables(backup);
        fx->exec(QStringLiteral("DELETE FROM Main"));
        const QStringList changed = dumpTables(database());
        Dialogs::queueFileName(backup);
        Dialogs::queueConfirm(true);
        entry("RestoreItem")->trigger();
        QTRY_VERIFY(!mainWin->isVisible());
        QVERIFY(restorePending());
        // As the program ends: the windows, then the data module, go.
        delete importer;
        delete mainWin;
        importer = nullptr;
        mainWin = nullptr;
        fx->closeModule();
        Dialogs::clearShownTexts();
        QVERIFY(completePendingRestore(nullptr, fx->folder()));
        QVERIFY(!restorePending());
        QCOMPARE(dumpTables(database()), saved);
        QVERIFY(anyTextContains(QStringLiteral("بازیابی شد")));
        // The state it replaced is among the backups.
        bool kept = false;
        for (const QString &name : store().backups())
            kept = kept || dumpTables(store().backupFolder() + QLatin1Char('/') + name) == changed;
        QVERIFY(kept);
    }

    void restoreAnsweredNoChangesNothing()
    {
        const QString backup = store().backup();
        fx->exec(QStringLiteral("DELETE FROM Main"));
        const QStringList changed = dumpTables(database());
        Dialogs::queueFileName(backup);
        Dialogs::queueConfirm(false);
        entry("RestoreItem")->trigger();
        QVERIFY(!restorePending());
        QVERIFY(mainWin->isVisible());
        QCOMPARE(store().backups().size(), 1);
        QCOMPARE(dumpTables(database()), changed);
        // No file chosen: not even the question is asked.
        Dialogs::clearShownTexts();
        entry("RestoreItem")->trigger();
        QCOMPARE(Dialogs::shownTexts(), QStringList());
    }

    void restoreRefusesAForeignFile()
    {
        const QString foreign = fx->folder() + QStringLiteral("contacts.db");
        {
            Database db;
            db.open(foreign, Database::Mode::Create);
            db.exec(QStringLiteral("CREATE TABLE Contacts (Name TEXT)"));
            db.exec(QStringLiteral("PRAGMA user_version = 1"));
        }
        const QStringList before = dumpTables(database());
        Dialogs::queueFileName(foreign);
        Dialogs::queueConfirm(true);
        entry("RestoreItem")->trigger();
        QVERIFY(!restorePending());
        QVERIFY(mainWin->isVisible());
        QVERIFY(anyTextContains(QStringLiteral("بازیابی انجام نشد و پایگاه داده دست نخورده ماند")));
        QVERIFY(anyTextContains(QStringLiteral("پایگاه داده این برنامه نیست")));
        QCOMPARE(dumpTables(database()), before);
        QCOMPARE(store().backups(), QStringList());
    }

    void branchDeleteBacksUpFirst()
    {
        const QStringList before = dumpTables(database());
        selectSubject(1);
        Dialogs::queueConfirm(true);
        mainWin->findChild<QToolButton *>(QStringLiteral("RzToolbarButton8"))->click();
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Subject WHERE SubID = 1")), 0);
        const QStringList made = store().backups();
        QCOMPARE(made.size(), 1);
        QCOMPARE(dumpTables(store().backupFolder() + QLatin1Char('/') + made.first()), before);
        QCOMPARE(Dialogs::shownTexts().size(), 1); // only the delete question
    }

    void withoutABackupTheUserDecides_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("branch delete, go on") << "delete" << true;
        QTest::newRow("branch delete, stop") << "delete" << false;
        QTest::newRow("save all, go on") << "save all" << true;
        QTest::newRow("save all, stop") << "save all" << false;
    }
    void withoutABackupTheUserDecides()
    {
        QFETCH(QString, command);
        QFETCH(bool, goOn);
        QTemporaryDir elsewhere;
        plantLinkAtBackups(elsewhere);
        const qint64 subjects = scalar(QStringLiteral("SELECT count(*) FROM Subject"));
        const qint64 questions = scalar(QStringLiteral("SELECT count(*) FROM Main"));
        if (command == QLatin1String("delete")) {
            selectSubject(1);
            Dialogs::queueConfirm(true);
            Dialogs::queueConfirm(goOn);
            mainWin->findChild<QToolButton *>(QStringLiteral("RzToolbarButton8"))->click();
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Subject")) < subjects, goOn);
        } else {
            fx->exec(QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES ('q1', 'q1', 'a1'), ('q2', 'q2', 'a2')"));
            importer->show();
            QVERIFY(QTest::qWaitForWindowExposed(importer));
            Dialogs::clearShownTexts();
            Dialogs::queueConfirm(goOn);
            QTest::mouseClick(importer->RzToolbarButton2, Qt::LeftButton);
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Main")), questions + (goOn ? 2 : 0));
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tbRec")), goOn ? 0 : 2);
        }
        const QStringList texts = Dialogs::shownTexts();
        QVERIFY2(texts.size() >= 1 && texts.last().contains(kGoOnWithout) && texts.last().contains(QStringLiteral("پشتیبان‌گیری انجام نشد")),
                 qPrintable(texts.join('\n')));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void saveAllBacksUpFirst()
    {
        fx->exec(QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES ('q1', 'q1', 'a1')"));
        const QStringList before = dumpTables(database());
        importer->show();
        QVERIFY(QTest::qWaitForWindowExposed(importer));
        Dialogs::clearShownTexts();
        QTest::mouseClick(importer->RzToolbarButton2, Qt::LeftButton);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tbRec")), 0);
        const QStringList made = store().backups();
        QCOMPARE(made.size(), 1);
        QCOMPARE(dumpTables(store().backupFolder() + QLatin1Char('/') + made.first()), before);
        QCOMPARE(Dialogs::shownTexts(), QStringList());
    }

    void exitBacksUpOnceADay()
    {
        backupOnExit(nullptr, fx->folder());
        QCOMPARE(store().backups().size(), 1);
        backupOnExit(nullptr, fx->folder());
        QCOMPARE(store().backups().size(), 1);
        QCOMPARE(Dialogs::shownTexts(), QStringList());
    }
};

QTEST_MAIN(TestBackupUi)
#include "tst_backup.moc"
