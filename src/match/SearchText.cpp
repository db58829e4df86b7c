#include "match/SearchText.h"

namespace qakb::searchtext {

namespace {

// "\u00D7", the Or operator, in UTF-8.
constexpr unsigned char kOrLead = 0xC3;
constexpr unsigned char kOrTrail = 0x97;

// The operator at text[i] and its length in bytes; None, 0 when none.
Operator operatorAt(std::string_view text, size_t i, size_t &length)
{
    length = 1;
    switch (text[i]) {
    case '+':
        return Operator::And;
    case '-':
        return Operator::AndNot;
    default:
        break;
    }
    if (static_cast<unsigned char>(text[i]) == kOrLead && i + 1 < text.size()
        && static_cast<unsigned char>(text[i + 1]) == kOrTrail) {
        length = 2;
        return Operator::Or;
    }
    length = 0;
    return Operator::None;
}

const char *keyword(Operator op)
{
    switch (op) {
    case Operator::And:
        return "And";
    case Operator::AndNot:
        return "And Not";
    case Operator::Or:
        return "Or";
    case Operator::None:
        break;
    }
    return "";
}

// '%term%' as a quoted literal: quotes doubled.
void appendLikeLiteral(std::string &out, std::string_view term)
{
    out += "'%";
    for (const char c : term) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += "%'";
}

// The lines testing one field against every term. The last line carries
// one more ')' that closes the bracket opened before the group.
void addFieldGroup(std::vector<std::string> &lines, std::string_view field, const Parts &parts, bool folded)
{
    std::string head = "(";
    if (folded) {
        head += "Fold(";
        head += field;
        head += ')';
    } else {
        head += field;
    }
    head += " Like ";
    for (size_t i = 0; i < parts.terms.size(); ++i) {
        std::string line = head;
        appendLikeLiteral(line, parts.terms[i]);
        line += i + 1 < parts.terms.size() ? ")" : "))";
        lines.push_back(std::move(line));
        if (i < parts.operators.size())
            lines.emplace_back(keyword(parts.operators[i]));
    }
}

} // namespace

Parts split(std::string_view text)
{
    Parts parts;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 0;
        const Operator op = operatorAt(text, i, length);
        if (op == Operator::None) {
            ++i;
            continue;
        }
        parts.terms.push_back(text.substr(start, i - start));
        parts.operators.push_back(op);
        i += length;
        start = i;
    }
    parts.terms.push_back(text.substr(start));
    return parts;
}

Size measure(std::string_view text)
{
    Size size;
    const Parts parts = split(text);
    size.operators = parts.operators.size();
    for (const std::string_view term : parts.terms) {
        size_t characters = 0;
        for (const char c : term)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (characters > size_t(kMaxSearchTermLength)) {
            size.longTerm = characters;
            break;
        }
    }
    return size;
}

std::string normalizeLetters(std::string_view text)
{
    std::string out(text);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(out[i]);
        const unsigned char b = static_cast<unsigned char>(out[i + 1]);
        if (a == 0xD9 && b == 0x89) { // U+0649 -> U+064A
            out[i + 1] = char(0x8A);
            ++i;
        } else if (a == 0xDA && b == 0xA9) { // U+06A9 -> U+0643
            out[i] = char(0xD9);
            out[i + 1] = char(0x83);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> filterLines(std::string_view text, int place, std::string_view branchIds, bool folded)
{
    if (text.empty() || place < 0 || place > 2)
        return {};
    const Parts parts = split(text);
    std::vector<std::string> lines{"("};
    if (place == 0 || place == 2)
        addFieldGroup(lines, "Q", parts, folded);
    if (place == 2)
        lines.emplace_back("Or(");
    if (place == 1 || place == 2)
        addFieldGroup(lines, "A", parts, folded);
    if (!branchIds.empty()) {
        // Both fields' groups go inside one more bracket so that the branch
        // restricts a match in either field.
        if (place == 2) {
            lines.insert(lines.begin(), "(");
            lines.emplace_back(")");
        }
        lines.push_back("And (P in(" + std::string(branchIds) + "))");
    }
    return lines;
}

} // namespace qakb::searchtext
