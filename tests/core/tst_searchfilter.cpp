#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"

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

QTEST_GUILESS_MAIN(TestSearchFilter)
#include "tst_searchfilter.moc"
