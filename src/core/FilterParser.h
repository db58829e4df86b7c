#pragma once
// Turns a dataset filter text ("P = 5", "Title Like '%x%'", the search lines)
// into an SQL condition in which every literal is a bound parameter and every
// name is a checked column. User text can never change a statement's shape.
//
// Grammar (keywords in any letter case, line breaks are blanks):
//   expr       := andExpr { "Or" andExpr }
//   andExpr    := notExpr { "And" notExpr }
//   notExpr    := "Not" notExpr | primary
//   primary    := "(" expr ")" | comparison
//   comparison := column op value
//               | column ["Not"] "Like" string
//               | "Fold" "(" column ")" ["Not"] "Like" string
//               | "KafYeh" "(" column ")" ["Not"] "Like" string
//               | column ["Not"] "In" "(" value { "," value } ")"
//               | column "Is" ["Not"] "Null"
//   op         := "=" | "<>" | "!=" | "<" | ">" | "<=" | ">="
//   value      := 'text with '' doubled' | number
//
// Fold(column) is the column's text in its spelling-insensitive form
// (core/search/Fold.h); in SQL it is the function fold() that every
// connection of ours registers (data/SqlFold.h). The pattern is taken as it
// stands: whoever writes the filter folds it.
//
// KafYeh(column) likewise is the column's text with one spelling of kaf and
// yeh (kafYehForm() of Text.h), the SQL function kafyeh().
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qakb {

class FilterError : public std::runtime_error
{
public:
    explicit FilterError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The condition as a tree, for code that evaluates it without SQL. It means
// exactly what `where` means to SQLite, NULLs included.
struct FilterNode
{
    enum Kind { And, Or, Not, Like, NotLike, In, NotIn, Compare, IsNull, IsNotNull };
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };

    Kind kind = And;
    QString column;      // leaves: the column as the table spells it
    Op op = Eq;          // Compare: column op values[0]
    QVariantList values; // Like, NotLike: the pattern; Compare: the value; In, NotIn: the list
    bool fold = false;   // Like, NotLike: the pattern is matched against the column's folded text
    bool kafYeh = false; // Like, NotLike: ... against the column's text in kafYehForm()
    std::vector<std::shared_ptr<const FilterNode>> children; // And, Or: two or more; Not: one
};

struct SqlFilter
{
    QString where;       // empty when the filter selects every row
    QVariantList params; // one per '?' in where, in order
    // The same condition as a tree; null when `where` is empty and for
    // filters not made by parseFilter().
    std::shared_ptr<const FilterNode> tree;
    bool isEmpty() const { return where.isEmpty(); }
};

// How the SQL of a filter is written for the database that runs it (the
// parts its dialect spells otherwise than SQLite).
struct FilterSql
{
    // A column's name as a quoted identifier; unset: in double quotes as given.
    std::function<QString(const QString &)> quoteName;
    // After each LIKE's pattern (an ESCAPE clause, say).
    QString likeEnd;
};

// Parses a filter text against the columns of a table. A text of blanks only
// selects every row. Throws FilterError with a readable message when the text
// is malformed or names a column the table does not have.
SqlFilter parseFilter(const QString &text, const QStringList &columns, const FilterSql &sql = {});

} // namespace qakb
