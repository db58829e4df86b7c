#include "DamagedFolder.h"
#include "seed/DataFolder.h"
#include "core/Password.h"
#include "core/Text.h"
#include "TestFolder.h"
#include "data/ImportStage.h"
#include "data/SearchEngine.h"
#include "core/FilterParser.h"
#include "data/uDM.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace qakb;

class TestDataModule : public QObject
{
    Q_OBJECT

    // Root 1 "علوم" > "فیزیک" > "نور" (three levels); a loop 7 <-> 8; 9 under a missing parent.
    void fillTree(TestFolder &f)
    {
        const qint64 root = f.addSubject(0, 1, QStringLiteral("علوم"));
        const qint64 mid = f.addSubject(root, 1, QStringLiteral("فیزیک"));
        f.addSubject(mid, 1, QStringLiteral("نور"));
        f.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (7, 8, 1, 'seven')");
        f.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (8, 7, 1, 'eight')");
        f.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (9, 4242, 1, 'orphan')");
        f.exec("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (10, 10, 1, 'self')");
    }

private Q_SLOTS:
    void datasetsAtStart_data() { TestFolder::addBackendColumn(); }
    void datasetsAtStart()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addSubject(0, 1, "root");
        const qint64 r = f.addSubject(0, 2, "root2");
        f.addSubject(r, 1, "child");
        f.addQuestion(1, "q");
        TDM dm(f.path());
        dm.openDatabase();
        QVERIFY(!dm.AdminUser);
        QCOMPARE(dm.UserID, 0);
        dm.tbMain->open();
        dm.tbSubSearch->open();
        QCOMPARE(dm.tbMain->recordCount(), 0);      // "P = -1" until a subject is chosen
        QCOMPARE(dm.tbSubSearch->recordCount(), 2); // the root subjects
        QVERIFY(!dm.tbQASearch->isOpen());
        QVERIFY(!dm.tbMenu->isOpen());
    }

    void showTreePath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "root alone", qPrintable(suffix)) << "1" << QStringLiteral("علوم") << backend;
            QTest::addRow("%s (%s)", "three levels", qPrintable(suffix)) << "3" << QStringLiteral("علوم/فیزیک/نور") << backend;
            QTest::addRow("%s (%s)", "empty id", qPrintable(suffix)) << "" << QStringLiteral("بدون موضوع") << backend;
            QTest::addRow("%s (%s)", "one comma", qPrintable(suffix)) << "," << QStringLiteral("بدون موضوع") << backend;
            QTest::addRow("%s (%s)", "two commas", qPrintable(suffix)) << ",," << QStringLiteral("بدون موضوع") << backend;
            QTest::addRow("%s (%s)", "missing subject", qPrintable(suffix)) << "999" << QStringLiteral("بدون موضوع") << backend;
            QTest::addRow("%s (%s)", "not a number", qPrintable(suffix)) << "abc" << QStringLiteral("بدون موضوع") << backend;
            QTest::addRow("%s (%s)", "loop ends", qPrintable(suffix)) << "7" << "eight/seven" << backend;
            QTest::addRow("%s (%s)", "loop cut at its first subject in index order", qPrintable(suffix)) << "8" << "eight" << backend;
            QTest::addRow("%s (%s)", "own parent ends", qPrintable(suffix)) << "10" << "self" << backend;
            QTest::addRow("%s (%s)", "missing parent ends the path", qPrintable(suffix)) << "9" << "orphan" << backend;
        }
    }

    void showTreePath()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        fillTree(f);
        TDM dm(f.path());
        dm.openDatabase();
        dm.SubHTable->open();
        QCOMPARE(dm.ShowTreePath(id), path);
    }

    void showTreePathLeavesTheCursorOnTheRoot_data() { TestFolder::addBackendColumn(); }
    void showTreePathLeavesTheCursorOnTheRoot()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        fillTree(f);
        TDM dm(f.path());
        dm.openDatabase();
        dm.SubHTable->open();
        QSignalSpy spy(dm.SubHTable, &Dataset::afterScroll);
        dm.ShowTreePath("3");
        QCOMPARE(dm.SubHTable->asInteger("SubID"), 1);
        QVERIFY(spy.count() >= 1);
    }

    void beforeDeleteRemovesTheSubjectsQuestions_data() { TestFolder::addBackendColumn(); }
    void beforeDeleteRemovesTheSubjectsQuestions()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 a = f.addSubject(0, 1, "a");
        const qint64 b = f.addSubject(0, 2, "b");
        f.addQuestion(a, "qa1");
        f.addQuestion(a, "qa2");
        f.addQuestion(b, "qb");
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbMain->open();
        dm.tbSubject->open();
        dm.tbMain->setFilter(QStringLiteral("P = %1").arg(a));
        dm.tbMain->refresh();
        QCOMPARE(dm.tbMain->recordCount(), 2);
        QVERIFY(dm.tbSubject->locate("SubID", a));
        dm.tbSubject->remove();
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ?", {a}), 0);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ?", {b}), 1);
        QCOMPARE(dm.tbMain->recordCount(), 0); // the question cursor notices
        QCOMPARE(dm.tbSubject->asInteger("SubID"), b);
    }

    void mainAfterScrollReachesTheWindowHook_data() { TestFolder::addBackendColumn(); }
    void mainAfterScrollReachesTheWindowHook()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addQuestion(5, "x");
        f.addQuestion(5, "y");
        TDM dm(f.path());
        dm.openDatabase();
        int calls = 0;
        dm.onMainAfterScroll = [&] { ++calls; };
        dm.tbMain->open();
        QCOMPARE(calls, 0);
        dm.tbMain->setFilter("P = 5");
        dm.tbMain->refresh();
        dm.tbMain->next();
        QCOMPARE(calls, 2);
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "right password", qPrintable(suffix)) << "modir" << "secret" << 1 << backend;
            QTest::addRow("%s (%s)", "wrong password", qPrintable(suffix)) << "modir" << "Secret" << 0 << backend;
            QTest::addRow("%s (%s)", "unknown user", qPrintable(suffix)) << "nobody" << "secret" << 0 << backend;
            QTest::addRow("%s (%s)", "user name is compared exactly", qPrintable(suffix)) << "MODIR" << "secret" << 0 << backend;
            QTest::addRow("%s (%s)", "injection in user name", qPrintable(suffix)) << "' Or '1'='1" << "secret" << 0 << backend;
            QTest::addRow("%s (%s)", "quote in user name is looked up literally", qPrintable(suffix)) << "o'brien" << "pw'1" << 2 << backend;
            QTest::addRow("%s (%s)", "legacy digest accepted", qPrintable(suffix)) << "old" << "abc" << 3 << backend;
            QTest::addRow("%s (%s)", "legacy digest, wrong password", qPrintable(suffix)) << "old" << "abd" << 0 << backend;
            QTest::addRow("%s (%s)", "legacy persian password of the same length", qPrintable(suffix))
                << "persian" << QStringLiteral("\u0628\u0627\u0628\u0627") << 4 << backend;
            QTest::addRow("%s (%s)", "empty password with an empty legacy digest", qPrintable(suffix)) << "empty" << "" << 5 << backend;
        }
    }

    void passwords()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, expected);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (1, 'modir', ?)", {hashPassword("secret")});
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (2, 'o''brien', ?)", {hashPassword("pw'1")});
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (3, 'old', ?)", {MD5("abc")});
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (4, 'persian', ?)",
               {MD5(QStringLiteral("\u0633\u0644\u0627\u0645"))});
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (5, 'empty', ?)", {MD5("")});
        TDM dm(f.path());
        dm.openDatabase();
        const auto id = dm.verifyPassword(user, password);
        QCOMPARE(id.value_or(0), expected);
        QCOMPARE(f.scalar("SELECT count(*) FROM Users"), 5);
    }

    void legacyDigestIsReplacedAfterTheFirstSuccess_data() { TestFolder::addBackendColumn(); }
    void legacyDigestIsReplacedAfterTheFirstSuccess()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.exec("INSERT INTO Users (UserID, UserName, Password) VALUES (1, 'modir', ?)", {MD5("abc")});
        TDM dm(f.path());
        dm.openDatabase();
        QVERIFY(!dm.verifyPassword("modir", "wrong"));
        Statement st = f.db().prepare("SELECT Password FROM Users WHERE UserID = 1");
        QVERIFY(st.step());
        QCOMPARE(st.text(0), MD5("abc")); // a failed check changes nothing
        st.reset();
        QCOMPARE(dm.verifyPassword("modir", "abc").value_or(0), 1);
        QVERIFY(st.step());
        const QString upgraded = st.text(0);
        QVERIFY(upgraded.startsWith("$argon2id$"));
        st.reset();
        QCOMPARE(dm.verifyPassword("modir", "abc").value_or(0), 1);
        QVERIFY(!dm.verifyPassword("modir", "abd"));
        QVERIFY(dm.setPassword(1, QStringLiteral("\u06A9\u0644\u06CC\u062F")));
        QVERIFY(!dm.verifyPassword("modir", "abc"));
        QCOMPARE(dm.verifyPassword("modir", QStringLiteral("\u06A9\u0644\u06CC\u062F")).value_or(0), 1);
        QVERIFY(!dm.verifyPassword("modir", QStringLiteral("\u0628\u0627\u0628\u0627")));
        QVERIFY(!dm.setPassword(99, "x"));
    }

    void graphicsStore_data() { TestFolder::addBackendColumn(); }
    void graphicsStore()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.exec("INSERT INTO tbGraphic (GraphID, GName) VALUES (7, 'MainBack')");
        f.exec("INSERT INTO tbGraphic (GraphID, GName) VALUES (9, 'NullPage')");
        f.exec("INSERT INTO tbGraphic (GraphID, GName) VALUES (11, 'NoPicRow')");
        f.exec("INSERT INTO tbPic (PicID, Pic) VALUES (7, ?)", {QByteArray::fromHex("FFD8AA")});
        f.exec("INSERT INTO tbPic (PicID, Pic) VALUES (9, NULL)");
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbPic->open();
        dm.tbGraphic->open();
        // Opening made the first entry current and filtered the pictures to it.
        QCOMPARE(dm.tbPic->filter(), QStringLiteral("PicID = 7"));
        QVERIFY(dm.findGraphic("NullPage"));
        QCOMPARE(dm.tbPic->filter(), QStringLiteral("PicID = 9"));
        QCOMPARE(dm.tbPic->recordCount(), 1);
        QVERIFY(dm.graphicPicture().isNull()); // an empty picture
        QVERIFY(dm.findGraphic("MainBack"));
        QCOMPARE(dm.tbPic->recordCount(), 1);
        QCOMPARE(dm.graphicPicture(), QByteArray::fromHex("FFD8AA"));

        // Names are matched exactly; a failed search moves nothing.
        QVERIFY(!dm.findGraphic("mainback"));
        QVERIFY(!dm.findGraphic("MainBack "));
        QCOMPARE(dm.tbGraphic->asString("GName"), QStringLiteral("MainBack"));
        QCOMPARE(dm.tbPic->filter(), QStringLiteral("PicID = 7"));

        // Pictures are stored byte for byte.
        QByteArray bytes;
        for (int i = 0; i < 5000; ++i)
            bytes.append(char(i % 251));
        dm.saveGraphicPicture(bytes);
        QVERIFY(dm.findGraphic("NullPage"));
        QVERIFY(dm.findGraphic("MainBack"));
        QCOMPARE(dm.graphicPicture(), bytes);

        // An entry without a picture row gets one, owned by it, on its first save.
        QVERIFY(dm.findGraphic("NoPicRow"));
        QCOMPARE(dm.tbPic->recordCount(), 0);
        QVERIFY(dm.graphicPicture().isNull());
        dm.saveGraphicPicture(QByteArray("png"));
        QCOMPARE(f.scalar("SELECT count(*) FROM tbPic WHERE PicID = 11"), 1);
        QCOMPARE(f.scalar("SELECT count(*) FROM tbPic WHERE PicID NOT IN (SELECT GraphID FROM tbGraphic)"), 0);
        QVERIFY(dm.findGraphic("MainBack"));
        QVERIFY(dm.findGraphic("NoPicRow"));
        QCOMPARE(dm.graphicPicture(), QByteArray("png"));
    }

    void initFolderReadsBack()
    {
        QTemporaryDir dir;
        seed::InitOptions options;
        options.sample = true;
        options.adminPassword = QStringLiteral("\u0631\u0645\u0632-1");
        const seed::InitResult r = seed::initDataFolder(dir.path(), options);
        QVERIFY(r.generatedPassword.isEmpty());
        QVERIFY(r.subjects >= 8);
        QVERIFY(r.questions >= 40);
        for (const char *file : {"Files/Font.ini", "Files/Markaz.rtf", "Files/Site.rtf", "Files/Pasokh.rtf"}) {
            QFile page(dir.filePath(QString::fromLatin1(file)));
            QVERIFY2(page.open(QIODevice::ReadOnly) && page.size() > 0, file);
        }

        TDM dm(dir.path());
        dm.openDatabase();
        QCOMPARE(dm.verifyPassword("modir", options.adminPassword).value_or(0) > 0, true);
        QVERIFY(!dm.verifyPassword("modir", "wrong"));
        dm.tbPic->open();
        dm.tbGraphic->open();
        QCOMPARE(dm.tbGraphic->recordCount(), 15);
        for (const char *name : {"Arm1", "Arm2", "Search", "Software", "Font", "Exit", "Minimize", "TreeSearch",
                                 "MainBack", "NullPage", "Login", "LoginBtn", "About"}) {
            QVERIFY2(dm.findGraphic(QString::fromLatin1(name)), name);
            QVERIFY2(!dm.graphicPicture().isEmpty(), name);
        }
        QVERIFY(dm.findGraphic("Tree"));
        QVERIFY(dm.findGraphic("List"));
        dm.tbSubject->open();
        QCOMPARE(dm.tbSubject->recordCount(), r.subjects);
        dm.tbMain->open();
        dm.tbMain->setFilter(QString());
        dm.tbMain->refresh();
        QCOMPARE(dm.tbMain->recordCount(), r.questions);
        // Stored texts are normalised and titled.
        for (dm.tbMain->first(); !dm.tbMain->eof(); dm.tbMain->next()) {
            const QString q = dm.tbMain->asString("Q");
            QVERIFY(!q.contains(QChar(0x06A9)) && !q.contains(QChar(0x0649)));
            QCOMPARE(dm.tbMain->asString("Q2"), questionTitle(q));
            QVERIFY(!dm.ShowTreePath(dm.tbMain->asString("P")).isEmpty());
        }

        // A second init never overwrites.
        QVERIFY_THROWS_EXCEPTION(DataError, seed::initDataFolder(dir.path(), options));
        QCOMPARE(dm.tbSubject->recordCount(), r.subjects);
    }

    void initGeneratesAPasswordWhenNoneIsGiven()
    {
        QTemporaryDir dir;
        const seed::InitResult r = seed::initDataFolder(dir.path(), {});
        QVERIFY(r.generatedPassword.size() >= 12);
        TDM dm(dir.path());
        dm.openDatabase();
        QVERIFY(dm.verifyPassword("modir", r.generatedPassword).has_value());
        Statement st = dm.database().prepare("SELECT Password FROM Users");
        QVERIFY(st.step());
        QVERIFY(!st.text(0).contains(r.generatedPassword)); // never stored in the clear
    }

    void openingAMissingDatabaseFails()
    {
        QTemporaryDir dir;
        TDM dm(dir.path());
        QVERIFY_THROWS_EXCEPTION(DataError, dm.openDatabase());
        QVERIFY(!QFile::exists(dir.filePath("Database/Data.db")));
    }

    void refusedDatabaseKeepsEveryByte_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("writing");
        for (const testing::DamageCase &c : testing::damageCases()) {
            QTest::addRow("%s, reading", c.name) << int(c.damage) << int(c.reason) << false;
            QTest::addRow("%s, writing", c.name) << int(c.damage) << int(c.reason) << true;
        }
    }
    void refusedDatabaseKeepsEveryByte()
    {
        QFETCH(int, damage);
        QFETCH(int, reason);
        QFETCH(bool, writing);
        QTemporaryDir dir;
        testing::makeDamagedFolder(dir.path(), testing::Damage(damage));
        const QString file = dir.filePath("Database/Data.db");
        const QByteArray before = testing::checksum(file);
        TDM dm(dir.path());
        try {
            dm.openDatabase(writing ? Access::ReadWrite : Access::ReadOnly);
            QFAIL("the database was accepted");
        } catch (const RefusedError &e) {
            QCOMPARE(int(e.reason()), reason);
            QVERIFY2(e.message().contains(dir.path()), qPrintable(e.message()));
            QVERIFY(!e.persianMessage().isEmpty());
        }
        QCOMPARE(testing::checksum(file), before);
        QVERIFY(!QFile::exists(file + "-wal"));
        QVERIFY(!QFile::exists(file + "-shm"));
        QVERIFY(!QFile::exists(file + "-journal"));
        QVERIFY(!dm.database().isOpen());
    }

    // A new folder is born in write-ahead logging, so that the program's
    // first opening changes nothing; a file left with a rollback journal (by
    // an older version or another program) is switched by a writing opening
    // only, after its pages were checked.
    void onlyAWritingOpenSwitchesTheJournal()
    {
        QTemporaryDir dir;
        seed::InitOptions options;
        options.adminPassword = QStringLiteral("pw");
        seed::initDataFolder(dir.path(), options);
        const QString file = dir.filePath("Database/Data.db");
        auto journalByte = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return int(f.read(20).at(18)); // 1: rollback journal, 2: write-ahead log
        };
        QCOMPARE(journalByte(), 2);
        const QByteArray born = testing::checksum(file);
        {
            TDM dm(dir.path());
            dm.openDatabase(Access::ReadWrite);
            dm.tbSubject->open();
        }
        QCOMPARE(testing::checksum(file), born);
        {
            Database db;
            db.open(file, Database::Mode::ReadWrite);
            db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        }
        QCOMPARE(journalByte(), 1);
        const QByteArray before = testing::checksum(file);
        {
            TDM dm(dir.path());
            dm.openDatabase(Access::ReadOnly);
            dm.tbSubject->open();
            QCOMPARE(dm.ShowTreePath("1"), QStringLiteral("بدون موضوع"));
            QVERIFY_THROWS_EXCEPTION(DataError, dm.setPassword(1, "x")); // cannot write
        }
        QCOMPARE(testing::checksum(file), before);
        {
            TDM dm(dir.path());
            dm.openDatabase(Access::ReadWrite);
        }
        QCOMPARE(journalByte(), 2);
    }

    // A writer killed after writing much leaves a large log; the next
    // opening for writing empties it into the file and cuts it back, while
    // the program keeps its connection open.
    void largeLogOfAKilledWriterIsCutBack()
    {
        QTemporaryDir dir;
        seed::InitOptions options;
        options.adminPassword = QStringLiteral("pw");
        seed::initDataFolder(dir.path(), options);
        const QString file = dir.filePath("Database/Data.db");
        const pid_t child = ::fork();
        if (child == 0) {
            Database db;
            db.open(file, Database::Mode::ReadWrite);
            db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            db.exec(QStringLiteral("BEGIN"));
            Statement add = db.prepare(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (1, 'q', 'q', ?)"));
            const QString answer(100000, QChar(0x0627));
            for (int i = 0; i < 400; ++i) {
                add.reset();
                add.bind(1, answer);
                add.step();
            }
            db.exec(QStringLiteral("COMMIT"));
            ::_exit(0); // killed: the connection is never closed
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QFileInfo wal(file + "-wal");
        QVERIFY2(wal.size() > 70 << 20, qPrintable(QString::number(wal.size())));

        TDM dm(dir.path());
        dm.openDatabase(Access::ReadWrite);
        QVERIFY(QFileInfo(file + "-wal").size() < 1 << 20);
        Statement n = dm.database().prepare(QStringLiteral("SELECT count(*) FROM Main"));
        QVERIFY(n.step());
        QCOMPARE(n.int64(0), 400);
    }

    void damagedPagesAreNamedWhenFoundLater()
    {
        // A file whose header and table list are sound but whose data pages
        // are not: the error names the file and says what to do.
        QTemporaryDir dir;
        seed::InitOptions options;
        options.sample = true;
        options.adminPassword = QStringLiteral("pw");
        seed::initDataFolder(dir.path(), options);
        const QString file = dir.filePath("Database/Data.db");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        for (qint64 i = all.size() / 2; i < all.size(); ++i)
            all[i] = char(0x5A);
        f.seek(0);
        f.write(all);
        f.close();
        TDM dm(dir.path());
        dm.openDatabase(Access::ReadOnly);
        try {
            dm.tbMain->open();
            dm.tbMain->setFilter(QString());
            dm.tbMain->refresh();
            for (dm.tbMain->first(); !dm.tbMain->eof(); dm.tbMain->next())
                dm.tbMain->asString("A");
            Statement st = dm.database().prepare("SELECT count(*) FROM Main WHERE A LIKE '%x%'");
            st.step();
            QSKIP("the damage happened to miss every page that was read");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(file) && e.message().contains("backup"), qPrintable(e.message()));
        }
    }

    void subjectHierarchyCutsLoopsOnce_data() { TestFolder::addBackendColumn(); }
    void subjectHierarchyCutsLoopsOnce()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        fillTree(f);
        TDM dm(f.path());
        dm.openDatabase();
        const SubjectHierarchy &tree = dm.subjectHierarchy();
        QCOMPARE(tree.size(), 7);
        QCOMPARE(tree.loopCuts(), (QVector<qint64>{8, 10}));
        QVector<qint64> roots;
        for (int r : tree.roots())
            roots << tree.subject(r).id;
        // Index order: Parent 0 first, then 7's child 8 (Parent 7), the loop
        // member 7 (Parent 8), the self-parent 10 and the orphan 9.
        QCOMPARE(roots, (QVector<qint64>{1, 8, 10, 9}));
        QCOMPARE(tree.branchIds(8), (QVector<qint64>{8, 7}));
        QCOMPARE(tree.branchIds(7), QVector<qint64>{7});
        QCOMPARE(tree.branchIds(1), (QVector<qint64>{1, 2, 3}));
        QCOMPARE(tree.branchIds(10), QVector<qint64>{10});
        QVERIFY(tree.branchIds(999).isEmpty());
        QCOMPARE(tree.depth(tree.nodeOf(3)), 2);
        QCOMPARE(tree.preorder().size(), 7); // every subject once

        // A write is seen at the next read.
        f.exec("UPDATE Subject SET Parent = 0 WHERE SubID = 8");
        QCOMPARE(dm.subjectHierarchy().loopCuts(), QVector<qint64>{10});
        QCOMPARE(dm.ShowTreePath("7"), QStringLiteral("eight/seven"));
    }

    // The subject tree's title search finds either spelling of kaf and yeh,
    // in the tree's order, on either backend (a server has no kafyeh(): the
    // module matches the titles itself there).
    void subjectTitleSearch_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<TestFolder::Backend>("backend");
        const QString arabicKafYeh = QStringLiteral("\u0643\u062A\u0627\u0628 \u0639\u0644\u064A");  // كتاب علي
        const QString persianKafYeh = QStringLiteral("\u06A9\u062A\u0627\u0628 \u0639\u0644\u06CC"); // کتاب علی
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("either spelling (%s)", qPrintable(suffix))
                << QStringLiteral("KafYeh(Title) Like '%%1%'").arg(kafYehForm(QStringLiteral("\u06A9\u062A\u0627\u0628")))
                << QStringList{persianKafYeh, arabicKafYeh} << backend;
            QTest::addRow("not like skips null titles (%s)", qPrintable(suffix))
                << QStringLiteral("KafYeh(Title) Not Like '%%1%'").arg(kafYehForm(QStringLiteral("\u06A9")))
                << QStringList{QStringLiteral("x_y"), QStringLiteral("100%")} << backend;
            QTest::addRow("underscore is one character (%s)", qPrintable(suffix))
                << QStringLiteral("KafYeh(Title) Like 'x_y'") << QStringList{QStringLiteral("x_y")} << backend;
            QTest::addRow("a plain filter still runs as SQL (%s)", qPrintable(suffix))
                << QStringLiteral("Parent = 0") << QStringList{persianKafYeh, QStringLiteral("x_y"), arabicKafYeh}
                << backend;
        }
    }
    void subjectTitleSearch()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, titles);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        f.addSubject(0, 3, QStringLiteral("\u0643\u062A\u0627\u0628 \u0639\u0644\u064A"));
        f.addSubject(0, QVariant(), QStringLiteral("\u06A9\u062A\u0627\u0628 \u0639\u0644\u06CC"));
        const qint64 mid = f.addSubject(0, 2, QStringLiteral("x_y"));
        f.addSubject(mid, 1, QStringLiteral("100%"));
        f.exec("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?, 2, NULL)", {mid});
        TDM dm(f.path());
        dm.openDatabase();
        dm.tbSubSearch->open();
        dm.tbSubSearch->setFilter(filter);
        dm.tbSubSearch->refresh();
        QStringList seen;
        for (bool more = dm.tbSubSearch->findFirst(); more; more = dm.tbSubSearch->findNext())
            seen << dm.tbSubSearch->asString(QStringLiteral("Title"));
        QCOMPARE(seen, titles);
    }

    // The question search as the search window runs it: on a server the
    // server answers, with the rows the file's search engine gives for the
    // same rows on SQLite (a wildcard, the fold, And/Not with NULLs, P).
    void questionSearchOnEitherBackend_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QVector<int>>("hits"); // indexes of the questions added below
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("word (%s)", qPrintable(suffix))
                << QStringLiteral("Q Like '%\u06A9\u062A\u0627\u0628%'") << QVector<int>{0, 2} << backend;
            QTest::addRow("underscore (%s)", qPrintable(suffix))
                << QStringLiteral("A Like '%a_c%'") << QVector<int>{1, 3} << backend;
            QTest::addRow("backslash is no escape (%s)", qPrintable(suffix))
                << QStringLiteral("A Like '%\\_%'") << QVector<int>{3} << backend;
            QTest::addRow("fold (%s)", qPrintable(suffix))
                << QStringLiteral("Fold(Q) Like '%\u06A9\u062A\u0627\u0628%'") << QVector<int>{0, 1, 2} << backend;
            QTest::addRow("not like skips null answers (%s)", qPrintable(suffix))
                << QStringLiteral("Not (A Like '%abc%')") << QVector<int>{0} << backend;
            QTest::addRow("subject and text (%s)", qPrintable(suffix))
                << QStringLiteral("P = 2 And Q Like '%\u06A9%'") << QVector<int>{2} << backend;
        }
    }
    void questionSearchOnEitherBackend()
    {
        QFETCH(QString, filter);
        QFETCH(QVector<int>, hits);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const QString kitab = QStringLiteral("\u06A9\u062A\u0627\u0628"); // Persian kaf
        const QString kitabArabic = QStringLiteral("\u0643\u062A\u0627\u0628");
        const QVector<qint64> rows{f.addQuestion(1, kitab + QStringLiteral(" one"), QStringLiteral("xyz")),
                                   f.addQuestion(1, kitabArabic + QStringLiteral(" two"), QStringLiteral("abc")),
                                   f.addQuestion(2, QStringLiteral("x ") + kitab, QString()),
                                   f.addQuestion(2, QStringLiteral("four"), QStringLiteral("a\\c abc"))};
        QVector<qint64> expected;
        for (int i : hits)
            expected << rows.at(i);
        TDM dm(f.path());
        dm.openDatabase();
        const SqlFilter parsed = parseFilter(filter, dm.database().columns(QStringLiteral("Main")));
        QVector<qint64> found;
        if (dm.usesServer()) {
            std::atomic_bool cancel{false};
            const std::optional<QVector<qint64>> got = dm.searchOnServer(parsed, &cancel);
            QVERIFY(got.has_value());
            found = *got;
        } else {
            found = dm.searchEngine().run(parsed);
        }
        QCOMPARE(found, expected);
    }

    // The import window's staging table on either backend: pairs staged as
    // the reader gives them (an answer before any question included),
    // corrected, saved one by one and all at once, a cancelled save that
    // keeps everything staged.
    void importStagingMovesPairsIntoMain_data() { TestFolder::addBackendColumn(); }
    void importStagingMovesPairsIntoMain()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 subject = f.addSubject(0, 1, QStringLiteral("import"));
        Database &db = f.db();
        {
            Database::Transaction tx(db);
            ImportStager stager(db);
            stager.setAnswer("lone answer");
            stager.addQuestion(QByteArrayView("q1 it's 100%"), QByteArrayView("t1"));
            stager.setAnswer(QStringLiteral("پاسخ").toUtf8());
            stager.addQuestion("q2", "t2");
            stager.addQuestion("q3", "");
            stager.setAnswer("a3");
            QCOMPARE(stager.staged(), 4);
            tx.commit();
        }
        QVector<qint64> staged;
        Statement rows = db.prepare(QStringLiteral("SELECT %1 FROM tbRec ORDER BY %1").arg(db.dialect().rowId("tbRec")));
        while (rows.step())
            staged << rows.int64(0);
        rows.reset();
        QCOMPARE(staged.size(), 4);

        updateStagedPair(db, staged.at(2), QStringLiteral("q2 corrected"), QString());
        QVERIFY(saveStagedPair(db, staged.at(2), subject));
        QVERIFY(!saveStagedPair(db, staged.at(2), subject)); // saved once only
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ? AND Q = 'q2 corrected' AND Q2 = 't2' AND A = ''",
                          {subject}),
                 1);
        QVERIFY_THROWS_EXCEPTION(MissingSubjectError, saveStagedPair(db, staged.at(0), 999));

        // Cancelled after the first batch: nothing saved, everything staged.
        QCOMPARE(saveAllStaged(db, subject, [](qint64 done, qint64) { return done == 0; }), -1);
        QCOMPARE(f.scalar("SELECT count(*) FROM tbRec"), 3);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), 1);

        QCOMPARE(saveAllStaged(db, subject), 3);
        QCOMPARE(f.scalar("SELECT count(*) FROM tbRec"), 0);
        QStringList saved;
        Statement main = db.prepare("SELECT Q2, Q, A, Lang FROM Main WHERE P = ? ORDER BY rowid");
        main.bind(1, subject);
        while (main.step())
            saved << QStringLiteral("%1|%2|%3|%4").arg(main.text(0), main.text(1), main.text(2), main.text(3));
        QCOMPARE(saved, (QStringList{"t2|q2 corrected||Fa", "||lone answer|Fa",
                                     QStringLiteral("t1|q1 it's 100%|پاسخ|Fa"), "|q3|a3|Fa"}));
        emptyStaging(db);
        QCOMPARE(f.scalar("SELECT count(*) FROM tbRec"), 0);
    }

    void unknownUserCostsAFullPasswordCheck()
    {
        // The stand-in hash must use the parameters of a real one, or a login
        // for an unknown user would be quicker than a wrong password.
        const QString real = hashPassword("anything");
        QCOMPARE(unmatchableHash().section('$', 0, 3), real.section('$', 0, 3));
        QVERIFY(!checkPassword("", unmatchableHash()));
        QVERIFY(!checkPassword("anything", unmatchableHash()));
        TestFolder f;
        f.exec("INSERT INTO Users (UserName, Password) VALUES ('modir', ?)", {hashPassword("right")});
        TDM dm(f.path());
        dm.openDatabase();
        QVERIFY(!dm.verifyPassword("nobody", "right").has_value());
        QVERIFY(dm.verifyPassword("modir", "right").has_value());
    }
};

QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
