// The places a search's words are marked in the texts of a hit.
#include "core/AnswerDocument.h"
#include "core/Text.h"
#include "core/search/Fold.h"
#include "core/search/SearchMarks.h"

#include <QtTest>

using namespace qakb;

Q_DECLARE_METATYPE(qakb::SearchSpelling)
Q_DECLARE_METATYPE(QVector<qakb::TextRange>)
Q_DECLARE_METATYPE(QVector<qakb::LineRange>)

namespace {

// The text with every range put in brackets: "[a] b [a]".
QString bracketed(const QString &text, const QVector<TextRange> &ranges)
{
    QString out;
    int at = 0;
    for (const TextRange &r : ranges) {
        out += text.mid(at, r.start - at) + QLatin1Char('[') + text.mid(r.start, r.length) + QLatin1Char(']');
        at = r.end();
    }
    return out + text.mid(at);
}

} // namespace

class TestSearchMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void marks_data();
    void marks();
    void placeChoosesTheFields_data();
    void placeChoosesTheFields();
    void foldedMatchMapsBackToTheSource();
    void rangesAreCutAtLineBreaks_data();
    void rangesAreCutAtLineBreaks();
    void fieldBlocksFollowTheDocument_data();
    void fieldBlocksFollowTheDocument();
};

void TestSearchMarks::marks_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<SearchSpelling>("spelling");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marked");

    const auto exact = SearchSpelling::Exact;
    const auto folded = SearchSpelling::Folded;

    QTest::newRow("every occurrence, inside words too")
        << QStringLiteral("نماز") << exact << QStringLiteral("نماز و نمازها") << QStringLiteral("[نماز] و [نماز]ها");
    QTest::newRow("no occurrence") << QStringLiteral("زکات") << exact << QStringLiteral("نماز") << QStringLiteral("نماز");
    QTest::newRow("and, or: both terms") << QStringLiteral("ab+cd\u00D7ef") << exact << QStringLiteral("cd ab ef gh")
                                         << QStringLiteral("[cd] [ab] [ef] gh");
    QTest::newRow("a term behind minus is not marked") << QStringLiteral("ab-cd") << exact << QStringLiteral("ab cd ab")
                                                       << QStringLiteral("[ab] cd [ab]");
    QTest::newRow("only the term right behind minus is left out")
        << QStringLiteral("ab-cd+ef") << exact << QStringLiteral("ab cd ef") << QStringLiteral("[ab] cd [ef]");
    QTest::newRow("empty terms mark nothing") << QStringLiteral("+ab\u00D7\u00D7") << exact << QStringLiteral("x ab")
                                              << QStringLiteral("x [ab]");
    QTest::newRow("spaces belong to the term") << QStringLiteral("a b") << exact << QStringLiteral("ab a b")
                                               << QStringLiteral("ab [a b]");
    QTest::newRow("letter case counts in an exact search")
        << QStringLiteral("Ab") << exact << QStringLiteral("ab Ab AB") << QStringLiteral("ab [Ab] AB");
    QTest::newRow("exact: keheh typed marks the stored Arabic kaf only")
        << QStringLiteral("\u06A9\u062A\u0627\u0628") << exact
        << QStringLiteral("\u0643\u062A\u0627\u0628 \u06A9\u062A\u0627\u0628")
        << QStringLiteral("[\u0643\u062A\u0627\u0628] \u06A9\u062A\u0627\u0628");
    QTest::newRow("exact: a diacritic breaks the match")
        << QStringLiteral("\u06A9\u062A\u0627\u0628") << exact << QStringLiteral("\u0643\u064F\u062A\u0627\u0628")
        << QStringLiteral("\u0643\u064F\u062A\u0627\u0628");
    QTest::newRow("percent: from the first start to the nearest end")
        << QStringLiteral("ab%cd") << exact << QStringLiteral("x ab ab y cd cd ab z cd")
        << QStringLiteral("x [ab ab y cd] cd [ab z cd]");
    QTest::newRow("percent at the ends of the term is dropped")
        << QStringLiteral("%ab%") << exact << QStringLiteral("xaby") << QStringLiteral("x[ab]y");
    QTest::newRow("percent with no end after it marks nothing")
        << QStringLiteral("ab%cd") << exact << QStringLiteral("cd ab") << QStringLiteral("cd ab");
    QTest::newRow("underscore is one character") << QStringLiteral("b_d") << exact << QStringLiteral("bd bad bid baad")
                                                 << QStringLiteral("bd [bad] [bid] baad");
    QTest::newRow("underscore takes a surrogate pair whole")
        << QStringLiteral("x_y") << exact << QStringLiteral("x\U0001F600y") << QStringLiteral("[x\U0001F600y]");
    QTest::newRow("underscore and percent together") << QStringLiteral("a_%d") << exact << QStringLiteral("xd abd abcd")
                                                     << QStringLiteral("xd [abd] [abcd]");
    QTest::newRow("wildcards alone mark nothing") << QStringLiteral("%\u00D7_\u00D7%_%") << exact << QStringLiteral("abc")
                                                  << QStringLiteral("abc");
    QTest::newRow("overlapping matches of two terms become one")
        << QStringLiteral("abc\u00D7cde") << exact << QStringLiteral("abcde abc") << QStringLiteral("[abcde] [abc]");
    QTest::newRow("a term inside another") << QStringLiteral("b\u00D7abc") << exact << QStringLiteral("abc b")
                                           << QStringLiteral("[abc] [b]");
    QTest::newRow("matches of one term do not overlap") << QStringLiteral("aa") << exact << QStringLiteral("aaaaa")
                                                        << QStringLiteral("[aa][aa]a");

    const QString ketab = QStringLiteral("\u06A9\u062A\u0627\u0628");
    QTest::newRow("folded: Arabic kaf, diacritics, tatweel")
        << ketab << folded
        << QStringLiteral("\u0643\u062A\u0627\u0628 \u06A9\u064F\u062A\u0627\u0628 \u06A9\u0640\u062A\u0627\u0628")
        << QStringLiteral("[\u0643\u062A\u0627\u0628] [\u06A9\u064F\u062A\u0627\u0628] [\u06A9\u0640\u062A\u0627\u0628]");
    QTest::newRow("folded: a diacritic on the last letter is taken along")
        << ketab << folded << QStringLiteral("\u06A9\u062A\u0627\u0628\u064C \u0648")
        << QStringLiteral("[\u06A9\u062A\u0627\u0628\u064C] \u0648");
    QTest::newRow("folded: a diacritic before the match is left out")
        << ketab << folded << QStringLiteral("\u0627\u064E\u06A9\u062A\u0627\u0628")
        << QStringLiteral("\u0627\u064E[\u06A9\u062A\u0627\u0628]");
    QTest::newRow("folded: the typed term is folded too")
        << QStringLiteral("\u0643\u064F\u062A\u0627\u0628") << folded << QStringLiteral("\u06A9\u062A\u0627\u0628")
        << QStringLiteral("[\u06A9\u062A\u0627\u0628]");
    QTest::newRow("folded: zero-width non-joiner as a space")
        << QStringLiteral("\u0645\u06CC \u0634\u0648\u062F") << folded
        << QStringLiteral("\u0645\u064A\u200C\u0634\u0648\u062F")
        << QStringLiteral("[\u0645\u064A\u200C\u0634\u0648\u062F]");
    QTest::newRow("folded: Persian, Arabic-Indic and ASCII digits")
        << QStringLiteral("\u06F1\u06F2") << folded << QStringLiteral("12 \u0661\u0662 \u06F1\u06F2 13")
        << QStringLiteral("[12] [\u0661\u0662] [\u06F1\u06F2] 13");
    QTest::newRow("folded: ASCII letter case") << QStringLiteral("Ab") << folded << QStringLiteral("ab AB aB")
                                               << QStringLiteral("[ab] [AB] [aB]");
    QTest::newRow("folded: underscore over a dropped diacritic")
        << QStringLiteral("\u06A9_\u0627") << folded << QStringLiteral("\u06A9\u064F\u062A\u0627")
        << QStringLiteral("[\u06A9\u064F\u062A\u0627]");
    QTest::newRow("folded: minus still leaves its term out")
        << QStringLiteral("\u06A9\u062A\u0627\u0628-\u0646\u0648") << folded
        << QStringLiteral("\u0643\u062A\u0627\u0628 \u0646\u0648")
        << QStringLiteral("[\u0643\u062A\u0627\u0628] \u0646\u0648");
}

void TestSearchMarks::marks()
{
    QFETCH(QString, search);
    QFETCH(SearchSpelling, spelling);
    QFETCH(QString, text);
    QFETCH(QString, marked);
    const SearchMarks marks(search, SearchPlace::Both, spelling);
    QCOMPARE(bracketed(text, marks.find(text)), marked);
}

void TestSearchMarks::placeChoosesTheFields_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("answer");
    QTest::newRow("question") << int(SearchPlace::Question) << true << false;
    QTest::newRow("answer") << int(SearchPlace::Answer) << false << true;
    QTest::newRow("question and answer") << int(SearchPlace::Both) << true << true;
}

void TestSearchMarks::placeChoosesTheFields()
{
    QFETCH(int, place);
    QFETCH(bool, question);
    QFETCH(bool, answer);
    const SearchMarks marks(QStringLiteral("ab"), SearchPlace(place), SearchSpelling::Exact);
    QCOMPARE(marks.marksQuestion(), question);
    QCOMPARE(marks.marksAnswer(), answer);
    // Nothing to mark marks no field.
    const SearchMarks none(QStringLiteral("-ab"), SearchPlace(place), SearchSpelling::Exact);
    QVERIFY(!none.marksQuestion());
    QVERIFY(!none.marksAnswer());
    QVERIFY(none.find(QStringLiteral("ab")).isEmpty());
    QVERIFY(SearchMarks().find(QStringLiteral("ab")).isEmpty());
}

// Every range of a folded search starts at a character that survives the
// fold and ends right before the next one, so folding what it spans gives
// exactly the folded term.
void TestSearchMarks::foldedMatchMapsBackToTheSource()
{
    const QString term = QStringLiteral("\u0645\u06CC \u0634\u0648\u062F");
    const QString text = QStringLiteral("\u0622\u0646\u0686\u0647 \u0645\u064E\u064A\u0652\u200C\u0634\u064F\u0648\u062F\u064E "
                                        "\u0645\u06CC\u0640\u0634\u0648\u062F \u0645\u06CC \u0634\u0648\u062F\u200F.");
    const QVector<TextRange> ranges = SearchMarks(term, SearchPlace::Answer, SearchSpelling::Folded).find(text);
    QCOMPARE(ranges.size(), 2);
    for (const TextRange &r : ranges) {
        QCOMPARE(foldText(text.mid(r.start, r.length)), term);
        QVERIFY(!foldText(text.mid(r.start, 1)).isEmpty());
        QVERIFY(r.end() == text.size() || !foldText(text.mid(r.end(), 1)).isEmpty());
    }
}

void TestSearchMarks::rangesAreCutAtLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<TextRange>>("ranges");
    QTest::addColumn<QVector<LineRange>>("pieces");

    QTest::newRow("one line") << QStringLiteral("ab cd") << QVector<TextRange>{{3, 2}} << QVector<LineRange>{{0, 3, 2}};
    QTest::newRow("CR LF, LF and CR each end a line")
        << QStringLiteral("ab\r\ncd\nef\rgh") << QVector<TextRange>{{0, 1}, {4, 2}, {7, 1}, {11, 1}}
        << QVector<LineRange>{{0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {3, 1, 1}};
    QTest::newRow("a range over two breaks gives three pieces")
        << QStringLiteral("ab\r\ncd\nef") << QVector<TextRange>{{1, 7}}
        << QVector<LineRange>{{0, 1, 1}, {1, 0, 2}, {2, 0, 1}};
    QTest::newRow("an empty line in a range gives no piece")
        << QStringLiteral("a\n\nb") << QVector<TextRange>{{0, 4}} << QVector<LineRange>{{0, 0, 1}, {2, 0, 1}};
    QTest::newRow("a range of only a break gives nothing")
        << QStringLiteral("a\r\nb") << QVector<TextRange>{{1, 2}} << QVector<LineRange>{};
}

void TestSearchMarks::rangesAreCutAtLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QVector<TextRange>, ranges);
    QFETCH(QVector<LineRange>, pieces);
    QCOMPARE(rangesByLine(text, ranges), pieces);
}

void TestSearchMarks::fieldBlocksFollowTheDocument_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("answer");
    QTest::newRow("one line each") << QStringLiteral("q1") << QStringLiteral("a1");
    QTest::newRow("empty question") << QString() << QStringLiteral("a1\na2");
    QTest::newRow("CR LF, CR and an empty line") << QStringLiteral("q1\r\nq2\rq3\n\nq5") << QStringLiteral("a1");
    QTest::newRow("a line break at the end") << QStringLiteral("q1\n") << QStringLiteral("a1\r\n");
}

// Line n of each field is block n after the field's first block.
void TestSearchMarks::fieldBlocksFollowTheDocument()
{
    QFETCH(QString, question);
    QFETCH(QString, answer);
    const rich::Document doc = composeAnswerDocument(QStringLiteral("path"), question, answer);
    const AnswerFieldBlocks at = answerFieldBlocks(question);
    auto blockText = [&doc](int n) {
        QString text;
        for (const rich::Run &r : doc.blocks.at(n).runs)
            text += r.text;
        return text;
    };
    const QStringList questionLines = splitLines(question);
    const QStringList answerLines = splitLines(answer);
    QCOMPARE(doc.blocks.size(), at.answer + answerLines.size());
    for (int i = 0; i < questionLines.size(); ++i)
        QCOMPARE(blockText(at.question + i), questionLines.at(i));
    QCOMPARE(blockText(at.question - 1), QStringLiteral("پرسش:"));
    QCOMPARE(blockText(at.answer - 1), QStringLiteral("پاسخ:"));
    for (int i = 0; i < answerLines.size(); ++i)
        QCOMPARE(blockText(at.answer + i), answerLines.at(i));
}

QTEST_APPLESS_MAIN(TestSearchMarks)
#include "tst_searchmarks.moc"
