#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"
#include "core/search/SearchLimits.h"

#include <QtTest>

using namespace qakb;

class TestSearchFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void parsesWithBoundPatterns_data() { lines_data(); }
    void parsesWithBoundPatterns();
    void emptyTextBuildsNothing();
    void filterTextEndsEveryLineWithCrLf();
    void limits_data();
    void limits();
    void refusalNamesTheLimit();
    void foldedTermsThatVanish_data();
    void foldedTermsThatVanish();
    void foldedLines_data();
    void foldedLines();
};

static const QStringList kColumns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};

void TestSearchFilter::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QStringList>("expected");
    // The Like patterns as the database receives them, in order.
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("and, and-not on the question")
        << "a+b-c" << 0 << QString()
        << QStringList{"(", "(Q Like '%a%')", "And", "(Q Like '%b%')", "And Not", "(Q Like '%c%'))"}
        << QStringList{"%a%", "%b%", "%c%"};
    QTest::newRow("or on the answer")
        << QString::fromUtf8("a×b") << 1 << QString()
        << QStringList{"(", "(A Like '%a%')", "Or", "(A Like '%b%'))"}
        << QStringList{"%a%", "%b%"};
    QTest::newRow("both places: question group, Or(, answer group")
        << "a" << 2 << QString()
        << QStringList{"(", "(Q Like '%a%'))", "Or(", "(A Like '%a%'))"}
        << QStringList{"%a%", "%a%"};
    QTest::newRow("answer with a branch")
        << "a" << 1 << "5,7,9"
        << QStringList{"(", "(A Like '%a%'))", "And (P in(5,7,9))"}
        << QStringList{"%a%"};
    QTest::newRow("both places with a branch: one more bracket around both groups")
        << "a+b" << 2 << "5,7"
        << QStringList{"(", "(", "(Q Like '%a%')", "And", "(Q Like '%b%'))", "Or(",
                       "(A Like '%a%')", "And", "(A Like '%b%'))", ")", "And (P in(5,7))"}
        << QStringList{"%a%", "%b%", "%a%", "%b%"};
    QTest::newRow("question with a one-subject branch")
        << "a" << 0 << "12"
        << QStringList{"(", "(Q Like '%a%'))", "And (P in(12))"}
        << QStringList{"%a%"};
    QTest::newRow("leading operator makes an empty first term")
        << "+a" << 0 << QString()
        << QStringList{"(", "(Q Like '%%')", "And", "(Q Like '%a%'))"}
        << QStringList{"%%", "%a%"};
    QTest::newRow("two operators in a row make an empty term between")
        << "a+-b" << 0 << QString()
        << QStringList{"(", "(Q Like '%a%')", "And", "(Q Like '%%')", "And Not", "(Q Like '%b%'))"}
        << QStringList{"%a%", "%%", "%b%"};
    QTest::newRow("trailing operator makes an empty last term")
        << QString::fromUtf8("a×") << 0 << QString()
        << QStringList{"(", "(Q Like '%a%')", "Or", "(Q Like '%%'))"}
        << QStringList{"%a%", "%%"};
    QTest::newRow("an operator alone gives two empty terms")
        << "-" << 1 << QString()
        << QStringList{"(", "(A Like '%%')", "And Not", "(A Like '%%'))"}
        << QStringList{"%%", "%%"};
    QTest::newRow("blanks only are a term")
        << "   " << 0 << QString()
        << QStringList{"(", "(Q Like '%   %'))"}
        << QStringList{"%   %"};
    QTest::newRow("spaces around an operator stay in the terms")
        << "a + b" << 0 << QString()
        << QStringList{"(", "(Q Like '%a %')", "And", "(Q Like '% b%'))"}
        << QStringList{"%a %", "% b%"};
    QTest::newRow("single quote is doubled")
        << "a'b" << 0 << QString()
        << QStringList{"(", "(Q Like '%a''b%'))"}
        << QStringList{"%a'b%"};
    QTest::newRow("quotes and brackets cannot escape the pattern")
        << "x') Or (Q Like 'y" << 2 << "3"
        << QStringList{"(", "(", "(Q Like '%x'') Or (Q Like ''y%'))", "Or(", "(A Like '%x'') Or (Q Like ''y%'))",
                       ")", "And (P in(3))"}
        << QStringList{"%x') Or (Q Like 'y%", "%x') Or (Q Like 'y%"};
    QTest::newRow("lone quote")
        << "'" << 0 << QString()
        << QStringList{"(", "(Q Like '%''%'))"}
        << QStringList{"%'%"};
    QTest::newRow("percent and underscore are kept as wildcards")
        << "5%_x" << 0 << QString()
        << QStringList{"(", "(Q Like '%5%_x%'))"}
        << QStringList{"%5%_x%"};
    QTest::newRow("keheh and alef maksura are folded, farsi yeh is kept")
        << QString::fromUtf8("کتاب ى ی") << 0 << QString()
        << QStringList{"(", QString::fromUtf8("(Q Like '%كتاب ي ی%'))")}
        << QStringList{QString::fromUtf8("%كتاب ي ی%")};
    QTest::newRow("asterisk and tatweel are ordinary characters")
        << QString::fromUtf8("a*bـc") << 0 << QString()
        << QStringList{"(", QString::fromUtf8("(Q Like '%a*bـc%'))")}
        << QStringList{QString::fromUtf8("%a*bـc%")};
    QTest::newRow("persian terms with every operator")
        << QString::fromUtf8("نماز+روزه-حج×زکات") << 0 << QString()
        << QStringList{"(", QString::fromUtf8("(Q Like '%نماز%')"), "And", QString::fromUtf8("(Q Like '%روزه%')"),
                       "And Not", QString::fromUtf8("(Q Like '%حج%')"), "Or", QString::fromUtf8("(Q Like '%زكات%'))")}
        << QStringList{QString::fromUtf8("%نماز%"), QString::fromUtf8("%روزه%"), QString::fromUtf8("%حج%"),
                       QString::fromUtf8("%زكات%")};
}

void TestSearchFilter::lines()
{
    QFETCH(QString, text);
    QFETCH(int, place);
    QFETCH(QString, branch);
    QFETCH(QStringList, expected);

    QCOMPARE(searchFilterLines(text, SearchPlace(place), branch), expected);
}

void TestSearchFilter::parsesWithBoundPatterns()
{
    QFETCH(QString, text);
    QFETCH(int, place);
    QFETCH(QString, branch);
    QFETCH(QStringList, patterns);

    const QString filter = searchFilterText(searchFilterLines(text, SearchPlace(place), branch));
    SqlFilter parsed;
    try {
        parsed = parseFilter(filter, kColumns);
    } catch (const FilterError &e) {
        QFAIL(qPrintable(e.message()));
    }

    QVariantList expectedParams;
    for (const QString &p : patterns)
        expectedParams << p;
    if (!branch.isEmpty()) {
        for (const QString &id : branch.split(QLatin1Char(',')))
            expectedParams << id.toLongLong();
    }
    QCOMPARE(parsed.params, expectedParams);

    // The same text with its quotes replaced by a letter has the same shape.
    QString plain = text;
    plain.replace(QLatin1Char('\''), QLatin1Char('x'));
    const SqlFilter plainParsed =
        parseFilter(searchFilterText(searchFilterLines(plain, SearchPlace(place), branch)), kColumns);
    QCOMPARE(parsed.where, plainParsed.where);
    QCOMPARE(parsed.where.count(QLatin1Char('?')), expectedParams.size());
}

void TestSearchFilter::emptyTextBuildsNothing()
{
    for (SearchPlace place : {SearchPlace::Question, SearchPlace::Answer, SearchPlace::Both}) {
        QVERIFY(searchFilterLines(QString(), place).isEmpty());
        QVERIFY(searchFilterLines(QString(""), place, QStringLiteral("5,7")).isEmpty());
    }
    QCOMPARE(searchFilterText({}), QString());
}

void TestSearchFilter::filterTextEndsEveryLineWithCrLf()
{
    QCOMPARE(searchFilterText(searchFilterLines(QStringLiteral("a-b"), SearchPlace::Question)),
             QStringLiteral("(\r\n(Q Like '%a%')\r\nAnd Not\r\n(Q Like '%b%'))\r\n"));
    QCOMPARE(searchFilterText(searchFilterLines(QStringLiteral("a"), SearchPlace::Both, QStringLiteral("4"))),
             QStringLiteral("(\r\n(\r\n(Q Like '%a%'))\r\nOr(\r\n(A Like '%a%'))\r\n)\r\nAnd (P in(4))\r\n"));
}

namespace {

// `terms` terms of `length` characters `c` joined by `op`.
QString joined(int terms, int length, const QString &c = QStringLiteral("ن"), QChar op = QLatin1Char('+'))
{
    QStringList parts;
    for (int i = 0; i < terms; ++i)
        parts << c.repeated(length);
    return parts.join(op);
}

} // namespace

void TestSearchFilter::limits_data()
{
    using P = SearchTextCheck::Problem;
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("problem");
    QTest::addColumn<qsizetype>("found");
    const QString emoji = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units, one character
    const qsizetype limitOps = kMaxSearchOperators;
    const qsizetype limitLen = kMaxSearchTermLength;

    QTest::newRow("an ordinary text") << QStringLiteral("a+b-c") << int(P::None) << qsizetype(0);
    QTest::newRow("operators at the limit") << joined(kMaxSearchOperators + 1, 1) << int(P::None) << qsizetype(0);
    QTest::newRow("one operator past the limit")
        << joined(kMaxSearchOperators + 2, 1) << int(P::TooManyOperators) << limitOps + 1;
    QTest::newRow("or and and-not count as well")
        << joined(kMaxSearchOperators + 2, 1, QStringLiteral("a"), QChar(0x00D7)) + QLatin1Char('-')
        << int(P::TooManyOperators) << limitOps + 2;
    QTest::newRow("operators alone, at the limit") << QStringLiteral("+").repeated(kMaxSearchOperators) << int(P::None)
                                                   << qsizetype(0);
    QTest::newRow("a megabyte of plus signs") << QStringLiteral("+").repeated(1 << 20) << int(P::TooManyOperators)
                                              << qsizetype(1 << 20);
    QTest::newRow("asterisk and tatweel are no operators")
        << QString::fromUtf8("*ـ").repeated(kMaxSearchOperators) << int(P::None) << qsizetype(0);
    QTest::newRow("a term at the limit") << joined(1, kMaxSearchTermLength) << int(P::None) << qsizetype(0);
    QTest::newRow("a term one character past the limit")
        << joined(1, kMaxSearchTermLength + 1) << int(P::TermTooLong) << limitLen + 1;
    QTest::newRow("the long term between two short ones")
        << QStringLiteral("a+") + joined(1, kMaxSearchTermLength + 5) + QStringLiteral("-b") << int(P::TermTooLong)
        << limitLen + 5;
    QTest::newRow("the first long term is named")
        << joined(1, kMaxSearchTermLength + 3) + QStringLiteral("+") + joined(1, kMaxSearchTermLength + 9)
        << int(P::TermTooLong) << limitLen + 3;
    QTest::newRow("blanks count as characters of a term")
        << QStringLiteral(" ").repeated(kMaxSearchTermLength + 1) << int(P::TermTooLong) << limitLen + 1;
    QTest::newRow("characters outside the BMP count once, at the limit")
        << joined(1, kMaxSearchTermLength, emoji) << int(P::None) << qsizetype(0);
    QTest::newRow("characters outside the BMP count once, past the limit")
        << joined(1, kMaxSearchTermLength + 1, emoji) << int(P::TermTooLong) << limitLen + 1;
    QTest::newRow("both limits at once: operators are named first")
        << joined(kMaxSearchOperators + 2, 1) + joined(1, kMaxSearchTermLength + 1) << int(P::TooManyOperators)
        << limitOps + 1;
    QTest::newRow("every term at the limit and every operator")
        << joined(kMaxSearchOperators + 1, kMaxSearchTermLength) << int(P::None) << qsizetype(0);
}

void TestSearchFilter::limits()
{
    QFETCH(QString, text);
    QFETCH(int, problem);
    QFETCH(qsizetype, found);
    const SearchTextCheck check = checkSearchText(text);
    QCOMPARE(int(check.problem), problem);
    QCOMPARE(check.ok(), problem == int(SearchTextCheck::Problem::None));
    if (!check.ok()) {
        QCOMPARE(check.found, found);
        QCOMPARE(check.limit, problem == int(SearchTextCheck::Problem::TooManyOperators) ? kMaxSearchOperators
                                                                                        : kMaxSearchTermLength);
    }
}

void TestSearchFilter::refusalNamesTheLimit()
{
    QCOMPARE(searchTextRefusal(checkSearchText(QStringLiteral("a+b"))), QString());
    const QString ops = searchTextRefusal(checkSearchText(QStringLiteral("+").repeated(250)));
    QVERIFY2(ops.contains(QStringLiteral("250 operators")) && ops.contains(QStringLiteral("at most 200")),
             qPrintable(ops));
    const QString term = searchTextRefusal(checkSearchText(QStringLiteral("x").repeated(12345)));
    QVERIFY2(term.contains(QStringLiteral("12345 characters")) && term.contains(QStringLiteral("at most 10000")),
             qPrintable(term));
}


void TestSearchFilter::foldedTermsThatVanish_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("term"); // the term named, or -1 when the text is accepted

    QTest::newRow("letters") << QStringLiteral("كتاب") << qsizetype(-1);
    QTest::newRow("a letter with its diacritics") << QStringLiteral("كُ") << qsizetype(-1);
    QTest::newRow("only diacritics") << QStringLiteral("َِ") << qsizetype(0);
    QTest::newRow("only a tatweel, second term") << QStringLiteral("a+ـ") << qsizetype(1);
    QTest::newRow("joiners and marks, third term") << QStringLiteral("a×b-‍‏ۖ") << qsizetype(2);
    QTest::newRow("a ZWNJ folds to a space, which is kept") << QStringLiteral("‌") << qsizetype(-1);
    QTest::newRow("an empty term stays as the exact search has it") << QStringLiteral("a+") << qsizetype(-1);
}

void TestSearchFilter::foldedTermsThatVanish()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, term);
    // The exact search takes every one of these texts.
    QVERIFY(checkSearchText(text).ok());
    const SearchTextCheck check = checkSearchText(text, SearchSpelling::Folded);
    if (term < 0) {
        QVERIFY(check.ok());
        return;
    }
    QCOMPARE(int(check.problem), int(SearchTextCheck::Problem::TermFoldsToNothing));
    QCOMPARE(check.found, term);
    QVERIFY(searchTextRefusal(check).contains(QStringLiteral("term %1").arg(term + 1)));
}

// A folded search has the exact search's lines, with Fold(Q) and Fold(A) for
// the fields and every term folded; the operators are never folded away.
void TestSearchFilter::foldedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("arabic kaf, yeh and alef maksura become persian letters")
        << QStringLiteral("\u0643\u062A\u0627\u0628 \u064A\u0649") << 0 << QString()
        << QStringList{"(", QStringLiteral("(Fold(Q) Like '%\u06A9\u062A\u0627\u0628 \u06CC\u06CC%'))")};
    QTest::newRow("keheh and farsi yeh typed stay as they are")
        << QStringLiteral("\u06A9\u06CC") << 1 << QString()
        << QStringList{"(", QStringLiteral("(Fold(A) Like '%\u06A9\u06CC%'))")};
    QTest::newRow("diacritics and tatweel leave the terms, every operator stays")
        << QStringLiteral("\u0643\u064F\u062A\u064F\u0628+\u0640a\u00D7B-\u0670c") << 0 << QString()
        << QStringList{"(", QStringLiteral("(Fold(Q) Like '%\u06A9\u062A\u0628%')"), "And", "(Fold(Q) Like '%a%')",
                       "Or", "(Fold(Q) Like '%b%')", "And Not", "(Fold(Q) Like '%c%'))"};
    QTest::newRow("both places in a branch")
        << QStringLiteral("\u06F1\u06F2+X") << 2 << "5,7"
        << QStringList{"(", "(", "(Fold(Q) Like '%12%')", "And", "(Fold(Q) Like '%x%'))", "Or(",
                       "(Fold(A) Like '%12%')", "And", "(Fold(A) Like '%x%'))", ")", "And (P in(5,7))"};
    QTest::newRow("a ZWNJ becomes a space")
        << QStringLiteral("\u0645\u06CC\u200C\u0634\u0648\u062F") << 0 << QString()
        << QStringList{"(", QStringLiteral("(Fold(Q) Like '%\u0645\u06CC \u0634\u0648\u062F%'))")};
    QTest::newRow("quotes doubled, wildcards kept")
        << QStringLiteral("A'%_\u0622") << 0 << QString()
        << QStringList{"(", QStringLiteral("(Fold(Q) Like '%a''%_\u0627%'))")};
    QTest::newRow("a surrogate pair and mixed scripts")
        << QStringLiteral("\U0001F600\u0622B") << 0 << QString()
        << QStringList{"(", QStringLiteral("(Fold(Q) Like '%\U0001F600\u0627b%'))")};
    QTest::newRow("empty terms as the exact search has them")
        << QStringLiteral("+a\u00D7") << 1 << QString()
        << QStringList{"(", "(Fold(A) Like '%%')", "And", "(Fold(A) Like '%a%')", "Or", "(Fold(A) Like '%%'))"};
}

void TestSearchFilter::foldedLines()
{
    QFETCH(QString, text);
    QFETCH(int, place);
    QFETCH(QString, branch);
    QFETCH(QStringList, expected);

    const QStringList lines = searchFilterLines(text, SearchPlace(place), branch, SearchSpelling::Folded);
    QCOMPARE(lines, expected);
    // Every Like of the parsed filter tests a folded field.
    const SqlFilter parsed = parseFilter(searchFilterText(lines), kColumns);
    QVERIFY(parsed.where.contains(QStringLiteral("fold(")));
    QVERIFY(!parsed.where.contains(QStringLiteral("(\"Q\" LIKE")) && !parsed.where.contains(QStringLiteral("(\"A\" LIKE")));
    std::vector<const FilterNode *> todo{parsed.tree.get()};
    int likes = 0;
    while (!todo.empty()) {
        const FilterNode *node = todo.back();
        todo.pop_back();
        if (node->kind == FilterNode::Like) {
            QVERIFY(node->fold);
            ++likes;
        }
        for (const auto &child : node->children)
            todo.push_back(child.get());
    }
    QCOMPARE(likes, int(lines.filter(QStringLiteral(" Like ")).size()));
}

QTEST_GUILESS_MAIN(TestSearchFilter)
#include "tst_searchfilter.moc"
