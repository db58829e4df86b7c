#include "data/Database.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

// Runs the command-line tool as a user would and reads its JSON.
class TestCli : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonDocument json() const { return QJsonDocument::fromJson(out); }
    };

    Result run(const QStringList &args, const QByteArray &input = {}, const QString &platform = {})
    {
        QProcess p;
        if (!platform.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            p.setProcessEnvironment(env);
        }
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"), args);
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    QTemporaryDir m_dir;
    QString m_data;

    // A folder's look, one line per entry: its fields and its picture's digest.
    static QMap<QString, QString> storedLook(const QString &folder)
    {
        qakb::Database db;
        db.open(folder + "/Database/Data.db");
        qakb::Statement st = db.prepare(QStringLiteral(
            "SELECT g.GName, g.Visible, g.Visible2, g.Hint, g.Height, g.Width, g.\"Left\", g.\"Top\", g.Color1, "
            "g.Color2, p.Pic FROM tbGraphic g LEFT JOIN tbPic p ON p.PicID = g.GraphID"));
        QMap<QString, QString> out;
        while (st.step()) {
            QStringList fields;
            for (int i = 1; i < 10; ++i)
                fields << st.value(i).toString();
            fields << QString::fromLatin1(
                QCryptographicHash::hash(st.value(10).toByteArray(), QCryptographicHash::Sha1).toHex());
            out.insert(st.text(0), fields.join(QLatin1Char('|')));
        }
        return out;
    }

    static QString field(const QString &line, int index) { return line.split(QLatin1Char('|')).value(index); }

private Q_SLOTS:
    void initTestCase()
    {
        m_data = m_dir.filePath("kb");
        QFile pw(m_dir.filePath("pw.txt"));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("first-pass\n");
        pw.close();
        const Result r = run({"--data", m_data, "init", "--sample", "--admin-password-file", pw.fileName()});
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json().object();
        QVERIFY(o.value("subjects").toInt() >= 8);
        QVERIFY(o.value("questions").toInt() >= 40);
        QVERIFY(!o.contains("generatedPassword"));
    }

    void initRefusesToOverwrite()
    {
        const Result r = run({"--data", m_data, "init"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("already exists"));
    }

    void subjectsInTreeOrder()
    {
        const Result r = run({"--data", m_data, "subjects"});
        QCOMPARE(r.status, 0);
        const QJsonArray list = r.json().array();
        QVERIFY(list.size() >= 8);
        // Pre-order: each subject's parent stands before it with depth one less,
        // and depth never jumps by more than one.
        QHash<int, int> depthOf;
        int maxDepth = 0;
        int previousDepth = -1;
        for (const QJsonValue &v : list) {
            const QJsonObject s = v.toObject();
            const int id = s.value("SubID").toInt();
            const int parent = s.value("Parent").toInt();
            const int depth = s.value("depth").toInt();
            QVERIFY(s.contains("Title") && s.contains("ItemOrder"));
            if (parent == 0)
                QCOMPARE(depth, 0);
            else
                QCOMPARE(depth, depthOf.value(parent, -99) + 1);
            QVERIFY(depth <= previousDepth + 1);
            previousDepth = depth;
            depthOf.insert(id, depth);
            maxDepth = qMax(maxDepth, depth);
        }
        QVERIFY(maxDepth >= 2);
    }

    void path_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("noSubject");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("comma") << "," << true;
        QTest::newRow("two commas") << ",," << true;
        QTest::newRow("missing") << "99999" << true;
        QTest::newRow("first subject") << "1" << false;
    }
    void path()
    {
        QFETCH(QString, text);
        QFETCH(bool, noSubject);
        const Result r = run({"--data", m_data, "path", text});
        QCOMPARE(r.status, 0);
        const QString path = r.json().object().value("path").toString();
        if (noSubject)
            QCOMPARE(path, QStringLiteral("بدون موضوع"));
        else
            QVERIFY(!path.isEmpty() && path != QStringLiteral("بدون موضوع"));
    }

    void md5()
    {
        const Result r = run({"md5", QStringLiteral("سلام")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().object().value("md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("????", QCryptographicHash::Md5).toHex()));
    }

    // Commands that neither draw nor decode pictures start no GUI
    // application: they work where no display platform can be loaded (a GUI
    // application would abort there).
    void readingCommandsNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("md5") << QStringList{"md5", "abc"};
        QTest::newRow("subjects") << QStringList{"--data", m_data, "subjects"};
        QTest::newRow("path") << QStringList{"--data", m_data, "path", "1"};
        QTest::newRow("search") << QStringList{"--data", m_data, "search", "--count", QStringLiteral("نماز")};
        QTest::newRow("--data after the command") << QStringList{"subjects", "--data", m_data};
    }
    void readingCommandsNeedNoDisplay()
    {
        QFETCH(QStringList, args);
        const Result r = run(args, {}, QStringLiteral("no-such-platform"));
        QCOMPARE(r.status, 0);
        QVERIFY(!r.json().isNull());
    }

    void look_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("background") << "MainBack" << "JPEG" << 950 << 742;
        QTest::newRow("enter picture") << "LoginBtn" << "JPEG" << 31 << 33;
        QTest::newRow("icon") << "Search" << "PNG" << 46 << 47;
    }
    void look()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, height);
        const Result r = run({"--data", m_data, "look", name});
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json().object();
        QCOMPARE(o.value("GName").toString(), name);
        const QJsonObject pic = o.value("picture").toObject();
        QCOMPARE(pic.value("format").toString(), format);
        QVERIFY(pic.value("bytes").toInt() > 0);
        QCOMPARE(pic.value("width").toInt(), width);
        QCOMPARE(pic.value("height").toInt(), height);
        QCOMPARE(pic.value("decodable").toBool(), true);
        QVERIFY(!r.err.contains("qakb-cli"));
    }

    // A picture the program cannot show is told apart from a picture and from
    // no picture: the JSON still comes, marked, and the status says it failed.
    void lookAtStoredPictures_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("pic"); // SQL value put into Pic
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("format");
        const QString pngOfSearch =
            "(SELECT Pic FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Search'))";
        QTest::newRow("JPEG entry holding bytes of no picture") << "LoginBtn" << "X'0102030405'" << 1 << "";
        QTest::newRow("JPEG entry holding a PNG") << "LoginBtn" << pngOfSearch << 1 << "PNG";
        QTest::newRow("JPEG cut after its first bytes")
            << "MainBack" << "substr((SELECT Pic FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic "
                             "WHERE GName = 'MainBack')), 1, 20)"
            << 1 << "JPEG";
        QTest::newRow("icon holding bytes of no picture") << "Search" << "X'89504E470D0A1A0A00'" << 1 << "PNG";
        QTest::newRow("zero-length picture is no picture") << "Font" << "X''" << 0 << "";
        QTest::newRow("NULL picture is no picture") << "About" << "NULL" << 0 << "";
    }
    void lookAtStoredPictures()
    {
        QFETCH(QString, entry);
        QFETCH(QString, pic);
        QFETCH(int, status);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString folder = dir.filePath("kb");
        QCOMPARE(run({"--data", folder, "init"}).status, 0);
        {
            qakb::Database db;
            db.open(folder + "/Database/Data.db");
            qakb::Statement st = db.prepare(
                QStringLiteral("UPDATE tbPic SET Pic = %1 WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = ?)")
                    .arg(pic));
            st.bind(1, entry);
            st.step();
        }
        const Result r = run({"--data", folder, "look", entry});
        QCOMPARE(r.status, status);
        const QJsonObject o = r.json().object();
        QCOMPARE(o.value("GName").toString(), entry); // the entry's fields come either way
        if (status == 0) {
            QVERIFY(o.value("picture").isNull());
            QVERIFY(!r.err.contains("qakb-cli"));
            return;
        }
        const QJsonObject p = o.value("picture").toObject();
        QCOMPARE(p.value("decodable").toBool(true), false);
        QCOMPARE(p.value("format").toString(), format);
        QVERIFY(p.value("bytes").toInt() > 0);
        QVERIFY(!p.contains("width") && !p.contains("height"));
        QVERIFY(r.err.contains("'" + entry.toUtf8() + "'"));
        QVERIFY(r.err.contains("cannot be read"));
    }

    void lookWithoutPictureAndMissing()
    {
        Result r = run({"--data", m_data, "look", "Tree"});
        QCOMPARE(r.status, 0);
        QVERIFY(r.json().object().value("picture").isNull());
        r = run({"--data", m_data, "look", "mainback"});
        QCOMPARE(r.status, 1);
        QVERIFY(!r.err.isEmpty());
    }

    void passwd()
    {
        Result r = run({"--data", m_data, "passwd", "modir"}, QStringLiteral("تازه-2\n").toUtf8());
        QCOMPARE(r.status, 0);
        QVERIFY(r.json().object().value("changed").toBool());
        r = run({"--data", m_data, "passwd", "nobody"}, "x\n");
        QCOMPARE(r.status, 1);
        r = run({"--data", m_data, "passwd", "modir"}, "\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("empty"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("path without text") << QStringList{"path"};
        QTest::newRow("generate without counts") << QStringList{"generate"};
        QTest::newRow("generate with a bad count") << QStringList{"generate", "--subjects", "x", "--questions", "1"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Result r = run(QStringList{"--data", m_dir.filePath("none")} + args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("qakb-cli: "));
    }

    void missingDatabaseIsAClearError()
    {
        const Result r = run({"--data", m_dir.filePath("none"), "subjects"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("does not exist"));
        QVERIFY(r.err.contains(m_dir.filePath("none").toUtf8()));
    }

    void initChoosesTheLook()
    {
        // Without --look a folder gets the classic look, as before.
        const QString plain = m_dir.filePath("look-default"), classic = m_dir.filePath("look-classic"),
                      lapis = m_dir.filePath("look-lapis");
        QCOMPARE(run({"--data", plain, "init"}).status, 0);
        QCOMPARE(run({"--data", classic, "init", "--look", "classic"}).status, 0);
        const Result r = run({"--data", lapis, "init", "--sample", "--look", "lapis"});
        QCOMPARE(r.status, 0);
        QVERIFY(r.json().object().value("questions").toInt() >= 40);

        const QMap<QString, QString> a = storedLook(plain), b = storedLook(classic), c = storedLook(lapis);
        QCOMPARE(a.size(), 15);
        QCOMPARE(a, b);
        QCOMPARE(c.keys(), a.keys());
        const int color1 = 7, color2 = 8, picture = 9;
        for (const QString &name : a.keys()) {
            // The same places and hints; other colours and pictures.
            for (int i = 0; i < color1; ++i)
                QCOMPARE(field(c.value(name), i), field(a.value(name), i));
            if (!field(a.value(name), color1).isEmpty())
                QVERIFY2(field(c.value(name), color1) != field(a.value(name), color1), qPrintable(name));
            if (!field(a.value(name), color2).isEmpty())
                QVERIFY2(field(c.value(name), color2) != field(a.value(name), color2), qPrintable(name));
            if (name != QLatin1String("Tree") && name != QLatin1String("List"))
                QVERIFY2(field(c.value(name), picture) != field(a.value(name), picture), qPrintable(name));
        }
        // The stored pictures read back as their entries' formats.
        for (const char *name : {"MainBack", "Login", "About", "Search"}) {
            const Result look = run({"--data", lapis, "look", name});
            QCOMPARE(look.status, 0);
            QCOMPARE(look.json().object().value("picture").toObject().value("decodable").toBool(), true);
        }
    }

    void initRefusesAnUnknownLook_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("listsNames");
        QTest::newRow("unknown name") << QStringList{"init", "--look", "modern"} << true;
        QTest::newRow("name in other case") << QStringList{"init", "--look", "Lapis"} << true;
        QTest::newRow("empty name") << QStringList{"init", "--look", ""} << true;
        QTest::newRow("with the sample") << QStringList{"init", "--sample", "--look", "dark"} << true;
        QTest::newRow("no name after --look") << QStringList{"init", "--look"} << false;
    }
    void initRefusesAnUnknownLook()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, listsNames);
        QTemporaryDir dir;
        const QString folder = dir.filePath("kb");
        const Result r = run(QStringList{"--data", folder} + args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        if (listsNames) {
            QVERIFY2(r.err.contains("no built-in look"), r.err.constData());
            QVERIFY(r.err.contains("classic, lapis"));
        }
        // Nothing created: no folder, and no build folder beside it.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void generate()
    {
        const QString folder = m_dir.filePath("gen");
        const Result r = run({"--data", folder, "generate", "--subjects", "60", "--questions", "300", "--seed", "7"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().object().value("questions").toInt(), 300);
        const Result s = run({"--data", folder, "subjects"});
        QCOMPARE(s.json().array().size(), 60);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
