#include "FilterEval.h"

#include "FastLike.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qakb {

namespace {

// An In list of integers is kept as a bitmap over its range when that range
// is at most this many bits or 64 bits per value; wider ones in a hash set.
constexpr quint64 kBitmapBits = quint64(1) << 16;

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

std::optional<SearchCache::Column> columnOf(const QString &name)
{
    if (name == QLatin1String("P"))
        return SearchCache::P;
    if (name == QLatin1String("Q"))
        return SearchCache::Q;
    if (name == QLatin1String("A"))
        return SearchCache::A;
    return std::nullopt;
}

// A literal compared with a column takes the column's affinity: P (INTEGER)
// takes integers as they are, Q and A (TEXT) take integers as their decimal
// text. Other literals are not handled here.
bool literalFits(SearchCache::Column column, const QVariant &v)
{
    const Literal kind = literalKind(v);
    if (kind == Literal::Null)
        return true;
    if (column == SearchCache::P)
        return kind == Literal::Integer;
    return kind == Literal::Integer || kind == Literal::Text;
}

std::string textOf(const QVariant &v)
{
    const QByteArray bytes =
        literalKind(v) == Literal::Integer ? QByteArray::number(v.toLongLong()) : v.toString().toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// BINARY collation: bytes, then length.
int compareBytes(const char *a, size_t an, const char *b, size_t bn)
{
    const int c = std::memcmp(a, b, std::min(an, bn));
    if (c != 0)
        return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

bool holds(FilterNode::Op op, int c)
{
    switch (op) {
    case FilterNode::Eq: return c == 0;
    case FilterNode::Ne: return c != 0;
    case FilterNode::Lt: return c < 0;
    case FilterNode::Gt: return c > 0;
    case FilterNode::Le: return c <= 0;
    case FilterNode::Ge: return c >= 0;
    }
    return false;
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
    const std::optional<SearchCache::Column> column = columnOf(tree.column);
    if (!column || tree.kafYeh)
        return std::nullopt;
    out.column = *column == SearchCache::P ? SearchCond::P : *column == SearchCache::Q ? SearchCond::Q : SearchCond::A;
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

struct FilterEval::Node
{
    enum Kind { And, Or, Not, Like, IntIn, TextIn, IntCompare, TextCompare, IsNull, AlwaysNull };

    Kind kind = And;
    bool negate = false; // Not Like, Not In, Is Not Null
    SearchCache::Column column = SearchCache::P;
    int cost = 1;        // rough work per row, to try cheap operands first
    std::vector<std::unique_ptr<Node>> children;

    std::optional<SearchCache::Like> like;
    FilterNode::Op op = FilterNode::Eq;
    qint64 number = 0;
    std::string text;
    bool listHasNull = false;
    // IntIn: a bitmap over [low, low + bits.size() * 64) or a hash set.
    qint64 low = 0;
    std::vector<quint64> bits;
    std::unordered_set<qint64> numbers;
    // TextIn
    std::vector<std::string> texts;
    std::unordered_set<std::string_view> textSet;

    bool hasNumber(qint64 v) const
    {
        if (!bits.empty()) {
            const quint64 offset = quint64(v) - quint64(low);
            return offset < quint64(bits.size()) * 64 && (bits[offset >> 6] >> (offset & 63) & 1);
        }
        return numbers.count(v) != 0;
    }

    Truth eval(const SearchCache &cache, size_t row) const
    {
        switch (kind) {
        case And: {
            Truth out = True;
            for (const auto &child : children) {
                const Truth t = child->eval(cache, row);
                if (t == False)
                    return False;
                if (t == Null)
                    out = Null;
            }
            return out;
        }
        case Or: {
            Truth out = False;
            for (const auto &child : children) {
                const Truth t = child->eval(cache, row);
                if (t == True)
                    return True;
                if (t == Null)
                    out = Null;
            }
            return out;
        }
        case Not: {
            const Truth t = children.front()->eval(cache, row);
            return t == Null ? Null : t == True ? False : True;
        }
        case Like: {
            const CachedText &value = cache.text(column, row);
            if (value.isNull())
                return Null;
            return like->matches(value) != negate ? True : False;
        }
        case IntIn:
        case IntCompare: {
            if (cache.pIsNull(row))
                return Null;
            const qint64 v = cache.p(row);
            const bool hit = kind == IntIn ? hasNumber(v) : holds(op, v < number ? -1 : v > number ? 1 : 0);
            return inResult(hit);
        }
        case TextIn:
        case TextCompare: {
            const CachedText &value = cache.text(column, row);
            if (value.isNull())
                return Null;
            thread_local std::string decoded;
            const std::string_view bytes = cache.bytes(value, decoded);
            const bool hit = kind == TextIn ? textSet.count(bytes) != 0
                                            : holds(op, compareBytes(bytes.data(), bytes.size(), text.data(), text.size()));
            return inResult(hit);
        }
        case IsNull: {
            const bool null = column == SearchCache::P ? cache.pIsNull(row) : cache.text(column, row).isNull();
            return null != negate ? True : False;
        }
        case AlwaysNull:
            return Null;
        }
        return Null;
    }

    // x In (...) is true on a match, else NULL when the list holds a NULL,
    // else false; Not In is its negation.
    Truth inResult(bool hit) const
    {
        if (hit)
            return negate ? False : True;
        if (listHasNull)
            return Null;
        return negate ? True : False;
    }
};

namespace {

bool leafSupported(const FilterNode &node, int likePatternLimit)
{
    const std::optional<SearchCache::Column> column = columnOf(node.column);
    if (!column)
        return false;
    if (node.fold && node.kind != FilterNode::Like && node.kind != FilterNode::NotLike)
        return false;
    if (node.kafYeh) // the search file holds no copy in that spelling
        return false;
    switch (node.kind) {
    case FilterNode::IsNull:
    case FilterNode::IsNotNull:
        return true;
    case FilterNode::Like:
    case FilterNode::NotLike: {
        if (node.values.size() != 1)
            return false;
        const Literal kind = literalKind(node.values.front());
        if (kind == Literal::Null)
            return true;
        // A pattern over SQLite's limit is an error there: SQL reports it.
        return kind == Literal::Text && node.values.front().toString().toUtf8().size() <= likePatternLimit
            && *column != SearchCache::P;
    }
    case FilterNode::Compare:
        return node.values.size() == 1 && literalFits(*column, node.values.front());
    case FilterNode::In:
    case FilterNode::NotIn:
        return !node.values.isEmpty()
            && std::all_of(node.values.begin(), node.values.end(),
                           [&](const QVariant &v) { return literalFits(*column, v); });
    default:
        return false;
    }
}

using NodePtr = std::unique_ptr<FilterEval::Node>;

NodePtr build(const FilterNode &from, const SearchCache &cache)
{
    auto node = std::make_unique<FilterEval::Node>();
    using N = FilterEval::Node;
    switch (from.kind) {
    case FilterNode::And:
    case FilterNode::Or:
    case FilterNode::Not: {
        node->kind = from.kind == FilterNode::And ? N::And : from.kind == FilterNode::Or ? N::Or : N::Not;
        node->cost = 0;
        for (const auto &child : from.children) {
            NodePtr built = build(*child, cache);
            if (!built)
                return nullptr;
            node->cost += built->cost;
            node->children.push_back(std::move(built));
        }
        if (node->children.empty() || (node->kind == N::Not && node->children.size() != 1))
            return nullptr;
        // And and Or give the same answer in any order (no operand fails);
        // the cheap ones first often settle a row without the costly ones.
        std::stable_sort(node->children.begin(), node->children.end(),
                         [](const NodePtr &a, const NodePtr &b) { return a->cost < b->cost; });
        return node;
    }
    default:
        break;
    }
    const SearchCache::Column column = *columnOf(from.column);
    if (!cache.usable(column) || from.kafYeh)
        return nullptr;
    // A comparison of texts needs the copy of its spelling.
    const bool foldedCopy = cache.spelling() == SearchSpelling::Folded;
    if (column != SearchCache::P && from.kind != FilterNode::IsNull && from.kind != FilterNode::IsNotNull
        && from.fold != foldedCopy)
        return nullptr;
    // Texts compared as bytes need the BINARY collation, and a number
    // compared with a text column becomes text only under TEXT affinity.
    if (column != SearchCache::P && (from.kind == FilterNode::Compare || from.kind == FilterNode::In
                                     || from.kind == FilterNode::NotIn)) {
        if (!cache.binaryCollation(column))
            return nullptr;
        for (const QVariant &v : from.values) {
            if (literalKind(v) == Literal::Integer && !cache.textAffinity(column))
                return nullptr;
        }
    }
    node->column = column;
    node->cost = column == SearchCache::P ? 1 : column == SearchCache::Q ? 20 : 200;
    switch (from.kind) {
    case FilterNode::IsNull:
    case FilterNode::IsNotNull:
        node->kind = N::IsNull;
        node->negate = from.kind == FilterNode::IsNotNull;
        node->cost = 1;
        return node;
    case FilterNode::Like:
    case FilterNode::NotLike: {
        if (literalKind(from.values.front()) == Literal::Null) {
            node->kind = N::AlwaysNull;
            return node;
        }
        node->kind = N::Like;
        node->negate = from.kind == FilterNode::NotLike;
        const QByteArray pattern = from.values.front().toString().toUtf8();
        node->like.emplace(cache, pattern.constData(), size_t(pattern.size()));
        return node;
    }
    case FilterNode::Compare: {
        const QVariant &v = from.values.front();
        if (literalKind(v) == Literal::Null) {
            node->kind = N::AlwaysNull;
            return node;
        }
        node->op = from.op;
        node->negate = false;
        if (column == SearchCache::P) {
            node->kind = N::IntCompare;
            node->number = v.toLongLong();
        } else {
            node->kind = N::TextCompare;
            node->text = textOf(v);
        }
        return node;
    }
    case FilterNode::In:
    case FilterNode::NotIn: {
        node->negate = from.kind == FilterNode::NotIn;
        if (column == SearchCache::P) {
            node->kind = N::IntIn;
            std::vector<qint64> values;
            for (const QVariant &v : from.values) {
                if (literalKind(v) == Literal::Null)
                    node->listHasNull = true;
                else
                    values.push_back(v.toLongLong());
            }
            if (!values.empty()) {
                const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
                const quint64 width = quint64(*hi) - quint64(*lo) + 1;
                if (width != 0 && width <= std::max<quint64>(kBitmapBits, quint64(values.size()) * 64)) {
                    node->low = *lo;
                    node->bits.assign(size_t((width + 63) / 64), 0);
                    for (qint64 v : values) {
                        const quint64 offset = quint64(v) - quint64(*lo);
                        node->bits[offset >> 6] |= quint64(1) << (offset & 63);
                    }
                } else {
                    node->numbers.insert(values.begin(), values.end());
                }
            }
        } else {
            node->kind = N::TextIn;
            for (const QVariant &v : from.values) {
                if (literalKind(v) == Literal::Null)
                    node->listHasNull = true;
                else
                    node->texts.push_back(textOf(v));
            }
            for (const std::string &t : node->texts)
                node->textSet.insert(std::string_view(t));
        }
        return node;
    }
    default:
        return nullptr;
    }
}

} // namespace

bool FilterEval::supports(const FilterNode &tree, int likePatternLimit)
{
    switch (tree.kind) {
    case FilterNode::And:
    case FilterNode::Or:
    case FilterNode::Not:
        return !tree.children.empty()
            && std::all_of(tree.children.begin(), tree.children.end(), [&](const auto &child) {
                   return child && supports(*child, likePatternLimit);
               });
    default:
        return leafSupported(tree, likePatternLimit);
    }
}

FilterEval::TextsRead FilterEval::textsRead(const FilterNode &tree)
{
    switch (tree.kind) {
    case FilterNode::And:
    case FilterNode::Or:
    case FilterNode::Not: {
        bool exact = false;
        bool folded = false;
        for (const auto &child : tree.children) {
            if (!child)
                continue;
            const TextsRead reads = textsRead(*child);
            exact = exact || reads == TextsRead::Exact || reads == TextsRead::Both;
            folded = folded || reads == TextsRead::Folded || reads == TextsRead::Both;
        }
        return exact && folded ? TextsRead::Both
            : exact            ? TextsRead::Exact
            : folded           ? TextsRead::Folded
                               : TextsRead::None;
    }
    case FilterNode::IsNull:
    case FilterNode::IsNotNull:
        return TextsRead::None;
    default: {
        const std::optional<SearchCache::Column> column = columnOf(tree.column);
        if (!column || *column == SearchCache::P)
            return TextsRead::None;
        return tree.fold ? TextsRead::Folded : TextsRead::Exact;
    }
    }
}

std::unique_ptr<FilterEval> FilterEval::compile(const FilterNode &tree, const SearchCache &cache,
                                                int likePatternLimit)
{
    if (!supports(tree, likePatternLimit))
        return nullptr;
    NodePtr root = build(tree, cache);
    if (!root)
        return nullptr;
    return std::unique_ptr<FilterEval>(new FilterEval(cache, std::move(root)));
}

FilterEval::FilterEval(const SearchCache &cache, std::unique_ptr<Node> root) : m_cache(cache), m_root(std::move(root))
{
    std::vector<const Node *> todo{m_root.get()};
    while (!todo.empty()) {
        const Node *node = todo.back();
        todo.pop_back();
        if (node->kind == Node::Like || node->kind == Node::TextIn || node->kind == Node::TextCompare)
            m_reads[node->column] = true;
        for (const auto &child : node->children)
            todo.push_back(child.get());
    }
}

FilterEval::~FilterEval() = default;

FilterEval::Truth FilterEval::eval(size_t row) const
{
    return m_root->eval(m_cache, row);
}

void FilterEval::selectRows(const quint32 *rows, size_t n, std::vector<qint64> &out) const
{
    // Candidate rows lie scattered over the copy: ask for the texts a few
    // rows ahead so that their reading overlaps the work on this one.
    constexpr size_t kCellsAhead = 16;
    constexpr size_t kTextsAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        for (int c = SearchCache::Q; c <= SearchCache::A; ++c) {
            if (!m_reads[c])
                continue;
            const auto column = SearchCache::Column(c);
            if (i + kCellsAhead < n)
                __builtin_prefetch(&m_cache.text(column, rows[i + kCellsAhead]));
            if (i + kTextsAhead < n) {
                const CachedText &ahead = m_cache.text(column, rows[i + kTextsAhead]);
                __builtin_prefetch(ahead.data);
                __builtin_prefetch(ahead.data + 64);
            }
        }
        if (m_root->eval(m_cache, rows[i]) == True)
            out.push_back(m_cache.rowid(rows[i]));
    }
}

bool FilterEval::candidateRows(std::vector<quint32> &rows) const
{
    // A P In list or P = n that must hold for the whole condition to hold:
    // the root itself or an operand of a root And.
    auto bounds = [](const Node &node) {
        return !node.negate
            && ((node.kind == Node::IntIn && (!node.bits.empty() || !node.numbers.empty()))
                || (node.kind == Node::IntCompare && node.op == FilterNode::Eq));
    };
    const Node *bound = nullptr;
    if (bounds(*m_root)) {
        bound = m_root.get();
    } else if (m_root->kind == Node::And) {
        for (const auto &child : m_root->children) {
            if (bounds(*child)) {
                bound = child.get();
                break;
            }
        }
    }
    if (!bound)
        return false;
    rows.clear();
    if (bound->kind == Node::IntCompare) {
        m_cache.rowsWithP(bound->number, rows);
        return true;
    }
    if (!bound->bits.empty()) {
        for (size_t word = 0; word < bound->bits.size(); ++word) {
            for (quint64 w = bound->bits[word]; w; w &= w - 1)
                m_cache.rowsWithP(bound->low + qint64(word * 64 + size_t(__builtin_ctzll(w))), rows);
        }
    } else {
        for (qint64 v : bound->numbers)
            m_cache.rowsWithP(v, rows);
    }
    std::sort(rows.begin(), rows.end());
    return true;
}

void FilterEval::select(size_t begin, size_t end, std::vector<qint64> &out) const
{
    for (size_t row = begin; row < end; ++row) {
        if (m_root->eval(m_cache, row) == True)
            out.push_back(m_cache.rowid(row));
    }
}

} // namespace qakb
