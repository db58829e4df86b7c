#include "ui/StartFolder.h"

#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/KnowledgeBase.h"
#include "core/Password.h"
#include "ui/login/uEnter.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

using namespace qakb::ui;

namespace {

// Program folders of every kind under one temporary folder:
//   build/bin          a build before its demo folder was made
//   demo/bin           a build with its demo folder (Database/ beside)
//   prefix/bin         an installation (the menu entry in prefix/share/applications)
//   carry/bin          an installation that carries its own Database/
//   other/bin          bin/ beside another program's menu entry
class ProgramFolders
{
public:
    ProgramFolders()
    {
        for (const char *dir : {"build/bin", "demo/bin/Database", "prefix/bin", "carry/bin/Database", "other/bin",
                                "user"})
            QDir(m_root.path()).mkpath(QLatin1String(dir));
        writeEntry("prefix", applicationId());
        writeEntry("carry", applicationId());
        writeEntry("other", QStringLiteral("org.example.another"));
    }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString root() const { return m_root.path(); }

private:
    void writeEntry(const char *prefix, const QString &id)
    {
        const QString dir = m_root.filePath(QLatin1String(prefix) + QStringLiteral("/share/applications"));
        QDir().mkpath(dir);
        QFile f(dir + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=x\nExec=qakb\n");
    }

    QTemporaryDir m_root;
};

QString slash(const QString &path)
{
    return QDir::cleanPath(path) + QLatin1Char('/');
}

// The password line of the first-start message: the line after the label.
QString passwordIn(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int label = lines.indexOf(QStringLiteral("کلمه عبور مدیر:"));
    return label >= 0 && label + 1 < lines.size() ? lines.at(label + 1) : QString();
}

QString adminDigest(const QString &folder)
{
    qakb::Database db;
    qakb::openKnowledgeBase(db, folder + QStringLiteral("Database/Data.db"), qakb::Access::ReadOnly);
    qakb::Statement st = db.prepare(QStringLiteral("SELECT Password FROM Users WHERE UserName = 'modir'"));
    return st.step() ? st.value(0).toString() : QString();
}

int questionCount(const QString &folder)
{
    qakb::Database db;
    qakb::openKnowledgeBase(db, folder + QStringLiteral("Database/Data.db"), qakb::Access::ReadOnly);
    qakb::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM Main"));
    return st.step() ? st.value(0).toInt() : -1;
}

// Every message written through Qt's logging while it lives.
class LoggedMessages
{
public:
    LoggedMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&handle);
    }
    ~LoggedMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->lines << message;
    }
    inline static LoggedMessages *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TestStartFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        Dialogs::setTestMode(true);
        // The program's own names: the user's data folder is named after them.
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QStringLiteral("qakb"));
    }
    void init() { Dialogs::clearShownTexts(); }

    void theFolderFollowsTheRule_data()
    {
        QTest::addColumn<QString>("given");   // --data-dir, relative to the temporary root
        QTest::addColumn<QString>("program"); // folder of the program file
        QTest::addColumn<bool>("systemNamesUserFolder");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected"); // relative to the temporary root

        const int given = int(StartFolder::Kind::Given), program = int(StartFolder::Kind::Program),
                  user = int(StartFolder::Kind::User);
        QTest::newRow("given folder wins in a build") << "kb" << "demo/bin" << true << given << "kb";
        QTest::newRow("given folder wins in an installation") << "kb" << "prefix/bin" << true << given << "kb";
        QTest::newRow("given folder is cleaned") << "kb/./x/.." << "prefix/bin" << true << given << "kb";
        QTest::newRow("build with its demo folder") << "" << "demo/bin" << true << program << "demo/bin";
        QTest::newRow("build before its demo folder") << "" << "build/bin" << true << program << "build/bin";
        QTest::newRow("installed program") << "" << "prefix/bin" << true << user << "user";
        QTest::newRow("installed program named with a trailing slash") << "" << "prefix/bin/" << true << user << "user";
        QTest::newRow("installed program that carries its data") << "" << "carry/bin" << true << program << "carry/bin";
        QTest::newRow("installed program, no user folder from the system")
            << "" << "prefix/bin" << false << program << "prefix/bin";
        QTest::newRow("bin beside another program's menu entry") << "" << "other/bin" << true << program << "other/bin";
    }
    void theFolderFollowsTheRule()
    {
        QFETCH(QString, given);
        QFETCH(QString, program);
        QFETCH(bool, systemNamesUserFolder);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        ProgramFolders dirs;
        const QString givenDir = given.isEmpty() ? QString() : dirs.path(given);
        const QString userDir = systemNamesUserFolder ? dirs.path(QStringLiteral("user")) : QString();
        const StartFolder chosen = chooseStartFolder(givenDir, dirs.path(program), userDir);
        QCOMPARE(int(chosen.kind), kind);
        QCOMPARE(chosen.path, slash(dirs.path(expected)));
    }

    void aRelativeGivenFolderIsTakenFromTheWorkingFolder()
    {
        ProgramFolders dirs;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dirs.root()));
        const StartFolder chosen = chooseStartFolder(QStringLiteral("kb"), dirs.path(QStringLiteral("prefix/bin")),
                                                     dirs.path(QStringLiteral("user")));
        QDir::setCurrent(before);
        QCOMPARE(chosen.kind, StartFolder::Kind::Given);
        QCOMPARE(chosen.path, slash(QDir(dirs.root()).canonicalPath() + QStringLiteral("/kb")));
    }

    void theFirstStartBuildsTheUserFolderAndShowsThePasswordOnce()
    {
        ProgramFolders dirs;
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(userDir, home.path() + QStringLiteral("/data/qakb"));
        QVERIFY(!QFileInfo::exists(userDir));

        const StartFolder chosen = chooseStartFolder(QString(), dirs.path(QStringLiteral("prefix/bin")), userDir);
        QCOMPARE(chosen.kind, StartFolder::Kind::User);
        {
            LoggedMessages log;
            QVERIFY(prepareStartFolder(chosen, nullptr));
            QCOMPARE(Dialogs::shownTexts().size(), 1);
            const QString password = passwordIn(Dialogs::shownTexts().first());
            QCOMPARE(password.size(), 12);
            QVERIFY(Dialogs::shownTexts().first().contains(QDir::toNativeSeparators(chosen.path)));
            // Nothing else carries it: no log line, no file of the new folder.
            for (const QString &line : std::as_const(log.lines))
                QVERIFY2(!line.contains(password), qPrintable(line));
            QDirIterator files(userDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile f(files.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(!f.readAll().contains(password.toLatin1()), qPrintable(f.fileName()));
            }
            QVERIFY(qakb::checkPassword(password, adminDigest(chosen.path)));
        }
        // A complete folder with the sample, and no build folder left beside it.
        QVERIFY(qakb::missingFolderFiles(chosen.path).isEmpty());
        QVERIFY(questionCount(chosen.path) > 0);
        QCOMPARE(QDir(home.path() + QStringLiteral("/data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("qakb")});
        // The entry window opens it.
        {
            TDM dm(chosen.path);
            TfEnter enter(&dm);
            QVERIFY(enter.databaseReady());
        }

        // The second start finds the folder and says nothing.
        const QString digest = adminDigest(chosen.path);
        Dialogs::clearShownTexts();
        QVERIFY(prepareStartFolder(chooseStartFolder(QString(), dirs.path(QStringLiteral("prefix/bin")), userDir), nullptr));
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QCOMPARE(adminDigest(chosen.path), digest);
        qunsetenv("XDG_DATA_HOME");
    }

    void aUserFolderThatCannotBeBuiltIsReported()
    {
        QTemporaryDir home;
        QFile blocker(home.filePath(QStringLiteral("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder's parent should be
        blocker.close();
        const StartFolder user{slash(home.filePath(QStringLiteral("data/qakb"))), StartFolder::Kind::User};
        QVERIFY(!prepareStartFolder(user, nullptr));
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().contains(QStringLiteral("ساخته نشد")));
        QVERIFY(Dialogs::shownTexts().first().contains(home.filePath(QStringLiteral("data/qakb"))));
    }

    void otherFoldersAreLeftAsTheyAre_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("given folder") << int(StartFolder::Kind::Given);
        QTest::newRow("program folder") << int(StartFolder::Kind::Program);
    }
    void otherFoldersAreLeftAsTheyAre()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const StartFolder folder{slash(dir.filePath(QStringLiteral("kb"))), StartFolder::Kind(kind)};
        QVERIFY(prepareStartFolder(folder, nullptr));
        QVERIFY(!QFileInfo::exists(folder.path));
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void aNamedServerIsCheckedBeforeAnythingIsMade_data()
    {
        QTest::addColumn<QString>("option");     // --server
        QTest::addColumn<QByteArray>("iniFile"); // Files/Server.ini; null: none
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("inText");
        QTest::newRow("neither: the folder's own database") << "" << QByteArray() << true << "";
        QTest::newRow("server given") << "postgresql://kb.example.org/qakb" << QByteArray() << true << "";
        QTest::newRow("server in the folder's file") << "" << QByteArray("[Server]\nUrl=postgresql://team/kb\n")
                                                     << true << "";
        QTest::newRow("password in the given address") << "postgresql://modir:Ramz@h/kb" << QByteArray() << false
                                                       << "pgpass";
        QTest::newRow("password key in the file") << "" << QByteArray("[Server]\nUrl=postgresql://h/kb\nPassword=Ramz\n")
                                                  << false << "pgpass";
        QTest::newRow("not an address") << "kb.example.org" << QByteArray() << false << "postgresql://HOST:PORT/DBNAME";
    }

    void aNamedServerIsCheckedBeforeAnythingIsMade()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, iniFile);
        QFETCH(bool, accepted);
        QFETCH(QString, inText);
        QTemporaryDir dir;
        if (!iniFile.isNull()) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Files")));
            QFile f(dir.filePath(QStringLiteral("Files/Server.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(iniFile);
        }
        QCOMPARE(checkServerNamed(option, dir.path(), nullptr), accepted);
        const QStringList shown = Dialogs::shownTexts();
        QCOMPARE(shown.size(), accepted ? 0 : 1);
        if (!accepted) {
            QVERIFY2(shown.first().contains(inText), qPrintable(shown.first()));
            QVERIFY2(!shown.first().contains(QStringLiteral("Ramz")), qPrintable(shown.first()));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Database"))));
    }
};

QTEST_MAIN(TestStartFolder)
#include "tst_startfolder.moc"
