// qakb-cli-core links Qt Core only and hands the commands that draw to
// qakb-cli-draw, found beside it: in build/bin, in libexec/qakb of an
// installation. Both are reached here as a user reaches them, through the
// qakb-cli front, from a build folder and from a copy laid out as
// `cmake --install` lays it out.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include "ProgramRun.h"

#include <QtTest>

class TestCliHandOver : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonObject object() const { return QJsonDocument::fromJson(out).object(); }
    };

    static Result run(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        const ProgramRun r = runProgram(program, args, env);
        return {r.status, r.out, r.err};
    }

    static QString built(const QString &name) { return QStringLiteral(QAKB_BIN_DIR "/") + name; }

    // The shared libraries the dynamic loader brings in for program.
    static QByteArray loadedLibraries(const QString &program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        const Result r = run(program, {}, env);
        return r.out;
    }

    static bool copyProgram(const QString &name, const QString &toFolder)
    {
        return QDir().mkpath(toFolder) && QFile::copy(built(name), toFolder + QLatin1Char('/') + name)
               && QFile::setPermissions(toFolder + QLatin1Char('/') + name,
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QString m_prefix; // an installation: bin/qakb-cli, libexec/qakb/qakb-cli-core and qakb-cli-draw
    QString m_data;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_prefix = m_dir.filePath(QStringLiteral("prefix"));
        QVERIFY(copyProgram(QStringLiteral("qakb-cli"), m_prefix + QStringLiteral("/bin")));
        QVERIFY(copyProgram(QStringLiteral("qakb-cli-core"), m_prefix + QStringLiteral("/" QAKB_CLI_LIBEXEC_DIR)));
        QVERIFY(copyProgram(QStringLiteral("qakb-cli-draw"), m_prefix + QStringLiteral("/" QAKB_CLI_LIBEXEC_DIR)));
        m_data = m_dir.filePath(QStringLiteral("kb"));
        const Result r = run(built(QStringLiteral("qakb-cli")), {"--data", m_data, "init", "--sample"});
        QCOMPARE(r.status, 0);
        QVERIFY(QFile::exists(m_data + QStringLiteral("/Database/Data.db")));
    }

    // Qt Gui and what it loads (fonts, X11, OpenGL) are half of a start-up;
    // only the program that draws has them.
    void onlyTheDrawingProgramLoadsQtGui()
    {
        const QByteArray cli = loadedLibraries(built(QStringLiteral("qakb-cli-core")));
        QVERIFY2(cli.contains("libQt6Core"), cli.constData());
        QVERIFY2(cli.contains("libsqlite3"), cli.constData());
        QVERIFY2(!cli.contains("libQt6Gui"), cli.constData());
        QVERIFY2(!cli.contains("libfontconfig"), cli.constData());
        const QByteArray draw = loadedLibraries(built(QStringLiteral("qakb-cli-draw")));
        QVERIFY2(draw.contains("libQt6Gui"), draw.constData());
    }

    // What the drawing program prints and its exit status reach the user as
    // they are, from a build folder and from an installation alike.
    void handedOverCommands_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outHas");
        QTest::addColumn<QString>("errHas");
        const QString name = QStringLiteral("نام با فاصله");
        for (bool installed : {false, true}) {
            const QByteArray where = installed ? "installed: " : "build: ";
            QTest::newRow(where + "look decodes a picture")
                << installed << QStringList{"--data", m_data, "look", "About"} << 0 << "\"decodable\": true" << "";
            QTest::newRow(where + "look at a missing entry, the name as given")
                << installed << QStringList{"--data", m_data, "look", name} << 1 << ""
                << QStringLiteral("No appearance entry named '%1'").arg(name);
            QTest::newRow(where + "--data after the command")
                << installed << QStringList{"look", "About", "--data", m_data} << 0 << "\"GName\": \"About\"" << "";
            QTest::newRow(where + "malformed init")
                << installed << QStringList{"--data", m_data, "init", "--look"} << 2 << ""
                << "qakb-cli: --look needs a value\nusage: qakb-cli";
            QTest::newRow(where + "init over a folder")
                << installed << QStringList{"--data", m_data, "init"} << 1 << "" << "already exists";
        }
    }
    void handedOverCommands()
    {
        QFETCH(bool, installed);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, outHas);
        QFETCH(QString, errHas);
        const QString cli = installed ? m_prefix + QStringLiteral("/bin/qakb-cli") : built(QStringLiteral("qakb-cli"));
        const Result r = run(cli, args);
        QCOMPARE(r.status, status);
        if (outHas.isEmpty())
            QCOMPARE(r.out, QByteArray());
        else
            QVERIFY2(r.out.contains(outHas.toUtf8()), r.out.constData());
        if (errHas.isEmpty()) // Qt may warn about the environment; the tool says nothing
            QVERIFY2(!r.err.contains("qakb-cli"), r.err.constData());
        else
            QVERIFY2(r.err.contains(errHas.toUtf8()), r.err.constData());
    }

    // Without --data every program uses the folder of the qakb-cli the user
    // ran, not the one qakb-cli-core and qakb-cli-draw are installed in.
    void installedInitDefaultsToTheCliFolder()
    {
        const QString bin = QDir(m_prefix + QStringLiteral("/bin")).absolutePath();
        const Result r = run(bin + QStringLiteral("/qakb-cli"), {"init"});
        QCOMPARE(r.status, 0);
        QVERIFY(QFile::exists(bin + QStringLiteral("/Database/Data.db")));
        QVERIFY(!QFile::exists(m_prefix + QStringLiteral("/" QAKB_CLI_LIBEXEC_DIR "/Database")));
        QCOMPARE(QDir::cleanPath(r.object().value("database").toString()),
                 bin + QStringLiteral("/Database/Data.db"));
        const Result look = run(bin + QStringLiteral("/qakb-cli"), {"look", "About"});
        QCOMPARE(look.status, 0);
        const Result subjects = run(bin + QStringLiteral("/qakb-cli"), {"subjects"});
        QCOMPARE(subjects.status, 0);
    }

    // A qakb-cli copied without its drawing part still reads, and says what
    // is missing for the rest instead of failing in silence.
    void missingDrawingProgram()
    {
        const QString bin = m_dir.filePath(QStringLiteral("alone/bin"));
        QVERIFY(copyProgram(QStringLiteral("qakb-cli"), bin));
        QVERIFY(copyProgram(QStringLiteral("qakb-cli-core"), bin));
        const QString cli = bin + QStringLiteral("/qakb-cli");
        const QString folder = m_dir.filePath(QStringLiteral("never"));
        const Result init = run(cli, {"--data", folder, "init"});
        QCOMPARE(init.status, 1);
        QCOMPARE(init.out, QByteArray());
        QVERIFY2(init.err.contains("qakb-cli-draw is missing"), init.err.constData());
        QVERIFY(!QFile::exists(folder));
        const Result subjects = run(cli, {"--data", m_data, "subjects"});
        QCOMPARE(subjects.status, 0);
        QVERIFY(QJsonDocument::fromJson(subjects.out).isArray());
    }
};

QTEST_MAIN(TestCliHandOver)
#include "tst_clihandover.moc"
