#include "SearchFilter.h"

#include "Fold.h"
#include "core/Text.h"

namespace qakb {
namespace {

const QChar kOr(0x00D7);

// The keyword line for an operator character, or null when `c` is not one.
const char *operatorKeyword(QChar c)
{
    if (c == QLatin1Char('+'))
        return "And";
    if (c == QLatin1Char('-'))
        return "And Not";
    if (c == kOr)
        return "Or";
    return nullptr;
}

QString likeLine(const QString &head, const QString &term, const char *close)
{
    return head + quotedStr(QLatin1Char('%') + term + QLatin1Char('%')) + QLatin1String(close);
}

// The lines testing one field against every term of the text. The last line
// carries one more ')' that closes the bracket opened before the group. A
// folded search compares the field's folded text: Fold(Q).
void addFieldGroup(QStringList &lines, const QString &field, const QString &text, SearchSpelling spelling)
{
    const QString tested =
        spelling == SearchSpelling::Folded ? QLatin1String("Fold(") + field + QLatin1Char(')') : field;
    const QString head = QLatin1Char('(') + tested + QLatin1String(" Like ");
    QString term;
    for (const QChar c : text) {
        if (const char *keyword = operatorKeyword(c)) {
            lines << likeLine(head, term, ")") << QLatin1String(keyword);
            term.clear();
        } else {
            term += c;
        }
    }
    lines << likeLine(head, term, "))");
}

} // namespace

bool isSearchOperator(QChar c)
{
    return operatorKeyword(c) != nullptr;
}

QStringList searchFilterLines(const QString &text, SearchPlace place, const QString &branchIds,
                              SearchSpelling spelling)
{
    if (text.isEmpty())
        return {};
    // Folding brings together every pair of letters normalizeLetters() does.
    const QString normalized = spelling == SearchSpelling::Folded ? foldText(text) : normalizeLetters(text);
    QStringList lines{QStringLiteral("(")};
    switch (place) {
    case SearchPlace::Question:
        addFieldGroup(lines, QStringLiteral("Q"), normalized, spelling);
        break;
    case SearchPlace::Answer:
        addFieldGroup(lines, QStringLiteral("A"), normalized, spelling);
        break;
    case SearchPlace::Both:
        addFieldGroup(lines, QStringLiteral("Q"), normalized, spelling);
        lines << QStringLiteral("Or(");
        addFieldGroup(lines, QStringLiteral("A"), normalized, spelling);
        break;
    default:
        return {};
    }
    if (!branchIds.isEmpty()) {
        // Both fields' groups go inside one more bracket so the branch
        // restricts a match in either field.
        if (place == SearchPlace::Both) {
            lines.prepend(QStringLiteral("("));
            lines << QStringLiteral(")");
        }
        lines << QStringLiteral("And (P in(") + branchIds + QStringLiteral("))");
    }
    return lines;
}

QString searchFilterText(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += line + QLatin1String("\r\n");
    return out;
}

} // namespace qakb
