// qakb-cli is a front without Qt: what its quick search does not answer it
// hands, unchanged, to qakb-cli-core (beside it in a build, in libexec/qakb of
// an installation). Run here as a user runs it, against qakb-cli-core run
// directly with the same command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include "ProgramRun.h"

#include <QtTest>

#include <cstring>
#include <elf.h>

class TestCliFront : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    static Result run(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        const ProgramRun r = runProgram(program, args, env);
        return {r.status, r.out, r.err};
    }

    static QString built(const QString &name) { return QStringLiteral(QAKB_BIN_DIR "/") + name; }

    static bool copyProgram(const QString &name, const QString &toFolder,
                            QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
    {
        const QString to = toFolder + QLatin1Char('/') + name;
        return QDir().mkpath(toFolder) && QFile::copy(built(name), to) && QFile::setPermissions(to, permissions);
    }

    QTemporaryDir m_dir;
    QString m_side; // qakb-cli, qakb-cli-core and qakb-cli-draw side by side, as in build/bin; no data
    QString m_data;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_side = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/side");
        for (const char *name : {"qakb-cli", "qakb-cli-core", "qakb-cli-draw"})
            QVERIFY(copyProgram(QLatin1String(name), m_side));
        m_data = m_dir.filePath(QStringLiteral("kb"));
        const Result r = run(built(QStringLiteral("qakb-cli")), {"--data", m_data, "init", "--sample"});
        QCOMPARE(r.status, 0);
        QVERIFY(QFile::exists(m_data + QStringLiteral("/Database/Data.db")));
    }

    // The front is there to spare a process the loading of Qt: it is linked
    // statically, so that it loads no shared library at all (no Qt, and not
    // the C++ runtime, whose loading costs more than the rest of the front).
    // Such a program has no interpreter (dynamic loader) named in its header.
    void frontLoadsNoLibrary()
    {
#ifdef QAKB_SANITIZE
        QSKIP("the sanitizers' runtimes cannot be linked statically: this build links the front dynamically");
#endif
        QFile f(built(QStringLiteral("qakb-cli")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray elf = f.readAll();
        QVERIFY(elf.size() >= qsizetype(sizeof(Elf64_Ehdr)) && elf.startsWith(ELFMAG));
        Elf64_Ehdr header;
        std::memcpy(&header, elf.constData(), sizeof header);
        QCOMPARE(int(header.e_ident[EI_CLASS]), int(ELFCLASS64));
        QVERIFY(header.e_phnum > 0);
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr ph;
            const qsizetype at = qsizetype(header.e_phoff) + qsizetype(i) * header.e_phentsize;
            QVERIFY(at + qsizetype(sizeof ph) <= elf.size());
            std::memcpy(&ph, elf.constData() + at, sizeof ph);
            QVERIFY2(ph.p_type != PT_INTERP, "qakb-cli names a dynamic loader: it loads shared libraries");
            QVERIFY2(ph.p_type != PT_DYNAMIC, "qakb-cli has a dynamic section");
        }
        // And it runs: with no command it hands over and the core says so.
        const Result r = run(built(QStringLiteral("qakb-cli")), {});
        QCOMPARE(r.status, 2);
    }

    // Through the front, a command prints the same, byte for byte, and ends
    // with the same status as when qakb-cli-core runs it.
    void sameAsTheCore_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        const QString spaced = QStringLiteral("نام با فاصله");
        QTest::newRow("subjects") << QStringList{"--data", m_data, "subjects"} << 0;
        QTest::newRow("search") << QStringList{"--data", m_data, "search", QStringLiteral("آبی")} << 0;
        QTest::newRow("search --count, --data last")
            << QStringList{"search", "--count", QStringLiteral("نور"), "--data", m_data} << 0;
        QTest::newRow("help") << QStringList{"help"} << 0;
        QTest::newRow("usage error: path without TEXT") << QStringList{"--data", m_data, "path"} << 2;
        QTest::newRow("usage error: unknown command") << QStringList{"--data", m_data, "frobnicate"} << 2;
        QTest::newRow("usage error: no command") << QStringList{} << 2;
        QTest::newRow("usage error: --data without DIR") << QStringList{"subjects", "--data"} << 2;
        QTest::newRow("drawing: look") << QStringList{"--data", m_data, "look", "About"} << 0;
        QTest::newRow("drawing: look at a name with spaces")
            << QStringList{"--data", m_data, "look", spaced} << 1;
        QTest::newRow("drawing: malformed init") << QStringList{"--data", m_data, "init", "--look"} << 2;
        // Without --data both use their own folder, where there is no database.
        QTest::newRow("no --data: subjects") << QStringList{"subjects"} << 1;
        QTest::newRow("no --data: drawing") << QStringList{"look", "About"} << 1;
    }
    void sameAsTheCore()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const Result core = run(m_side + QStringLiteral("/qakb-cli-core"), args);
        const Result front = run(m_side + QStringLiteral("/qakb-cli"), args);
        QCOMPARE(core.status, status);
        QCOMPARE(front.status, core.status);
        QCOMPARE(front.out, core.out);
        QCOMPARE(front.err, core.err);
        if (status == 0)
            QVERIFY2(!front.out.isEmpty(), front.err.constData());
        else
            QVERIFY2(front.err.contains("qakb-cli: "), front.err.constData());
        if (!args.contains(QStringLiteral("--data")) && status == 1) // the missing database is named
            QVERIFY2(front.err.contains((m_side + QStringLiteral("/Database")).toUtf8()), front.err.constData());
    }

    // A front without a qakb-cli-core it can start says where it looked, and
    // nothing else, for every command line.
    void withoutTheCore_data()
    {
        QTest::addColumn<bool>("present"); // there, but not executable
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("missing, a reading command") << false << QStringList{"--data", m_data, "subjects"}
                                                    << "qakb-cli: qakb-cli-core is missing";
        QTest::newRow("missing, no command") << false << QStringList{} << "qakb-cli: qakb-cli-core is missing";
        QTest::newRow("missing, a drawing command")
            << false << QStringList{"--data", m_data, "look", "About"} << "qakb-cli: qakb-cli-core is missing";
        QTest::newRow("not executable") << true << QStringList{"--data", m_data, "subjects"}
                                        << "qakb-cli: cannot start %1/qakb-cli-core: ";
    }
    void withoutTheCore()
    {
        QFETCH(bool, present);
        QFETCH(QStringList, args);
        QFETCH(QString, errHas);
        static int n = 0;
        const QString prefix = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/alone%1").arg(++n);
        const QString bin = prefix + QStringLiteral("/bin");
        QVERIFY(copyProgram(QStringLiteral("qakb-cli"), bin));
        if (present)
            QVERIFY(copyProgram(QStringLiteral("qakb-cli-core"), bin, QFile::ReadOwner | QFile::WriteOwner));
        const Result r = run(bin + QStringLiteral("/qakb-cli"), args);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains(errHas.replace(QLatin1String("%1"), bin).toUtf8()), r.err.constData());
        QCOMPARE(r.err.count('\n'), 1);
        if (!present) {
            const QString where = QStringLiteral("(looked for %1/qakb-cli-core and %2/" QAKB_CLI_LIBEXEC_DIR "/qakb-cli-core)")
                                      .arg(bin, prefix);
            QVERIFY2(r.err.contains(where.toUtf8()), r.err.constData());
        }
    }
};

QTEST_MAIN(TestCliFront)
#include "tst_clifront.moc"
