#include "core/FilterParser.h"

#include <QCoreApplication>

namespace qakb {
namespace {

enum class Tok { End, Ident, String, Number, LParen, RParen, Comma, Op };

struct Token
{
    Tok kind = Tok::End;
    QString text; // identifier, operator, number text or unquoted string
    int pos = 0;
};

constexpr int kMaxDepth = 200;

using NodePtr = std::shared_ptr<FilterNode>;

// A piece of the condition: its SQL text and its tree.
struct Part
{
    QString sql;
    NodePtr node;
};

NodePtr makeNode(FilterNode::Kind kind)
{
    auto node = std::make_shared<FilterNode>();
    node->kind = kind;
    return node;
}


class Parser
{
public:
    Parser(const QString &text, const QStringList &columns, const FilterSql &sql)
        : m_text(text), m_columns(columns), m_sql(sql)
    {
        advance();
    }

    SqlFilter parse()
    {
        SqlFilter out;
        if (m_tok.kind == Tok::End)
            return out;
        Part all = expr(0);
        if (m_tok.kind != Tok::End)
            fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        out.where = all.sql;
        out.params = m_params;
        out.tree = all.node;
        return out;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw FilterError(QStringLiteral("Invalid filter at position %1: %2").arg(m_tok.pos + 1).arg(what));
    }

    bool isKeyword(const char *kw) const
    {
        return m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }

    void expectKeyword(const char *kw)
    {
        if (!isKeyword(kw))
            fail(QStringLiteral("expected %1").arg(QLatin1String(kw)));
        advance();
    }

    void advance()
    {
        const QString &s = m_text;
        int i = m_pos;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        m_tok = Token();
        m_tok.pos = i;
        if (i >= s.size()) {
            m_pos = i;
            return;
        }
        const QChar c = s.at(i);
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) {
            m_tok.kind = c == QLatin1Char('(') ? Tok::LParen : c == QLatin1Char(')') ? Tok::RParen : Tok::Comma;
            m_tok.text = c;
            m_pos = i + 1;
            return;
        }
        if (c == QLatin1Char('\'')) {
            QString value = QStringLiteral(""); // an empty literal is text, never NULL
            int j = i + 1;
            for (;;) {
                if (j >= s.size()) {
                    m_tok.pos = i;
                    fail(QStringLiteral("string literal is not closed"));
                }
                if (s.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < s.size() && s.at(j + 1) == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += s.at(j);
                ++j;
            }
            m_tok.kind = Tok::String;
            m_tok.text = value;
            m_pos = j + 1;
            return;
        }
        if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < s.size() && s.at(i + 1).isDigit())) {
            int j = i + 1;
            bool dot = false;
            while (j < s.size() && (s.at(j).isDigit() || (!dot && s.at(j) == QLatin1Char('.')))) {
                if (s.at(j) == QLatin1Char('.'))
                    dot = true;
                ++j;
            }
            m_tok.kind = Tok::Number;
            m_tok.text = s.mid(i, j - i);
            m_pos = j;
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < s.size() && (s.at(j).isLetterOrNumber() || s.at(j) == QLatin1Char('_')))
                ++j;
            m_tok.kind = Tok::Ident;
            m_tok.text = s.mid(i, j - i);
            m_pos = j;
            return;
        }
        static const char *ops[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
        for (const char *op : ops) {
            const QLatin1String l(op);
            if (s.mid(i, l.size()) == l) {
                m_tok.kind = Tok::Op;
                m_tok.text = l;
                m_pos = i + l.size();
                return;
            }
        }
        fail(QStringLiteral("unexpected character '%1'").arg(c));
    }

    Part expr(int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("too deeply nested"));
        Part out = andExpr(depth);
        bool chained = false;
        while (isKeyword("Or")) {
            advance();
            Part right = andExpr(depth);
            out.sql += QLatin1String(" OR ") + right.sql;
            chain(out.node, chained, FilterNode::Or, right.node);
        }
        return out;
    }

    Part andExpr(int depth)
    {
        Part out = notExpr(depth);
        bool chained = false;
        while (isKeyword("And")) {
            advance();
            Part right = notExpr(depth);
            out.sql += QLatin1String(" AND ") + right.sql;
            chain(out.node, chained, FilterNode::And, right.node);
        }
        return out;
    }

    // Adds an operand to the And or Or node this level builds; the first
    // operand may itself be such a node (from parentheses) and stays whole.
    static void chain(NodePtr &node, bool &chained, FilterNode::Kind kind, NodePtr right)
    {
        if (!chained) {
            NodePtr joined = makeNode(kind);
            joined->children.push_back(std::move(node));
            node = joined;
            chained = true;
        }
        node->children.push_back(std::move(right));
    }

    Part notExpr(int depth)
    {
        if (isKeyword("Not")) {
            advance();
            if (depth > kMaxDepth)
                fail(QStringLiteral("too deeply nested"));
            Part inner = notExpr(depth + 1);
            NodePtr node = makeNode(FilterNode::Not);
            node->children.push_back(std::move(inner.node));
            return {QLatin1String("NOT (") + inner.sql + QLatin1Char(')'), node};
        }
        return primary(depth);
    }

    Part primary(int depth)
    {
        if (m_tok.kind == Tok::LParen) {
            advance();
            if (m_tok.kind == Tok::End)
                fail(QStringLiteral("the filter ends after '('"));
            Part inner = expr(depth + 1);
            if (m_tok.kind != Tok::RParen)
                fail(m_tok.kind == Tok::End ? QStringLiteral("missing ')'") : QStringLiteral("expected ')'"));
            advance();
            return {QLatin1Char('(') + inner.sql + QLatin1Char(')'), inner.node};
        }
        return comparison();
    }

    // The column's name as the table spells it.
    QString column()
    {
        if (m_tok.kind != Tok::Ident || isKeyword("And") || isKeyword("Or") || isKeyword("Not"))
            fail(m_tok.kind == Tok::End ? QStringLiteral("the filter ends where a field name is expected")
                                        : QStringLiteral("expected a field name, found '%1'").arg(m_tok.text));
        for (const QString &col : m_columns) {
            if (col.compare(m_tok.text, Qt::CaseInsensitive) == 0) {
                advance();
                return col;
            }
        }
        fail(QStringLiteral("field '%1' not found").arg(m_tok.text));
    }

    void value()
    {
        if (m_tok.kind == Tok::String) {
            m_params << m_tok.text;
        } else if (m_tok.kind == Tok::Number) {
            bool ok = false;
            const qlonglong n = m_tok.text.toLongLong(&ok);
            if (ok)
                m_params << n;
            else
                m_params << m_tok.text.toDouble();
        } else {
            fail(QStringLiteral("expected a value"));
        }
        advance();
    }

    // The text functions a Like may compare through.
    enum class TextFunction { None, Fold, KafYeh };

    // The function, past "Fold(" or "KafYeh(", when the comparison starts
    // with one. A name Fold or KafYeh not followed by '(' is left to be read
    // as a field name.
    TextFunction functionCall()
    {
        const TextFunction f = isKeyword("Fold") ? TextFunction::Fold
            : isKeyword("KafYeh")                ? TextFunction::KafYeh
                                                 : TextFunction::None;
        if (f == TextFunction::None)
            return f;
        const int pos = m_pos;
        const Token name = m_tok;
        advance();
        if (m_tok.kind == Tok::LParen) {
            advance();
            return f;
        }
        m_pos = pos;
        m_tok = name;
        return TextFunction::None;
    }

    Part comparison()
    {
        const TextFunction function = functionCall();
        const bool fold = function == TextFunction::Fold;
        const bool kafYeh = function == TextFunction::KafYeh;
        const QString name = column();
        QString col = m_sql.quoteName ? m_sql.quoteName(name) : QLatin1Char('"') + name + QLatin1Char('"');
        if (function != TextFunction::None) {
            const QString called = fold ? QStringLiteral("Fold") : QStringLiteral("KafYeh");
            if (m_tok.kind != Tok::RParen)
                fail(QStringLiteral("expected ')' after %1(%2").arg(called, name));
            advance();
            col = (fold ? QLatin1String("fold(") : QLatin1String("kafyeh(")) + col + QLatin1Char(')');
            const bool negated = isKeyword("Not");
            const int pos = m_pos;
            const Token at = m_tok;
            if (negated)
                advance();
            const bool like = isKeyword("Like");
            m_pos = pos;
            m_tok = at;
            if (!like)
                fail(QStringLiteral("%1(%2) can only be compared with Like").arg(called, name));
        }
        const int firstParam = int(m_params.size());
        auto leaf = [&](FilterNode::Kind kind, const QString &sql) {
            NodePtr node = makeNode(kind);
            node->column = name;
            node->values = m_params.mid(firstParam);
            return Part{sql, node};
        };
        if (m_tok.kind == Tok::Op) {
            QString op = m_tok.text == QLatin1String("!=") ? QStringLiteral("<>") : m_tok.text;
            advance();
            value();
            Part part = leaf(FilterNode::Compare, col + QLatin1Char(' ') + op + QLatin1String(" ?"));
            static const QStringList kOps{"=", "<>", "<", ">", "<=", ">="};
            part.node->op = FilterNode::Op(kOps.indexOf(op));
            return part;
        }
        bool negate = false;
        if (isKeyword("Is")) {
            advance();
            if (isKeyword("Not")) {
                advance();
                negate = true;
            }
            expectKeyword("Null");
            return leaf(negate ? FilterNode::IsNotNull : FilterNode::IsNull,
                        col + (negate ? QLatin1String(" IS NOT NULL") : QLatin1String(" IS NULL")));
        }
        if (isKeyword("Not")) {
            advance();
            negate = true;
        }
        if (isKeyword("Like")) {
            advance();
            if (m_tok.kind != Tok::String)
                fail(QStringLiteral("Like needs a quoted pattern"));
            value();
            Part part = leaf(negate ? FilterNode::NotLike : FilterNode::Like,
                             col + (negate ? QLatin1String(" NOT LIKE ?") : QLatin1String(" LIKE ?")) + m_sql.likeEnd);
            part.node->fold = fold;
            part.node->kafYeh = kafYeh;
            return part;
        }
        if (isKeyword("In")) {
            advance();
            if (m_tok.kind != Tok::LParen)
                fail(QStringLiteral("expected '(' after In"));
            advance();
            QString list;
            for (;;) {
                value();
                list += QLatin1Char('?');
                if (m_tok.kind == Tok::Comma) {
                    advance();
                    list += QLatin1Char(',');
                    continue;
                }
                if (m_tok.kind != Tok::RParen)
                    fail(QStringLiteral("expected ',' or ')' in the In list"));
                advance();
                break;
            }
            return leaf(negate ? FilterNode::NotIn : FilterNode::In,
                        col + (negate ? QLatin1String(" NOT IN (") : QLatin1String(" IN (")) + list + QLatin1Char(')'));
        }
        fail(m_tok.kind == Tok::End ? QStringLiteral("the filter ends after a field name")
                                    : QStringLiteral("expected a comparison, found '%1'").arg(m_tok.text));
    }

    const QString &m_text;
    const QStringList &m_columns;
    const FilterSql &m_sql;
    int m_pos = 0;
    Token m_tok;
    QVariantList m_params;
};

} // namespace

SqlFilter parseFilter(const QString &text, const QStringList &columns, const FilterSql &sql)
{
    Parser p(text, columns, sql);
    return p.parse();
}

} // namespace qakb
