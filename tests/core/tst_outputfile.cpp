#include "core/Cp1256.h"
#include "core/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace qakb;

Q_DECLARE_METATYPE(qakb::OutputNameProblem)

class TestOutputFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void extensionRule_data();
    void extensionRule();
    void wholeFileReplacesOnlyWhenWritten();
    void windows1256_data();
    void windows1256();
    void windows1256TableIsTheSystemCodePage();
};

void TestOutputFile::extensionRule_data()
{
    QTest::addColumn<QString>("chosen");   // relative to the temporary folder
    QTest::addColumn<QString>("expected"); // relative to the temporary folder; empty when refused
    QTest::addColumn<OutputNameProblem>("problem");

    QDir(m_dir.path()).mkpath(QStringLiteral("sub"));
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.rtf"));

    QTest::newRow("another extension is replaced") << "answer.txt" << "answer.rtf" << OutputNameProblem::None;
    QTest::newRow("the right extension stays") << "answer.rtf" << "answer.rtf" << OutputNameProblem::None;
    QTest::newRow("only the last of several dots") << "a.b.c" << "a.b.rtf" << OutputNameProblem::None;
    QTest::newRow("no extension gets one") << "answer" << "answer.rtf" << OutputNameProblem::None;
    QTest::newRow("a trailing dot") << "answer." << "answer.rtf" << OutputNameProblem::None;
    QTest::newRow("dots in the folder are not the extension") << "sub/plain" << "sub/plain.rtf"
                                                              << OutputNameProblem::None;
    QTest::newRow("Persian name") << "پاسخ.doc" << "پاسخ.rtf" << OutputNameProblem::None;
    QTest::newRow("only a dot names the folder itself") << "." << "" << OutputNameProblem::Folder;
    QTest::newRow("only a dot in a missing folder") << "missing/." << "" << OutputNameProblem::OnlyDots;
    QTest::newRow("two dots in a missing folder") << "missing/.." << "" << OutputNameProblem::OnlyDots;
    QTest::newRow("a folder") << "sub" << "" << OutputNameProblem::Folder;
    QTest::newRow("a folder path ending in a separator") << "sub/" << "" << OutputNameProblem::Folder;
    QTest::newRow("the new name is a folder") << "taken.txt" << "" << OutputNameProblem::Folder;
}

void TestOutputFile::extensionRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QFETCH(OutputNameProblem, problem);
    const QString base = m_dir.path() + QLatin1Char('/');
    const OutputName name = outputFileName(base + chosen, QStringLiteral(".rtf"));
    QCOMPARE(name.problem, problem);
    QCOMPARE(name.path, expected.isEmpty() ? QString() : base + expected);
    QCOMPARE(outputFileName(QString(), QStringLiteral(".rtf")).problem, OutputNameProblem::NoName);
}

void TestOutputFile::wholeFileReplacesOnlyWhenWritten()
{
    const QString path = m_dir.filePath(QStringLiteral("whole.rtf"));
    QVERIFY(writeWholeFile(path, "first"));
    QVERIFY(writeWholeFile(path, "second, longer"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second, longer"));
    f.close();

    // A folder that cannot hold the file (its "folder" is a file): refused with a reason.
    QString reason;
    QVERIFY(!writeWholeFile(path + QStringLiteral("/inside.rtf"), "x", &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!writeWholeFile(m_dir.filePath(QStringLiteral("missing/x.rtf")), "x"));
    // Nothing half-written beside the file.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("whole*")}, QDir::Files), QStringList{"whole.rtf"});
}

void TestOutputFile::windows1256_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII unchanged, CR LF kept") << QStringLiteral("Qt 6\r\n{}\\") << QByteArray("Qt 6\r\n{}\\");
    QTest::newRow("Arabic letters in the code page") << QStringLiteral("سلام") << QByteArray("\xd3\xe1\xc7\xe3");
    QTest::newRow("Persian letters in the code page") << QStringLiteral("پچژگک") << QByteArray("\x81\x8d\x8e\x90\x98");
    QTest::newRow("Farsi yeh becomes Arabic yeh") << QStringLiteral("ی") << QByteArray("\xed");
    QTest::newRow("Persian digits become ASCII") << QStringLiteral("۰۱۲۳۴۵۶۷۸۹") << QByteArray("0123456789");
    QTest::newRow("Arabic-Indic digits become ASCII") << QStringLiteral("٠٩") << QByteArray("09");
    QTest::newRow("zero-width non-joiner kept") << QStringLiteral("می\u200cخواهم")
                                                << QByteArray("\xe3\xed\x9d\xce\xe6\xc7\xe5\xe3");
    QTest::newRow("missing character becomes ?") << QStringLiteral("a\u4e2db") << QByteArray("a?b");
    QTest::newRow("a character outside the BMP is one ?") << QString::fromUcs4(U"x\U0001F600y")
                                                          << QByteArray("x?y");
    QTest::newRow("a lone surrogate is ?") << QString(QChar(0xD800)) + QLatin1Char('z') << QByteArray("?z");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestOutputFile::windows1256()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toWindows1256(text), bytes);
    QByteArray appended("pre");
    appendWindows1256(text, appended);
    QCOMPARE(appended, QByteArray("pre") + bytes);
}

// The code page's own table holds what the system's converter says of every
// byte, and every character of the table encodes back to its byte.
void TestOutputFile::windows1256TableIsTheSystemCodePage()
{
    QStringDecoder system("windows-1256", QStringConverter::Flag::Stateless);
    if (!system.isValid())
        QSKIP("this system has no windows-1256 converter");
    for (int b = 0; b <= 0xFF; ++b) {
        const QString expected = system.decode(QByteArray(1, char(b)));
        QCOMPARE(QString(QChar(windows1256Char(static_cast<unsigned char>(b)))), expected);
        if (b != 0)
            QCOMPARE(toWindows1256(expected), QByteArray(1, char(b)));
    }
}

QTEST_APPLESS_MAIN(TestOutputFile)

#include "tst_outputfile.moc"
