// qakb-cli look NAME --set ...: the design dialog's save from a terminal,
// refusing what the dialog refuses and writing nothing then.
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class TestCliLook : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    };

    Result run(QStringList args)
    {
        args.prepend(m_data);
        args.prepend(QStringLiteral("--data"));
        QProcess p;
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"), args);
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    void writePicture(const QString &name, const char *format)
    {
        QImage img(20, 16, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(m_dir.filePath(name), format));
    }

    QTemporaryDir m_dir;
    QString m_data;

private Q_SLOTS:
    void initTestCase()
    {
        m_data = m_dir.filePath(QStringLiteral("kb"));
        QFile pw(m_dir.filePath(QStringLiteral("pw.txt")));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("pass\n");
        pw.close();
        QCOMPARE(run({"init", "--admin-password-file", pw.fileName()}).status, 0);
        writePicture(QStringLiteral("good.jpg"), "JPG");
        writePicture(QStringLiteral("good.png"), "PNG");
        writePicture(QStringLiteral("png-named.jpg"), "PNG");
        QFile text(m_dir.filePath(QStringLiteral("text.jpg")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // part of standard error

        QTest::newRow("height with unit") << QStringList{"Arm1", "--set", "Height=12px"} << 1
                                          << "Height of 'Arm1' must be a whole number from 1 to 4000, not '12px'";
        QTest::newRow("negative width") << QStringList{"List", "--set", "Width=-5"} << 1 << "Width of 'List' must be";
        QTest::newRow("huge top") << QStringList{"About", "--set", "Top=99999999999"} << 1
                                  << "Top of 'About' must be a whole number from -4000 to 4000";
        QTest::newRow("empty tooltip") << QStringList{"Search", "--set", "Hint="} << 1 << "Enter every detail: Hint of 'Search' is empty";
        QTest::newRow("empty colour") << QStringList{"MainBack", "--set", "Color1="} << 1 << "Choose a background colour";
        QTest::newRow("colour #FF0000") << QStringList{"Tree", "--set", "Color2=#FF0000"} << 1
                                        << "Color2 of 'Tree': the colour '#FF0000' cannot be read";
        QTest::newRow("colour $GG") << QStringList{"Login", "--set", "Color1=$GG"} << 1 << "the colour '$GG' cannot be read";
        QTest::newRow("nothing shown") << QStringList{"Tree", "--set", "Visible=false", "--set", "Visible2=0"} << 1
                                       << "At least one of the subject tree and the keyword list must be shown";
        QTest::newRow("missing picture") << QStringList{"NullPage", "--picture", m_dir.filePath("none.jpg")} << 1
                                         << "The file chosen for the empty page does not exist";
        QTest::newRow("png named .jpg") << QStringList{"About", "--picture", m_dir.filePath("png-named.jpg")} << 1
                                        << "is not a readable JPEG picture";
        QTest::newRow("text as jpeg") << QStringList{"LoginBtn", "--picture", m_dir.filePath("text.jpg")} << 1
                                      << "is not a readable JPEG picture";
        QTest::newRow("jpeg as icon") << QStringList{"Exit", "--picture", m_dir.filePath("good.jpg")} << 1
                                      << "is not a readable PNG picture";
        QTest::newRow("folder as picture") << QStringList{"MainBack", "--picture", m_dir.path()} << 1 << "is not a file";
        QTest::newRow("unknown entry") << QStringList{"Markaz", "--set", "Height=1"} << 2 << "no page of the design dialog edits 'Markaz'";
        QTest::newRow("field without meaning") << QStringList{"NullPage", "--set", "Color1=clRed"} << 2 << "'NullPage' has no field Color1";
        QTest::newRow("bad flag") << QStringList{"Tree", "--set", "Visible=yes"} << 2 << "Visible takes true or false";
        QTest::newRow("no change") << QStringList{"Tree", "--picture"} << 2 << "--picture needs a value";
        QTest::newRow("no picture for list") << QStringList{"List", "--picture", m_dir.filePath("good.jpg")} << 2 << "'List' has no picture";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, reason);
        const QString name = args.first();
        const Result before = run({"look", name});
        const Result r = run(QStringList{"look"} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
        QVERIFY(r.out.isEmpty());
        if (before.status == 0)
            QCOMPARE(run({"look", name}).out, before.out);
    }

    void setsFieldsAndPicture()
    {
        Result r = run({"look", "Arm2", "--set", "Height=۴۰", "--set", "Hint=آرم", "--set", "Left=-12",
                        "--picture", m_dir.filePath("good.png")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value("Height").toInt(), 40);
        QCOMPARE(r.json().value("Left").toInt(), -12);
        QCOMPARE(r.json().value("Hint").toString(), QStringLiteral("آرم"));
        QFile png(m_dir.filePath("good.png"));
        QVERIFY(png.open(QIODevice::ReadOnly));
        QCOMPARE(r.json().value("pictureBytes").toInt(), int(png.size()));
        // The plain look shows the same stored entry.
        r = run({"look", "Arm2"});
        QCOMPARE(r.json().value("picture").toObject().value("format").toString(), QStringLiteral("PNG"));
        QCOMPARE(r.json().value("Width").toInt(), 69);

        // The second entry of a page alone: LoginBtn writes with Login unchanged.
        const QByteArray login = run({"look", "Login"}).out;
        r = run({"look", "LoginBtn", "--set", "Top=5"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value("Top").toInt(), 5);
        QCOMPARE(run({"look", "Login"}).out, login);
    }

    void hiddenIconKeepsItsFields()
    {
        Result r = run({"look", "Font", "--set", "Visible=false"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value("Visible").toInt(), 0);
        const QByteArray stored = run({"look", "Font"}).out;
        r = run({"look", "Font", "--set", "Height=30"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("is hidden"));
        QCOMPARE(run({"look", "Font"}).out, stored);
        r = run({"look", "Font", "--set", "Visible=true", "--set", "Height=30"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value("Height").toInt(), 30);
        QCOMPARE(r.json().value("Visible").toInt(), 1);
    }
};

QTEST_MAIN(TestCliLook)
#include "tst_clilook.moc"
