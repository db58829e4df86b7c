// qakb-cli rtf, pdf and export, run as a user would run them: the files they
// write are the ones the main window's save commands write for the same rows.
#include "core/AnswerDocument.h"
#include "FullDisk.h"
#include "core/FontSettings.h"
#include "PdfText.h"
#include "data/SubjectExport.h"
#include "TestFolder.h"
#include "core/rtf/RtfReader.h"
#include "data/uDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// An answer of two paragraphs with non-joiners, lam-alef ligatures and full
// stops, the second wrapped. The folder's reading font has no Persian
// letters: Qt takes them from another font (Nazli), so this is also a
// font without an empty glyph of no width.
const char16_t kPersianAnswer[] = u"رنگین‌کمان وقتی دیده می‌شود که نور خورشید از قطره‌های باران بگذرد.\n"
                                  u"پس از باران و بالای افق رو به خورشید پیدا است و اطلاعات رنگ‌هایش از سرخ تا بنفش است.";

} // namespace

class TestCliOutput : public QObject
{
    Q_OBJECT

    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    };

    TestFolder m_folder;
    QTemporaryDir m_out;
    qint64 m_root = 0;
    qint64 m_child = 0;
    qint64 m_empty = 0;
    qint64 m_question = 0;
    qint64 m_long = 0;
    qint64 m_persian = 0;

    Result run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QAKB_BIN_DIR "/qakb-cli"), QStringList{QStringLiteral("--data"), m_folder.path()} + args);
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    QString out(const QString &name) const { return m_out.filePath(name); }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The pages of a PDF file: its page objects (not the page tree).
    static int pdfPages(const QByteArray &pdf)
    {
        static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
        return int(QString::fromLatin1(pdf).count(page));
    }

    // The window's export of a subject, run in this process on the folder.
    QByteArray windowExport(qint64 subId, const QString &path)
    {
        TDM dm(m_folder.path());
        dm.openDatabase(qakb::Access::ReadOnly);
        dm.tbSubject->open();
        if (!dm.tbSubject->locate(QStringLiteral("SubID"), subId))
            return QByteArray();
        dm.tbMain->open();
        dm.tbMain->setFilter(QStringLiteral("P = ") + QString::number(subId));
        dm.tbMain->refresh();
        const qakb::SubjectExportResult r =
            qakb::exportSubject(*dm.tbMain, dm.tbSubject->asString(QStringLiteral("Title")), path);
        return r.ok ? readAll(path) : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        m_root = m_folder.addSubject(0, 1, QStringLiteral("\u0627\u062D\u06A9\u0627\u0645"));
        m_child = m_folder.addSubject(m_root, 1, QStringLiteral("\u0646\u0645\u0627\u0632 {x}"));
        m_empty = m_folder.addSubject(m_root, 2, QStringLiteral("empty"));
        // A best-fit letter (U+06CC), Persian digits, a line break inside the
        // answer and the characters RTF escapes.
        m_question = m_folder.addQuestion(m_child, QStringLiteral("\u0686\u06CC\u0633\u062A\u061F Latin \u06F1\u06F2"),
                                          QStringLiteral("line one {a}\\b\r\nline two \U0001F600"));
        m_folder.addQuestion(m_child, QStringLiteral("second"), QStringLiteral("answer"));
        QString longAnswer;
        for (int i = 0; i < 400; ++i)
            longAnswer += QStringLiteral("\u067E\u0627\u0633\u062E \u0628\u0644\u0646\u062F %1\r\n").arg(i);
        m_long = m_folder.addQuestion(m_root, QStringLiteral("long"), longAnswer);
        m_persian = m_folder.addQuestion(m_root, QStringLiteral("رنگین‌کمان چگونه پدید می‌آید؟"),
                                          QString::fromUtf16(kPersianAnswer));
        // Reading fonts of the folder that differ from the built-in styles.
        qakb::FontSettings fonts = qakb::initialFontSettings();
        fonts.normalText.font = QStringLiteral("DejaVu Serif");
        fonts.normalText.size = 17;
        fonts.normalText.color = 0x00336699;
        fonts.titr.font = QStringLiteral("DejaVu Sans");
        fonts.titr.size = 21;
        QVERIFY(qakb::writeFontSettings(m_folder.path() + QStringLiteral("Files/Font.ini"), fonts));
    }

    void exportWritesTheWindowsBytes_data()
    {
        QTest::addColumn<bool>("withQuestions");
        QTest::newRow("subject with questions") << true;
        QTest::newRow("subject without questions") << false;
    }

    void exportWritesTheWindowsBytes()
    {
        QFETCH(bool, withQuestions);
        const qint64 subject = withQuestions ? m_child : m_empty;
        const QString tag = QString::number(subject);
        const Result r = run({QStringLiteral("export"), QStringLiteral("--subject"), tag, out(tag + "-cli.doc")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json(), (QJsonObject{{"file", out(tag + "-cli.doc")}, {"questions", withQuestions ? 2 : 0}}));
        const QByteArray cli = readAll(out(tag + "-cli.doc"));
        const QByteArray window = windowExport(subject, out(tag + "-window.doc"));
        QVERIFY(!window.isEmpty());
        QCOMPARE(cli, window);
        if (withQuestions) {
            // "ی" as the byte of "ي", digits as ASCII, the answer's two lines.
            QVERIFY(cli.contains("\xED"));
            QVERIFY(cli.contains("Latin 12\r\n"));
            QVERIFY(cli.contains("line one {a}\\b\r\nline two ?\r\n"));
        } else {
            QCOMPARE(cli.count("\r\n"), 2);
        }
    }

    void rtfReadsBackToTheAnswerDocument()
    {
        const Result r = run({QStringLiteral("rtf"), QStringLiteral("--question"), QString::number(m_question),
                              out(QStringLiteral("answer.rtf"))});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json(), (QJsonObject{{"file", out(QStringLiteral("answer.rtf"))}}));
        const QByteArray rtf = readAll(out(QStringLiteral("answer.rtf")));
        QVERIFY(rtf.startsWith("{\\rtf1"));
        const qakb::rich::Document expected = qakb::composeAnswerDocument(
            QStringLiteral("\u0627\u062D\u06A9\u0627\u0645/\u0646\u0645\u0627\u0632 {x}"),
            QStringLiteral("\u0686\u06CC\u0633\u062A\u061F Latin \u06F1\u06F2"),
            QStringLiteral("line one {a}\\b\r\nline two \U0001F600"));
        const qakb::rich::Document back = qakb::rtf::read(rtf);
        QCOMPARE(back.plainText(), expected.plainText());
        // The folder's reading fonts, not the built-in ones: the normal text
        // and the labels in their families and sizes (half points).
        QVERIFY2(rtf.contains("DejaVu Serif") && rtf.contains("DejaVu Sans"), rtf.left(600).constData());
        QVERIFY(rtf.contains("\\fs34") && rtf.contains("\\fs42"));
        QVERIFY(rtf.contains("\\rtlpar"));
    }

    void pdfHasThePrintedPages()
    {
        const Result shortOne = run({QStringLiteral("pdf"), QStringLiteral("--question"), QString::number(m_question),
                                     out(QStringLiteral("short"))});
        QCOMPARE(shortOne.status, 0);
        QCOMPARE(shortOne.json(), (QJsonObject{{"file", out(QStringLiteral("short.pdf"))}}));
        const QByteArray one = readAll(out(QStringLiteral("short.pdf")));
        QVERIFY(one.startsWith("%PDF-"));
        QCOMPARE(pdfPages(one), 1);
        const Result longOne = run({QStringLiteral("pdf"), QStringLiteral("--question"), QString::number(m_long),
                                    out(QStringLiteral("long.pdf"))});
        QCOMPARE(longOne.status, 0);
        QVERIFY2(pdfPages(readAll(out(QStringLiteral("long.pdf")))) > 1, "400 answer lines fit on one page");
    }

    // The PDF gives back the answer's characters: base letters, ZWNJ and
    // the words in their order, in the fonts the reading views use.
    void pdfTextIsTheAnswersText()
    {
        if (!testing::havePdfToText())
            QSKIP("pdftotext (poppler-utils, scripts/install-deps.sh) is not installed");
        const Result r = run({QStringLiteral("pdf"), QStringLiteral("--question"), QString::number(m_persian),
                              out(QStringLiteral("persian.pdf"))});
        QCOMPARE(r.status, 0);
        const QStringList lines = testing::pdfTextLines(out(QStringLiteral("persian.pdf")));
        const qsizetype label = lines.indexOf(QStringLiteral("پاسخ:"));
        QVERIFY2(label > 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.at(label - 1), QStringLiteral("رنگین‌کمان چگونه پدید می‌آید؟"));
        QCOMPARE(lines.mid(label + 1).join(QLatin1Char(' ')), QString::fromUtf16(kPersianAnswer).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QStringList fonts;
        for (const testing::PdfFont &f : testing::pdfFonts(out(QStringLiteral("persian.pdf")))) {
            QVERIFY2(f.embedded, qPrintable(f.name));
            fonts << f.name;
        }
        // The answer's font of the folder's settings and the titles' font.
        QVERIFY2(fonts.join(' ').contains(QStringLiteral("DejaVuSerif")), qPrintable(fonts.join(' ')));
        QVERIFY2(fonts.join(' ').contains(QStringLiteral("DejaVuSans")), qPrintable(fonts.join(' ')));
    }

    void extensionRule_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("rtf replaces .txt") << "rtf" << "answer.txt" << "answer.rtf";
        QTest::newRow("rtf replaces the last of several dots") << "rtf" << "a.b.c" << "a.b.rtf";
        QTest::newRow("rtf appended to a name without a dot") << "rtf" << "plain" << "plain.rtf";
        QTest::newRow("export turns .rtf into .doc") << "export" << "subject.rtf" << "subject.doc";
        QTest::newRow("export appended to a name without a dot") << "export" << "subject" << "subject.doc";
        QTest::newRow("pdf replaces .txt") << "pdf" << "pages.txt" << "pages.pdf";
    }

    void extensionRule()
    {
        QFETCH(QString, command);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const bool isExport = command == QLatin1String("export");
        const Result r = run({command, isExport ? QStringLiteral("--subject") : QStringLiteral("--question"),
                              QString::number(isExport ? m_child : m_question), dir.filePath(chosen)});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("file")).toString(), dir.filePath(written));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    }

    void refusedWritesNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("rtf of a missing question") << "rtf" << "--question" << "999999" << "x.rtf"
                                                   << QByteArray("No question with rowid 999999");
        QTest::newRow("pdf of a missing question") << "pdf" << "--question" << "999999" << "x.pdf"
                                                   << QByteArray("No question with rowid 999999");
        QTest::newRow("export of a missing subject") << "export" << "--subject" << "999999" << "x.doc"
                                                     << QByteArray("No subject with SubID 999999");
        QTest::newRow("rtf into a folder name") << "rtf" << "--question" << "1" << "sub.rtf"
                                                << QByteArray("is a folder");
        QTest::newRow("export into a missing folder") << "export" << "--subject" << "1" << "missing/x.doc"
                                                      << QByteArray("Cannot write");
    }

    void refusedWritesNothing()
    {
        QFETCH(QString, command);
        QFETCH(QString, option);
        QFETCH(QString, id);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.rtf")));
        const QString resolvedId = id == QLatin1String("1") ? QString::number(option == "--subject" ? m_child : m_question)
                                                            : id;
        const Result r = run({command, option, resolvedId, dir.filePath(chosen)});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("sub.rtf")});
    }

    // A full disk is named as the system names it, and leaves no file.
    void fullDiskIsNamed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::newRow("rtf") << "rtf" << "--question";
        QTest::newRow("pdf") << "pdf" << "--question";
        QTest::newRow("export") << "export" << "--subject";
    }
    void fullDiskIsNamed()
    {
        QFETCH(QString, command);
        QFETCH(QString, option);
        testing::FullDisk disk;
        if (!disk.usable())
            QSKIP(qPrintable(disk.whyNot()));
        const QString id = QString::number(option == QLatin1String("--subject") ? m_child : m_long);
        const Result r = run({command, option, id, disk.filePath(QStringLiteral("out"))});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("No space left on device"), r.err.constData());
        QCOMPARE(disk.entries(), QStringList());
    }

    void malformedCommandLines()
    {
        for (const QStringList &args :
             {QStringList{QStringLiteral("rtf"), QStringLiteral("--question"), QStringLiteral("abc"), out("x")},
              QStringList{QStringLiteral("pdf"), QStringLiteral("--question"), QString::number(m_question)},
              QStringList{QStringLiteral("export"), out("x")}}) {
            const Result r = run(args);
            QCOMPARE(r.status, 2);
            QVERIFY(r.err.contains("usage:"));
        }
        QVERIFY(!QFileInfo::exists(out("x")) && !QFileInfo::exists(out("x.rtf")) && !QFileInfo::exists(out("x.doc")));
    }
};

QTEST_GUILESS_MAIN(TestCliOutput)
#include "tst_clioutput.moc"
