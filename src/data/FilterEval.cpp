#include "data/FilterEval.h"

#include <string>

namespace qakb {

namespace {

enum class Literal { Null, Integer, Text, Other };

// How a bound literal reaches SQLite (see Statement::bind): a null QString is
// NULL.
Literal literalKind(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Literal::Null;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return Literal::Integer;
    case QMetaType::QString:
        return v.toString().isNull() ? Literal::Null : Literal::Text;
    default:
        return Literal::Other;
    }
}

std::optional<SearchCond::Column> columnOf(const QString &name)
{
    if (name == QLatin1String("P"))
        return SearchCond::P;
    if (name == QLatin1String("Q"))
        return SearchCond::Q;
    if (name == QLatin1String("A"))
        return SearchCond::A;
    return std::nullopt;
}

SearchCond::Value valueOf(const QVariant &v)
{
    switch (literalKind(v)) {
    case Literal::Null:
        return SearchCond::Value::null();
    case Literal::Integer:
        return SearchCond::Value::integer(v.toLongLong());
    case Literal::Text: {
        const QByteArray utf8 = v.toString().toUtf8();
        return SearchCond::Value::string(std::string(utf8.constData(), size_t(utf8.size())));
    }
    case Literal::Other:
        break;
    }
    return SearchCond::Value::other();
}

SearchCond::Op opOf(FilterNode::Op op)
{
    switch (op) {
    case FilterNode::Eq: return SearchCond::Eq;
    case FilterNode::Ne: return SearchCond::Ne;
    case FilterNode::Lt: return SearchCond::Lt;
    case FilterNode::Gt: return SearchCond::Gt;
    case FilterNode::Le: return SearchCond::Le;
    case FilterNode::Ge: return SearchCond::Ge;
    }
    return SearchCond::Eq;
}

} // namespace

std::optional<SearchCond> toSearchCond(const FilterNode &tree)
{
    SearchCond out;
    switch (tree.kind) {
    case FilterNode::And:
    case FilterNode::Or:
    case FilterNode::Not:
        out.kind = tree.kind == FilterNode::And ? SearchCond::And
            : tree.kind == FilterNode::Or       ? SearchCond::Or
                                                : SearchCond::Not;
        for (const auto &child : tree.children) {
            if (!child)
                return std::nullopt;
            std::optional<SearchCond> c = toSearchCond(*child);
            if (!c)
                return std::nullopt;
            out.children.push_back(std::move(*c));
        }
        if (out.children.empty() || (out.kind == SearchCond::Not && out.children.size() != 1))
            return std::nullopt;
        return out;
    default:
        break;
    }
    const std::optional<SearchCond::Column> column = columnOf(tree.column);
    if (!column || tree.kafYeh)
        return std::nullopt;
    out.column = *column;
    out.fold = tree.fold;
    switch (tree.kind) {
    case FilterNode::Like:
    case FilterNode::NotLike:
        out.kind = SearchCond::Like;
        out.negate = tree.kind == FilterNode::NotLike;
        break;
    case FilterNode::In:
    case FilterNode::NotIn:
        out.kind = SearchCond::In;
        out.negate = tree.kind == FilterNode::NotIn;
        break;
    case FilterNode::Compare:
        out.kind = SearchCond::Compare;
        out.op = opOf(tree.op);
        break;
    case FilterNode::IsNull:
    case FilterNode::IsNotNull:
        out.kind = SearchCond::IsNull;
        out.negate = tree.kind == FilterNode::IsNotNull;
        break;
    default:
        return std::nullopt;
    }
    for (const QVariant &v : tree.values)
        out.values.push_back(valueOf(v));
    return out;
}

} // namespace qakb
