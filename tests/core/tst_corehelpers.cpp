#include "core/ColorText.h"
#include "core/Password.h"
#include "core/Text.h"

#include <QtTest>

using namespace qakb;

class TestCoreHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalizeLetters_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alef maksura becomes arabic yeh") << QStringLiteral("\u0649") << QStringLiteral("\u064A");
        QTest::newRow("keheh becomes arabic kaf") << QStringLiteral("\u06A9") << QStringLiteral("\u0643");
        QTest::newRow("persian yeh is kept") << QStringLiteral("\u06CC") << QStringLiteral("\u06CC");
        QTest::newRow("whole text, every occurrence")
            << QStringLiteral("\u06A9\u062A\u0627\u0628 \u0649 \u06A9") << QStringLiteral("\u0643\u062A\u0627\u0628 \u064A \u0643");
        QTest::newRow("latin untouched") << "Kk Yy" << "Kk Yy";
    }
    void normalizeLetters()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(qakb::normalizeLetters(input), expected);
    }

    void kafYehForm_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keheh becomes arabic kaf") << QStringLiteral("\u06A9") << QStringLiteral("\u0643");
        QTest::newRow("persian yeh becomes arabic yeh") << QStringLiteral("\u06CC") << QStringLiteral("\u064A");
        QTest::newRow("alef maksura becomes arabic yeh") << QStringLiteral("\u0649") << QStringLiteral("\u064A");
        QTest::newRow("arabic kaf and yeh stay") << QStringLiteral("\u0643\u064A") << QStringLiteral("\u0643\u064A");
        QTest::newRow("persian word") << QStringLiteral("\u0641\u06CC\u0632\u06CC\u06A9")
                                      << QStringLiteral("\u0641\u064A\u0632\u064A\u0643");
        QTest::newRow("yeh with hamza, heh and zwnj untouched")
            << QStringLiteral("\u0626\u0647\u200C\u0629") << QStringLiteral("\u0626\u0647\u200C\u0629");
        QTest::newRow("latin and digits untouched") << "Kk Yy 12" << "Kk Yy 12";
        QTest::newRow("empty") << "" << "";
    }
    // The UTF-8 form that SQL compares gives what the text form gives.
    void kafYehForm()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(qakb::kafYehForm(input), expected);
        QByteArray bytes = input.toUtf8();
        QCOMPARE(qakb::kafYehFormUtf8(bytes.data(), std::size_t(bytes.size())), input != expected);
        QCOMPARE(bytes, expected.toUtf8());
    }

    // Bytes that are not one of the letters stay (a letter's bytes followed
    // by a stray continuation byte, a lone lead byte at the end); a well
    // formed letter beside them changes.
    void kafYehFormUtf8KeepsMalformedBytes()
    {
        QByteArray bytes("\xDA\xA9\x80 \xDB\x8C \xDB", 8);
        QVERIFY(qakb::kafYehFormUtf8(bytes.data(), std::size_t(bytes.size())));
        QCOMPARE(bytes, QByteArray("\xDA\xA9\x80 \xD9\x8A \xDB", 8));
    }

    void quotedAndTitle()
    {
        QCOMPARE(quotedStr("a'b"), QStringLiteral("'a''b'"));
        QCOMPARE(quotedStr(""), QStringLiteral("''"));
        QCOMPARE(quotedStr("''"), QStringLiteral("''''''"));
        QCOMPARE(questionTitle(" \t\r\n title \r\n"), QStringLiteral("title"));
        const QString longText = QString(600, QChar(0x0628));
        QCOMPARE(questionTitle("  " + longText).size(), 500);
        QCOMPARE(splitLines("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(splitLines("a\r\n"), (QStringList{"a"}));
        QCOMPARE(splitLines(""), (QStringList{""}));
        QCOMPARE(splitLines("a\n\nb"), (QStringList{"a", "", "b"}));
    }

    void md5_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty text is the digest of no bytes") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("ascii") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("persian letters become question marks")
            << QStringLiteral("\u0633\u0644\u0627\u0645") << QString::fromLatin1(QCryptographicHash::hash("????", QCryptographicHash::Md5).toHex());
        QTest::newRow("mixed") << QStringLiteral("a\u0628c") << QString::fromLatin1(QCryptographicHash::hash("a?c", QCryptographicHash::Md5).toHex());
    }
    void md5()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(MD5(text), digest);
        QVERIFY(isLegacyDigest(MD5(text)));
    }

    void md5SameLengthPersianPasswordsCollide()
    {
        QCOMPARE(MD5(QStringLiteral("\u0633\u0644\u0627\u0645")), MD5(QStringLiteral("\u0628\u0627\u0628\u0627")));
        QVERIFY(MD5(QStringLiteral("\u0633\u0644\u0627\u0645")) != MD5(QStringLiteral("\u0633\u0644\u0627")));
    }

    void argonHashes()
    {
        const QString persian = QStringLiteral("\u0633\u0644\u0627\u0645");
        const QString stored = hashPassword(persian);
        QVERIFY(stored.startsWith("$argon2id$"));
        QVERIFY(hashPassword(persian) != stored); // salted
        QVERIFY(checkPassword(persian, stored));
        // The weakness of the legacy digest is gone: a same-length Persian text is another password.
        QVERIFY(!checkPassword(QStringLiteral("\u0628\u0627\u0628\u0627"), stored));
        QVERIFY(!checkPassword("", stored));
        QVERIFY(checkPassword("", hashPassword("")));
        QVERIFY(checkPassword("abc", MD5("abc")));
        QVERIFY(!checkPassword("abd", MD5("abc")));
        QVERIFY(!checkPassword("abc", "not a stored form"));
        QCOMPARE(generatePassword(16).size(), 16);
        QVERIFY(generatePassword() != generatePassword());
    }

    void colorRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // -1: unreadable
        QTest::newRow("name") << "clRed" << qint64(0x0000FF);
        QTest::newRow("name in capitals") << "CLRED" << qint64(0x0000FF);
        QTest::newRow("name in small letters") << "clred" << qint64(0x0000FF);
        QTest::newRow("dollar hex") << "$000000FF" << qint64(0x0000FF);
        QTest::newRow("lower-case hex digits") << "$00cc6633" << qint64(0xCC6633);
        QTest::newRow("decimal") << "255" << qint64(0x0000FF);
        QTest::newRow("main window design colour 14605531, RGB #DBDCDE") << "14605531"
                                                                        << qint64(colorFromRgb(0xDB, 0xDC, 0xDE));
        QTest::newRow("system colour") << "clBtnFace" << qint64(0xFF00000F);
        QTest::newRow("clNone") << "clNone" << qint64(0x1FFFFFFF);
        QTest::newRow("clDefault") << "clDefault" << qint64(0x20000000);
        QTest::newRow("negative decimal is the same bits") << "-16777201" << qint64(0xFF00000F);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("unknown name") << "clPink" << qint64(-1);
        QTest::newRow("dollar alone") << "$" << qint64(-1);
        QTest::newRow("too many hex digits") << "$1234567890" << qint64(-1);
        QTest::newRow("garbage") << "12abc" << qint64(-1);
    }
    void colorRead()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        const auto c = colorFromText(text);
        if (value < 0) {
            QVERIFY(!c.has_value());
        } else {
            QVERIFY(c.has_value());
            QCOMPARE(qint64(*c), value);
        }
    }

    void colorWrite()
    {
        QCOMPARE(colorNameCount(), 52);
        QCOMPARE(colorToText(0x0000FF), QStringLiteral("clRed"));
        QCOMPARE(colorToText(0x804020), QStringLiteral("$00804020"));
        QCOMPARE(colorToText(0xCC6633), QStringLiteral("$00CC6633"));
        QCOMPARE(colorToText(0xFF000008), QStringLiteral("clWindowText"));
        // Red in the lowest byte, blue in the third.
        QCOMPARE(colorFromRgb(0xDB, 0xDC, 0xDE), 14605531u);
        QCOMPARE(colorToText(colorFromRgb(0xDB, 0xDC, 0xDE)), QStringLiteral("$00DEDCDB"));
        // Every value survives a write and a read.
        const quint32 samples[] = {0, 1, 0x804020, 0xFFFFFF, 0xFF00001E, 0x1FFFFFFF, 0x12345678, 0xFF000019};
        for (quint32 v : samples)
            QCOMPARE(colorFromText(colorToText(v)).value(), v);
    }
};

QTEST_APPLESS_MAIN(TestCoreHelpers)
#include "tst_corehelpers.moc"
