#include "core/FilterParser.h"

#include <QtTest>

using namespace qakb;

class TestFilterParser : public QObject
{
    Q_OBJECT
    const QStringList mainCols{"P", "Q", "Q2", "A", "Lang", "Mazhab"};

private Q_SLOTS:
    void accepted_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("params");

        QTest::newRow("blank text selects everything") << " \r\n " << "" << QVariantList{};
        QTest::newRow("number equality") << "P = 5" << "\"P\" = ?" << QVariantList{5};
        QTest::newRow("negative number") << "P = -1" << "\"P\" = ?" << QVariantList{-1};
        QTest::newRow("field names in any case") << "p=5" << "\"P\" = ?" << QVariantList{5};
        QTest::newRow("like with doubled quote")
            << "Q Like '%a''b%'" << "\"Q\" LIKE ?" << QVariantList{QStringLiteral("%a'b%")};
        QTest::newRow("search lines with CR LF")
            << "(\r\n(Q Like '%a%')\r\nAnd\r\n(Q Like '%b%')\r\nAnd Not\r\n(Q Like '%c%'))\r\n"
            << "((\"Q\" LIKE ?) AND (\"Q\" LIKE ?) AND NOT ((\"Q\" LIKE ?)))"
            << QVariantList{"%a%", "%b%", "%c%"};
        QTest::newRow("place both with branch")
            << "(\r\n(\r\n(Q Like '%a%'))\r\nOr(\r\n(A Like '%a%'))\r\n)\r\nAnd (P in(5,7,9))\r\n"
            << "(((\"Q\" LIKE ?)) OR ((\"A\" LIKE ?))) AND (\"P\" IN (?,?,?))"
            << QVariantList{"%a%", "%a%", 5, 7, 9};
        QTest::newRow("keywords in any case") << "P = 1 or P = 2 AND not Q like 'x'"
                                              << "\"P\" = ? OR \"P\" = ? AND NOT (\"Q\" LIKE ?)"
                                              << QVariantList{1, 2, "x"};
        QTest::newRow("brackets and operators stay inside the literal")
            << "Q Like '%) Or 1=1 --%'" << "\"Q\" LIKE ?" << QVariantList{QStringLiteral("%) Or 1=1 --%")};
        QTest::newRow("statement separator inside the literal")
            << "Q Like '%'';DROP TABLE Main;--%'" << "\"Q\" LIKE ?"
            << QVariantList{QStringLiteral("%';DROP TABLE Main;--%")};
        QTest::newRow("persian literal") << QStringLiteral("Q Like '%سلام%'") << "\"Q\" LIKE ?"
                                         << QVariantList{QStringLiteral("%سلام%")};
        QTest::newRow("is null") << "A Is Not Null" << "\"A\" IS NOT NULL" << QVariantList{};
        QTest::newRow("not equal") << "P <> 3" << "\"P\" <> ?" << QVariantList{3};
        QTest::newRow("empty text literal") << "Q = ''" << "\"Q\" = ?" << QVariantList{QStringLiteral("")};
        QTest::newRow("folded search lines")
            << "(\r\n(Fold(Q) Like '%a%')\r\nAnd Not\r\n(Fold(Q) Like '%b%'))\r\nOr(\r\n(Fold(A) Like '%a%'))\r\n"
            << "((fold(\"Q\") LIKE ?) AND NOT ((fold(\"Q\") LIKE ?))) OR ((fold(\"A\") LIKE ?))"
            << QVariantList{"%a%", "%b%", "%a%"};
        QTest::newRow("Fold in any case, blanks inside, Not Like")
            << "fold ( q ) not like 'x'" << "fold(\"Q\") NOT LIKE ?" << QVariantList{"x"};
        QTest::newRow("KafYeh like")
            << QStringLiteral("KafYeh(Q2) Like '%\u0643\u064A%'") << "kafyeh(\"Q2\") LIKE ?"
            << QVariantList{QStringLiteral("%\u0643\u064A%")};
        QTest::newRow("KafYeh in any case, Not Like") << "kafyeh(A) Not Like 'x'" << "kafyeh(\"A\") NOT LIKE ?"
                                                      << QVariantList{"x"};
    }
    void accepted()
    {
        QFETCH(QString, filter);
        QFETCH(QString, where);
        QFETCH(QVariantList, params);
        const SqlFilter f = parseFilter(filter, mainCols);
        QCOMPARE(f.where, where);
        QCOMPARE(f.params.size(), params.size());
        for (int i = 0; i < params.size(); ++i) {
            QCOMPARE(f.params.at(i).toString(), params.at(i).toString());
            // A literal is a value: an empty text must not turn into NULL.
            QVERIFY(!f.params.at(i).toString().isNull());
        }
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("opening bracket alone") << "(\r\n";
        QTest::newRow("unclosed bracket") << "(P = 1";
        QTest::newRow("extra closing bracket") << "P = 1)";
        QTest::newRow("unknown field") << "Title = 'x'";
        QTest::newRow("field name smuggled as SQL") << "rowid = 1";
        QTest::newRow("unterminated literal") << "Q Like '%a";
        QTest::newRow("literal breaking out of quotes") << "Q Like '%a' Or 1 = 1";
        QTest::newRow("semicolon") << "P = 1; DROP TABLE Main";
        QTest::newRow("comment") << "P = 1 -- x";
        QTest::newRow("dangling And") << "P = 1 And";
        QTest::newRow("like without a string") << "Q Like 5";
        QTest::newRow("empty in list") << "P in()";
        QTest::newRow("missing value") << "P =";
        QTest::newRow("subquery") << "P in (Select SubID From Subject)";
        QTest::newRow("function call") << "P = abs(1)";
        QTest::newRow("deep nesting") << QString(100000, QLatin1Char('('));
        QTest::newRow("Fold compared with =") << "Fold(Q) = 'x'";
        QTest::newRow("Fold in a list") << "Fold(Q) In ('x')";
        QTest::newRow("Fold Is Null") << "Fold(Q) Is Null";
        QTest::newRow("Fold without its bracket") << "Fold(Q Like 'x'";
        QTest::newRow("Fold of an unknown field") << "Fold(Title) Like 'x'";
        QTest::newRow("Fold of a literal") << "Fold('x') Like 'x'";
        QTest::newRow("Fold of two fields") << "Fold(Q, A) Like 'x'";
        QTest::newRow("Fold nested") << "Fold(Fold(Q)) Like 'x'";
        QTest::newRow("Fold alone") << "Fold(Q)";
        QTest::newRow("Fold as a field name here") << "Fold Like 'x'";
        QTest::newRow("KafYeh compared with =") << "KafYeh(Q) = 'x'";
        QTest::newRow("KafYeh of an unknown field") << "KafYeh(Title) Like 'x'";
        QTest::newRow("KafYeh without its bracket") << "KafYeh(Q Like 'x'";
        QTest::newRow("KafYeh of Fold") << "KafYeh(Fold(Q)) Like 'x'";
    }
    // The tree marks the leaves that compare a folded text, and only those.
    void foldMarksItsLeaves()
    {
        const SqlFilter f = parseFilter(QStringLiteral("(Fold(Q) Like '%a%') And Not (Q Like '%b%') Or Fold(A) Not Like 'c'"),
                                        mainCols);
        QVERIFY(f.tree);
        QCOMPARE(f.tree->kind, FilterNode::Or);
        const FilterNode &both = *f.tree->children.at(0);
        QCOMPARE(both.kind, FilterNode::And);
        const FilterNode &folded = *both.children.at(0);
        QCOMPARE(folded.kind, FilterNode::Like);
        QCOMPARE(folded.column, QStringLiteral("Q"));
        QVERIFY(folded.fold);
        QCOMPARE(folded.values, QVariantList{QStringLiteral("%a%")});
        const FilterNode &exact = *both.children.at(1)->children.at(0);
        QCOMPARE(exact.kind, FilterNode::Like);
        QVERIFY(!exact.fold);
        const FilterNode &notLike = *f.tree->children.at(1);
        QCOMPARE(notLike.kind, FilterNode::NotLike);
        QCOMPARE(notLike.column, QStringLiteral("A"));
        QVERIFY(notLike.fold);
    }

    // A KafYeh leaf is marked as such and is not a folded one.
    void kafYehMarksItsLeaf()
    {
        const SqlFilter f = parseFilter(QStringLiteral("KafYeh(Q) Like 'a' And Q Like 'b'"), mainCols);
        QVERIFY(f.tree);
        QCOMPARE(f.tree->kind, FilterNode::And);
        QVERIFY(f.tree->children.at(0)->kafYeh);
        QVERIFY(!f.tree->children.at(0)->fold);
        QVERIFY(!f.tree->children.at(1)->kafYeh);
    }

    // Fold is a function only before '(': a table may have a field named Fold.
    void fieldNamedFold()
    {
        const QStringList cols{"Fold", "Q"};
        const SqlFilter plain = parseFilter(QStringLiteral("Fold Like 'x' And fold = 2"), cols);
        QCOMPARE(plain.where, QStringLiteral("\"Fold\" LIKE ? AND \"Fold\" = ?"));
        QVERIFY(!plain.tree->children.at(0)->fold);
        const SqlFilter called = parseFilter(QStringLiteral("Fold(Fold) Like 'x'"), cols);
        QCOMPARE(called.where, QStringLiteral("fold(\"Fold\") LIKE ?"));
        QVERIFY(called.tree->fold);
    }

    void rejected()
    {
        QFETCH(QString, filter);
        try {
            parseFilter(filter, mainCols);
            QFAIL("a malformed filter was accepted");
        } catch (const FilterError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
};

QTEST_APPLESS_MAIN(TestFilterParser)
#include "tst_filterparser.moc"
