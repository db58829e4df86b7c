#include "FilterParser.h"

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

class Parser
{
public:
    Parser(const QString &text, const QStringList &columns) : m_text(text), m_columns(columns) { advance(); }

    SqlFilter parse()
    {
        SqlFilter out;
        if (m_tok.kind == Tok::End)
            return out;
        out.where = expr(0);
        if (m_tok.kind != Tok::End)
            fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        out.params = m_params;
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
            QString value;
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

    QString expr(int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("too deeply nested"));
        QString out = andExpr(depth);
        while (isKeyword("Or")) {
            advance();
            out += QLatin1String(" OR ") + andExpr(depth);
        }
        return out;
    }

    QString andExpr(int depth)
    {
        QString out = notExpr(depth);
        while (isKeyword("And")) {
            advance();
            out += QLatin1String(" AND ") + notExpr(depth);
        }
        return out;
    }

    QString notExpr(int depth)
    {
        if (isKeyword("Not")) {
            advance();
            if (depth > kMaxDepth)
                fail(QStringLiteral("too deeply nested"));
            return QLatin1String("NOT (") + notExpr(depth + 1) + QLatin1Char(')');
        }
        return primary(depth);
    }

    QString primary(int depth)
    {
        if (m_tok.kind == Tok::LParen) {
            advance();
            if (m_tok.kind == Tok::End)
                fail(QStringLiteral("the filter ends after '('"));
            const QString inner = expr(depth + 1);
            if (m_tok.kind != Tok::RParen)
                fail(m_tok.kind == Tok::End ? QStringLiteral("missing ')'") : QStringLiteral("expected ')'"));
            advance();
            return QLatin1Char('(') + inner + QLatin1Char(')');
        }
        return comparison();
    }

    QString column()
    {
        if (m_tok.kind != Tok::Ident || isKeyword("And") || isKeyword("Or") || isKeyword("Not"))
            fail(m_tok.kind == Tok::End ? QStringLiteral("the filter ends where a field name is expected")
                                        : QStringLiteral("expected a field name, found '%1'").arg(m_tok.text));
        for (const QString &col : m_columns) {
            if (col.compare(m_tok.text, Qt::CaseInsensitive) == 0) {
                advance();
                return QLatin1Char('"') + col + QLatin1Char('"');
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

    QString comparison()
    {
        const QString col = column();
        if (m_tok.kind == Tok::Op) {
            QString op = m_tok.text == QLatin1String("!=") ? QStringLiteral("<>") : m_tok.text;
            advance();
            value();
            return col + QLatin1Char(' ') + op + QLatin1String(" ?");
        }
        bool negate = false;
        if (isKeyword("Is")) {
            advance();
            if (isKeyword("Not")) {
                advance();
                negate = true;
            }
            expectKeyword("Null");
            return col + (negate ? QLatin1String(" IS NOT NULL") : QLatin1String(" IS NULL"));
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
            return col + (negate ? QLatin1String(" NOT LIKE ?") : QLatin1String(" LIKE ?"));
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
            return col + (negate ? QLatin1String(" NOT IN (") : QLatin1String(" IN (")) + list + QLatin1Char(')');
        }
        fail(m_tok.kind == Tok::End ? QStringLiteral("the filter ends after a field name")
                                    : QStringLiteral("expected a comparison, found '%1'").arg(m_tok.text));
    }

    const QString &m_text;
    const QStringList &m_columns;
    int m_pos = 0;
    Token m_tok;
    QVariantList m_params;
};

} // namespace

SqlFilter parseFilter(const QString &text, const QStringList &columns)
{
    Parser p(text, columns);
    return p.parse();
}

} // namespace qakb
