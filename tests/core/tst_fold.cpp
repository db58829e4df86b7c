#include "core/search/Fold.h"

#include <QtTest>

using namespace qakb;

class TestFold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pairs_data();
    void pairs();
    void everyCharacterOfTheBasicPlane();
    void originMapsBackToTheSource_data();
    void originMapsBackToTheSource();
    void brokenUtf8IsKept_data();
    void brokenUtf8IsKept();
};

void TestFold::pairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");

    QTest::newRow("plain Persian stays") << QStringLiteral("کتاب پاییز") << QStringLiteral("کتاب پاییز");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("fathatan..sukun deleted") << QStringLiteral("كُتُبٌ") << QStringLiteral("کتب");
    QTest::newRow("U+065F, last of the range, deleted") << QStringLiteral("a\u065Fb") << QStringLiteral("ab");
    QTest::newRow("U+064A yeh, U+0649 alef maksura, U+0626 yeh hamza")
        << QStringLiteral("\u064A\u0649\u0626") << QStringLiteral("\u06CC\u06CC\u06CC");
    QTest::newRow("arabic kaf") << QStringLiteral("\u0643\u062A\u0627\u0628") << QStringLiteral("کتاب");
    QTest::newRow("teh marbuta, heh yeh, heh goal hamza")
        << QStringLiteral("\u0629\u06C0\u06D5") << QStringLiteral("\u0647\u0647\u0647");
    QTest::newRow("alef madda, hamza above, hamza below, wasla")
        << QStringLiteral("\u0622\u0623\u0625\u0671") << QStringLiteral("\u0627\u0627\u0627\u0627");
    QTest::newRow("waw hamza") << QStringLiteral("\u0645\u0624\u0645\u0646") << QStringLiteral("\u0645\u0648\u0645\u0646");
    QTest::newRow("pa'iz with yeh hamza finds pa'iz with yeh")
        << QStringLiteral("\u067E\u0627\u0626\u06CC\u0632") << QStringLiteral("پاییز");
    QTest::newRow("superscript alef deleted") << QStringLiteral("\u0647\u0670\u0630\u0627") << QStringLiteral("\u0647\u0630\u0627");
    QTest::newRow("Quranic marks U+06D6 and U+06ED deleted")
        << QStringLiteral("\u0642\u06D6\u0644\u06ED") << QStringLiteral("\u0642\u0644");
    QTest::newRow("U+06D5 just before the marks is mapped, not deleted")
        << QStringLiteral("\u06D5") << QStringLiteral("\u0647");
    QTest::newRow("U+06EE after the marks stays") << QStringLiteral("\u06EE") << QStringLiteral("\u06EE");
    QTest::newRow("tatweel deleted") << QStringLiteral("\u0643\u0640\u0640\u062A\u0627\u0628") << QStringLiteral("کتاب");
    QTest::newRow("ZWJ, LRM, RLM deleted") << QStringLiteral("a\u200Db\u200Ec\u200Fd") << QStringLiteral("abcd");
    QTest::newRow("ZWNJ word equals the spaced word")
        << QStringLiteral("\u0645\u06CC\u200C\u0634\u0648\u062F") << QStringLiteral("\u0645\u06CC \u0634\u0648\u062F");
    QTest::newRow("the joined word stays joined")
        << QStringLiteral("\u0645\u06CC\u0634\u0648\u062F") << QStringLiteral("\u0645\u06CC\u0634\u0648\u062F");
    QTest::newRow("Persian digits") << QStringLiteral("\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9")
                                    << QStringLiteral("0123456789");
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669")
                                         << QStringLiteral("0123456789");
    QTest::newRow("ASCII digits stay") << QStringLiteral("0123456789") << QStringLiteral("0123456789");
    QTest::newRow("ASCII upper case lowered, the rest stays")
        << QStringLiteral("ABC xyz \u00C9") << QStringLiteral("abc xyz \u00C9");
    QTest::newRow("wildcards and operators stay") << QStringLiteral("%_+-\u00D7'") << QStringLiteral("%_+-\u00D7'");
    QTest::newRow("combined: Uthmani-ish spelling of a plain word")
        << QStringLiteral("\u0671\u0644\u0652\u0643\u0650\u062A\u064E\u0640\u0670\u0628\u064F \u06F1\u06F2")
        << QStringLiteral("\u0627\u0644\u06A9\u062A\u0628 12");
    QTest::newRow("only diacritics fold to nothing") << QStringLiteral("\u064E\u0650\u0640") << QString();
    QTest::newRow("surrogate pair kept") << QStringLiteral("a\U0001F600\u0643") << QStringLiteral("a\U0001F600\u06A9");
}

void TestFold::pairs()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldText(text), folded);
    QCOMPARE(foldText(folded), folded); // folding twice changes nothing

    // The byte form gives the same text, in place too.
    QByteArray bytes = text.toUtf8();
    const QByteArray expected = folded.toUtf8();
    QByteArray out(bytes.size(), '\0');
    out.resize(qsizetype(foldUtf8(bytes.constData(), size_t(bytes.size()), out.data())));
    QCOMPARE(out, expected);
    bytes.resize(qsizetype(foldUtf8(bytes.constData(), size_t(bytes.size()), bytes.data())));
    QCOMPARE(bytes, expected);
    const QByteArray source = text.toUtf8();
    QCOMPARE(foldChangesUtf8(source.constData(), size_t(source.size())), source != expected);
}

// The byte form and the text form agree on every character of the basic
// plane (surrogates aside), and only the listed characters change.
void TestFold::everyCharacterOfTheBasicPlane()
{
    int changed = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text{QChar(char16_t(c))};
        const QString folded = foldText(text);
        const QByteArray bytes = text.toUtf8();
        QByteArray out(bytes.size(), '\0');
        out.resize(qsizetype(foldUtf8(bytes.constData(), size_t(bytes.size()), out.data())));
        QCOMPARE(out, folded.toUtf8());
        if (folded != text)
            ++changed;
    }
    // 21 diacritics + superscript alef + 24 Quranic marks + tatweel + ZWJ, LRM,
    // RLM; ZWNJ; 12 letters; 20 digits; 26 capitals.
    QCOMPARE(changed, 21 + 1 + 24 + 1 + 3 + 1 + 12 + 20 + 26);
}

void TestFold::originMapsBackToTheSource_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("run"); // a run of the folded text
    QTest::addColumn<QString>("source"); // the source characters it came from

    QTest::newRow("nothing deleted") << QStringLiteral("AB\u0643C") << QStringLiteral("b\u06A9") << QStringLiteral("B\u0643");
    QTest::newRow("diacritics inside the run are part of it")
        << QStringLiteral("\u0643\u064F\u062A\u064E\u0627\u0628") << QStringLiteral("\u06A9\u062A\u0627")
        << QStringLiteral("\u0643\u064F\u062A\u064E\u0627");
    QTest::newRow("ZWNJ maps to the space")
        << QStringLiteral("x \u0645\u06CC\u200C\u0634") << QStringLiteral("\u06CC \u0634")
        << QStringLiteral("\u06CC\u200C\u0634");
    QTest::newRow("pair after deleted marks")
        << QStringLiteral("\u0640\u0640\U0001F600a") << QStringLiteral("\U0001F600a") << QStringLiteral("\U0001F600a");
}

void TestFold::originMapsBackToTheSource()
{
    QFETCH(QString, text);
    QFETCH(QString, run);
    QFETCH(QString, source);
    std::vector<int> origin;
    const QString folded = foldText(text, origin);
    QCOMPARE(qsizetype(origin.size()), folded.size() + 1);
    QCOMPARE(origin.back(), int(text.size()));
    const qsizetype s = folded.indexOf(run);
    QVERIFY(s >= 0);
    const qsizetype e = s + run.size();
    const int from = origin[size_t(s)];
    const int to = origin[size_t(e - 1)] + 1;
    QCOMPARE(text.mid(from, to - from), source);
}

void TestFold::brokenUtf8IsKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("folded");

    QTest::newRow("lone lead before a letter") << QByteArray("\xD9" "A") << QByteArray("\xD9" "a");
    QTest::newRow("lead at the end") << QByteArray("a\xD9") << QByteArray("a\xD9");
    QTest::newRow("stray trail then kaf") << QByteArray("\x80\xD9\x83") << QByteArray("\x80\xDA\xA9");
    QTest::newRow("cut ZWNJ") << QByteArray("\xE2\x80") << QByteArray("\xE2\x80");
    QTest::newRow("encoded lone surrogate kept") << QByteArray("\xED\xA0\x80\xD9\x8E") << QByteArray("\xED\xA0\x80");
    QTest::newRow("four-byte character kept") << QByteArray("\xF0\x9F\x98\x80Z") << QByteArray("\xF0\x9F\x98\x80z");
}

void TestFold::brokenUtf8IsKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, folded);
    QByteArray out(bytes.size(), '\0');
    out.resize(qsizetype(foldUtf8(bytes.constData(), size_t(bytes.size()), out.data())));
    QCOMPARE(out, folded);
}

QTEST_APPLESS_MAIN(TestFold)
#include "tst_fold.moc"
