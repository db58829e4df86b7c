#include "match/SearchEval.h"

#include "match/FastLike.h"
#include "match/FoldUtf8.h"
#include "match/SearchPool.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace qakb {

namespace {

using searchfile::TextRef;

// Truth values of a row, and a fourth: the file is damaged where the row's
// values lie.
enum Truth : uint8_t { False = 0, True = 1, Null = 2, Damaged = 3 };

// An In list of integers is kept as a bitmap over its range when that range
// is at most this many bits or 64 bits per value; wider ones in a hash set.
constexpr uint64_t kBitmapBits = uint64_t(1) << 16;
// Rows a worker takes at a time.
constexpr size_t kRowsPerTake = 512;
// Bytes folding into a pattern's rarest character looked for one by one
// before a folded text is matched, at most.
constexpr size_t kFoldedFromLimit = 3;
// A worker's window of texts read at a time, at most.
constexpr uint64_t kWindowLimit = uint64_t(64) << 20;
// Text bytes below which another worker does not pay for itself.
constexpr uint64_t kBytesPerWorker = uint64_t(2) << 20;

// BINARY collation: bytes, then length.
int compareBytes(std::string_view a, std::string_view b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool holds(SearchCond::Op op, int c)
{
    switch (op) {
    case SearchCond::Eq: return c == 0;
    case SearchCond::Ne: return c != 0;
    case SearchCond::Lt: return c < 0;
    case SearchCond::Gt: return c > 0;
    case SearchCond::Le: return c <= 0;
    case SearchCond::Ge: return c >= 0;
    }
    return false;
}

uint32_t usableFlag(SearchCond::Column column)
{
    return column == SearchCond::P ? searchfile::kPUsable
        : column == SearchCond::Q  ? searchfile::kQUsable
                                   : searchfile::kAUsable;
}

// The texts of the rows a worker is at, read into its buffers (a run of
// each column the condition reads; SearchFileReader::readTexts()): the
// bytes of text area offset o of column c are at base[c] + (o - from[c]).
struct TextWindow
{
    const char *base[2] = {};
    uint64_t from[2] = {};
    uint64_t to[2] = {};
};
thread_local TextWindow tWindow;

// A text's bytes: from the worker's window when it holds them, else from
// the file.
inline bool textBytes(const SearchFileReader &file, int column, const TextRef &ref, const char *&data)
{
    const TextWindow &w = tWindow;
    const int c = column & 1;
    if (w.base[c] && ref.offset >= w.from[c] && ref.offset <= w.to[c] && ref.size <= w.to[c] - ref.offset
        && ref.likeSize <= ref.size) {
        data = w.base[c] + (ref.offset - w.from[c]);
        return true;
    }
    return file.bytes(ref, data);
}

// A text folded (FoldUtf8) for a folded Like, into a worker's buffer when
// folding changes it: coded bytes through the file's table, UTF-8 as UTF-8.
struct FoldedText
{
    const char *data;
    size_t size;
    size_t likeSize;
    bool plain;
    bool coded;
};

FoldedText foldedText(const SearchFileReader &file, const TextRef &ref, const char *data)
{
    if (ref.foldKeeps)
        return {data, ref.size, ref.likeSize, ref.plain != 0, ref.coded != 0};
    thread_local std::string buffer;
    if (buffer.size() < ref.size)
        buffer.resize(std::max<size_t>(ref.size, buffer.size() * 2));
    char *out = &buffer[0];
    if (ref.coded) {
        const size_t n = CharCode::foldCoded(file.foldTable(), data, ref.size, out);
        return {out, n, n, false, true};
    }
    const size_t n = foldUtf8(data, ref.size, out);
    const size_t like = LikePattern::textLength(out, n);
    return {out, n, like, LikePattern::isPlain(out, like), false};
}

} // namespace

SearchCond SearchCond::like(Column column, std::string pattern, bool negate, bool fold)
{
    SearchCond c;
    c.kind = Like;
    c.column = column;
    c.negate = negate;
    c.fold = fold;
    c.values.push_back(Value::string(std::move(pattern)));
    return c;
}

SearchCond SearchCond::group(Kind kind, std::vector<SearchCond> children)
{
    SearchCond c;
    c.kind = kind;
    c.children = std::move(children);
    return c;
}

struct SearchEval::Node
{
    enum Kind { And, Or, Not, Like, IntIn, TextIn, IntCompare, TextCompare, IsNull, AlwaysNull };

    Kind kind = And;
    bool negate = false;
    SearchCond::Column column = SearchCond::P;
    int textColumn = 0; // the reader's column: 0 Q, 1 A
    bool fold = false;  // Like: matched against the folded text
    int cost = 1;       // rough work per row, to try cheap operands first
    std::vector<std::unique_ptr<Node>> children;

    std::unique_ptr<LikePattern> utf8;
    std::unique_ptr<CodedPattern> coded;
    // A folded Like over coded texts: the bytes that fold to the pattern's
    // rarest literal; a text that holds none of them cannot match (looked
    // for before the text is folded). Empty when there are too many.
    std::vector<char> foldedFrom;
    SearchCond::Op op = SearchCond::Eq;
    int64_t number = 0;
    std::string text;
    bool listHasNull = false;
    // IntIn: a bitmap over [low, low + bits.size() * 64) or a hash set.
    int64_t low = 0;
    std::vector<uint64_t> bits;
    std::unordered_set<int64_t> numbers;
    std::vector<int64_t> listed; // IntIn: the values as the list gives them
    std::vector<std::string> texts;
    std::unordered_set<std::string_view> textSet;

    bool holdsAny(const char *data, size_t size) const
    {
        for (const char b : foldedFrom) {
            if (std::memchr(data, b, size))
                return true;
        }
        return false;
    }

    bool hasNumber(int64_t v) const
    {
        if (!bits.empty()) {
            const uint64_t offset = uint64_t(v) - uint64_t(low);
            return offset < uint64_t(bits.size()) * 64 && (bits[offset >> 6] >> (offset & 63) & 1);
        }
        return numbers.count(v) != 0;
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

    Truth eval(const SearchFileReader &file, const int64_t *p, const uint8_t *pKind, size_t row) const
    {
        switch (kind) {
        case And: {
            Truth out = True;
            for (const auto &child : children) {
                const Truth t = child->eval(file, p, pKind, row);
                if (t == False || t == Damaged)
                    return t;
                if (t == Null)
                    out = Null;
            }
            return out;
        }
        case Or: {
            Truth out = False;
            for (const auto &child : children) {
                const Truth t = child->eval(file, p, pKind, row);
                if (t == True || t == Damaged)
                    return t;
                if (t == Null)
                    out = Null;
            }
            return out;
        }
        case Not: {
            const Truth t = children.front()->eval(file, p, pKind, row);
            return t == True ? False : t == False ? True : t;
        }
        case Like: {
            const TextRef *ref = file.text(textColumn, row);
            const char *data = nullptr;
            if (!ref || (!ref->isNull && !textBytes(file, textColumn, *ref, data)))
                return Damaged;
            if (ref->isNull)
                return Null;
            if (fold) {
                if (ref->coded && (coded->never() || (!ref->foldKeeps && !foldedFrom.empty() && !holdsAny(data, ref->size))))
                    return negate ? True : False;
                const FoldedText f = foldedText(file, *ref, data);
                const bool hit = f.coded ? coded->matches(f.data, f.size) : utf8->matchesWhole(f.data, f.likeSize, f.plain);
                return hit != negate ? True : False;
            }
            const bool hit = ref->coded ? coded->matches(data, ref->size)
                                        : utf8->matchesWhole(data, ref->likeSize, ref->plain != 0);
            return hit != negate ? True : False;
        }
        case IntIn:
        case IntCompare: {
            if (pKind[row] != searchfile::kPInteger)
                return Null;
            const int64_t v = p[row];
            const bool hit = kind == IntIn ? hasNumber(v) : holds(op, v < number ? -1 : v > number ? 1 : 0);
            return inResult(hit);
        }
        case TextIn:
        case TextCompare: {
            const TextRef *ref = file.text(textColumn, row);
            const char *data = nullptr;
            if (!ref || (!ref->isNull && !textBytes(file, textColumn, *ref, data)))
                return Damaged;
            if (ref->isNull)
                return Null;
            thread_local std::string decoded;
            std::string_view bytes(data, ref->size);
            if (ref->coded) {
                decoded.clear();
                file.code().decode(data, ref->size, decoded);
                bytes = decoded;
            }
            const bool hit = kind == TextIn ? textSet.count(bytes) != 0 : holds(op, compareBytes(bytes, text));
            return inResult(hit);
        }
        case IsNull: {
            bool null = false;
            if (column == SearchCond::P) {
                null = pKind[row] == searchfile::kPNull;
            } else {
                const TextRef *ref = file.text(textColumn, row);
                if (!ref)
                    return Damaged;
                null = ref->isNull != 0;
            }
            return null != negate ? True : False;
        }
        case AlwaysNull:
            return Null;
        }
        return Null;
    }
};

namespace {

using Node = SearchEval::Node;
using NodePtr = std::unique_ptr<Node>;
using Value = SearchCond::Value;

struct Build
{
    const SearchFileReader &file;
    const SearchDeclared &declared;
    size_t likeLimit;
};

std::string textOf(const Value &v)
{
    return v.type == Value::Integer ? std::to_string(v.number) : v.text;
}

// A literal compared with a column takes the column's affinity: P (INTEGER)
// takes integers as they are, Q and A (TEXT) take integers as their decimal
// text. Other literals are not handled here.
bool literalFits(const Build &b, SearchCond::Column column, const Value &v)
{
    if (v.type == Value::Null)
        return true;
    if (column == SearchCond::P)
        return v.type == Value::Integer;
    return v.type == Value::Text || (v.type == Value::Integer && b.declared.textAffinity[column]);
}

NodePtr buildLeaf(const SearchCond &from, const Build &b)
{
    const SearchCond::Column column = from.column;
    if (!(b.file.header().flags & usableFlag(column)))
        return nullptr;
    if (from.fold && (from.kind != SearchCond::Like || column == SearchCond::P || !b.file.foldTable()))
        return nullptr;
    auto node = std::make_unique<Node>();
    node->column = column;
    node->negate = from.negate;
    node->textColumn = column == SearchCond::A ? 1 : 0;
    node->fold = from.fold;
    node->cost = column == SearchCond::P ? 1 : column == SearchCond::Q ? 20 : 200;
    switch (from.kind) {
    case SearchCond::IsNull:
        node->kind = Node::IsNull;
        node->cost = 1;
        return node;
    case SearchCond::Like: {
        if (from.values.size() != 1 || column == SearchCond::P)
            return nullptr;
        const Value &v = from.values.front();
        if (v.type == Value::Null) {
            node->kind = Node::AlwaysNull;
            return node;
        }
        // A pattern over the database's limit is an error there: SQL reports it.
        if (v.type != Value::Text || v.text.size() > b.likeLimit)
            return nullptr;
        node->kind = Node::Like;
        node->utf8 = std::make_unique<LikePattern>(v.text.data(), v.text.size());
        node->coded = std::make_unique<CodedPattern>(v.text.data(), v.text.size(), b.file.code());
        if (node->fold && node->coded->rarestLiteral() > 0) {
            const uint8_t *table = b.file.foldTable();
            for (int c = 1; c < 256; ++c) {
                if (table[c] == uint8_t(node->coded->rarestLiteral()))
                    node->foldedFrom.push_back(char(c));
            }
            if (node->foldedFrom.size() > kFoldedFromLimit)
                node->foldedFrom.clear();
        }
        return node;
    }
    case SearchCond::Compare:
    case SearchCond::In: {
        if (from.values.empty() || (from.kind == SearchCond::Compare && from.values.size() != 1))
            return nullptr;
        // Texts compared as bytes need the BINARY collation.
        if (column != SearchCond::P && !b.declared.binaryCollation[column])
            return nullptr;
        for (const Value &v : from.values) {
            if (!literalFits(b, column, v))
                return nullptr;
        }
        break;
    }
    default:
        return nullptr;
    }
    if (from.kind == SearchCond::Compare) {
        const Value &v = from.values.front();
        if (v.type == Value::Null) {
            node->kind = Node::AlwaysNull;
            return node;
        }
        node->op = from.op;
        node->negate = false;
        if (column == SearchCond::P) {
            node->kind = Node::IntCompare;
            node->number = v.number;
        } else {
            node->kind = Node::TextCompare;
            node->text = textOf(v);
        }
        return node;
    }
    if (column != SearchCond::P) {
        node->kind = Node::TextIn;
        for (const Value &v : from.values) {
            if (v.type == Value::Null)
                node->listHasNull = true;
            else
                node->texts.push_back(textOf(v));
        }
        for (const std::string &t : node->texts)
            node->textSet.insert(std::string_view(t));
        return node;
    }
    node->kind = Node::IntIn;
    for (const Value &v : from.values) {
        if (v.type == Value::Null)
            node->listHasNull = true;
        else
            node->listed.push_back(v.number);
    }
    if (!node->listed.empty()) {
        const auto [lo, hi] = std::minmax_element(node->listed.begin(), node->listed.end());
        const uint64_t width = uint64_t(*hi) - uint64_t(*lo) + 1;
        if (width != 0 && width <= std::max<uint64_t>(kBitmapBits, uint64_t(node->listed.size()) * 64)) {
            node->low = *lo;
            node->bits.assign(size_t((width + 63) / 64), 0);
            for (int64_t v : node->listed) {
                const uint64_t offset = uint64_t(v) - uint64_t(*lo);
                node->bits[offset >> 6] |= uint64_t(1) << (offset & 63);
            }
        } else {
            node->numbers.insert(node->listed.begin(), node->listed.end());
        }
    }
    return node;
}

NodePtr build(const SearchCond &from, const Build &b)
{
    if (from.kind != SearchCond::And && from.kind != SearchCond::Or && from.kind != SearchCond::Not)
        return buildLeaf(from, b);
    auto node = std::make_unique<Node>();
    node->kind = from.kind == SearchCond::And ? Node::And : from.kind == SearchCond::Or ? Node::Or : Node::Not;
    node->cost = 0;
    for (const SearchCond &child : from.children) {
        NodePtr built = build(child, b);
        if (!built)
            return nullptr;
        node->cost += built->cost;
        node->children.push_back(std::move(built));
    }
    if (node->children.empty() || (node->kind == Node::Not && node->children.size() != 1))
        return nullptr;
    // And and Or give the same answer in any order (no operand fails; a
    // damaged value fails the whole search whichever operand meets it); the
    // cheap ones first often settle a row without the costly ones.
    std::stable_sort(node->children.begin(), node->children.end(),
                     [](const NodePtr &x, const NodePtr &y) { return x->cost < y->cost; });
    return node;
}

// The text columns whose bytes the condition reads (bit 0 Q, bit 1 A).
unsigned columnsRead(const Node *node)
{
    if (!node)
        return 0;
    unsigned out = 0;
    if (node->kind == Node::Like || node->kind == Node::TextIn || node->kind == Node::TextCompare)
        out |= 1u << (node->textColumn & 1);
    for (const auto &child : node->children)
        out |= columnsRead(child.get());
    return out;
}

// Whether the condition reads P (every row's P then checked).
bool readsP(const Node *node)
{
    if (!node)
        return false;
    if (node->kind == Node::IntIn || node->kind == Node::IntCompare
        || (node->kind == Node::IsNull && node->column == SearchCond::P))
        return true;
    for (const auto &child : node->children) {
        if (readsP(child.get()))
            return true;
    }
    return false;
}

// Reads the texts of rows [first, end) of the columns read into the
// worker's buffers, where they are not mapped in; false when damaged.
bool readWindow(const SearchFileReader &file, unsigned columns, size_t first, size_t end, std::string buffers[2])
{
    tWindow = TextWindow();
    for (int c = 0; c < 2; ++c) {
        if (!(columns & (1u << c)))
            continue;
        uint64_t from = UINT64_MAX;
        uint64_t to = 0;
        for (size_t r = first; r < end; ++r) {
            const TextRef *ref = file.text(c, r);
            if (!ref)
                return false;
            if (!ref->isNull && ref->size > 0) {
                from = std::min(from, ref->offset);
                to = std::max(to, ref->offset + ref->size);
            }
        }
        if (from >= to || to <= file.textsMapped())
            continue;
        // Rows in the file's order have their texts in one run; a longer
        // window (a text of its own that long) is read through the mapping.
        const char *at = nullptr;
        if (to - from > kWindowLimit)
            continue;
        if (!file.readTexts(from, to, buffers[c], at))
            return false;
        tWindow.base[c] = at;
        tWindow.from[c] = from;
        tWindow.to[c] = to;
    }
    return true;
}

// A P In list or P = n that must hold for the whole condition to hold: the
// root itself or an operand of a root And. Null when there is none.
const Node *pBound(const Node *root)
{
    auto bounds = [](const Node &node) {
        return !node.negate
            && ((node.kind == Node::IntIn && !node.listed.empty())
                || (node.kind == Node::IntCompare && node.op == SearchCond::Eq));
    };
    if (!root)
        return nullptr;
    if (bounds(*root))
        return root;
    if (root->kind == Node::And) {
        for (const auto &child : root->children) {
            if (bounds(*child))
                return child.get();
        }
    }
    return nullptr;
}

// The rows of a file whose P is one of `ids`, ascending. When the ids are
// exactly a branch of the file's subject table whose rows lie in one run,
// that run. False when the file is damaged.
bool rowsOfSubjects(const SearchFileReader &file, const std::vector<int64_t> &ids, std::vector<uint32_t> &rows)
{
    rows.clear();
    const int64_t *branch = nullptr;
    size_t count = 0;
    uint64_t rowFirst = 0;
    uint64_t rowCount = 0;
    if (!ids.empty() && file.branch(ids.front(), branch, count, rowFirst, rowCount)
        && rowCount != searchfile::kNoRun && count == ids.size() && std::equal(ids.begin(), ids.end(), branch)) {
        rows.resize(size_t(rowCount));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = uint32_t(rowFirst + i);
        return true;
    }
    std::vector<int64_t> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty())
        return true;
    const int64_t low = sorted.front();
    const int64_t high = sorted.back();
    const int64_t *p = nullptr;
    const uint8_t *kind = nullptr;
    if (!file.parents(p, kind))
        return false;
    for (size_t r = 0, n = file.rows(); r < n; ++r) {
        if (kind[r] == searchfile::kPInteger && p[r] >= low && p[r] <= high
            && std::binary_search(sorted.begin(), sorted.end(), p[r]))
            rows.push_back(uint32_t(r));
    }
    return true;
}

// The place in rowid order of the base row holding `rowid`.
enum class Place { Found, Absent, Damaged };
Place placeOf(const SearchFileReader &file, int64_t rowid, uint32_t &place)
{
    // The row at a place, checked both ways first.
    auto rowAt = [&](size_t at, uint32_t &row) {
        row = file.byRank(uint32_t(at));
        uint32_t check = 0;
        return row < file.rows() && file.hitAt(row, check) && check == at;
    };
    size_t low = 0;
    size_t high = file.rows();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        uint32_t row = 0;
        if (!rowAt(mid, row))
            return Place::Damaged;
        if (file.rowid(row) < rowid)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t row = 0;
    if (low == file.rows())
        return Place::Absent;
    if (!rowAt(low, row))
        return Place::Damaged;
    if (file.rowid(row) != rowid)
        return Place::Absent;
    place = uint32_t(low);
    return Place::Found;
}

} // namespace

SearchBranch searchBranchIds(const SearchLayers &layers, int64_t subject, std::vector<int64_t> &ids)
{
    ids.clear();
    const SearchFileReader &file = layers.tables();
    const int64_t *branch = nullptr;
    size_t count = 0;
    uint64_t rowFirst = 0;
    uint64_t rowCount = 0;
    if (!file.branch(subject, branch, count, rowFirst, rowCount)) {
        // Tell a subject that is not there from a damaged table.
        const int64_t *p = nullptr;
        const uint8_t *kind = nullptr;
        return file.checkAll() || file.parents(p, kind) ? SearchBranch::NoSuchSubject : SearchBranch::Damaged;
    }
    ids.assign(branch, branch + count);
    return SearchBranch::Found;
}

SearchEval::SearchEval(const SearchLayers &layers) : m_layers(layers) {}

SearchEval::~SearchEval() = default;

std::unique_ptr<SearchEval> SearchEval::compile(const SearchCond *cond, const SearchLayers &layers,
                                                const SearchDeclared &declared, int likePatternLimit)
{
    if (!layers.base || layers.base->rows() > UINT32_MAX)
        return nullptr;
    std::unique_ptr<SearchEval> out(new SearchEval(layers));
    const SearchFileReader *files[2] = {layers.base.get(), layers.delta.get()};
    for (int layer = 0; layer < 2; ++layer) {
        if (!files[layer] || !cond)
            continue;
        const size_t limit = std::min<size_t>(size_t(std::max(0, likePatternLimit)), files[layer]->header().likeLimit);
        out->m_roots[layer] = build(*cond, Build{*files[layer], declared, limit});
        if (!out->m_roots[layer])
            return nullptr;
    }
    return out;
}

SearchEval::Result SearchEval::selectLayer(int layer, SearchPool &pool, int workers, SearchHits &out,
                                           const std::atomic_bool *cancel,
                                           const std::function<void(double)> &progress, HitUse use) const
{
    const SearchFileReader &file = layer == 0 ? *m_layers.base : *m_layers.delta;
    const Node *root = m_roots[layer].get();
    const int64_t *p = nullptr;
    const uint8_t *pKind = nullptr;
    // P is checked and read only by a condition on it.
    if (readsP(root) && !file.parents(p, pKind))
        return Result::Damaged;
    // A condition bound to a few P values reads those rows only.
    std::vector<uint32_t> candidates;
    const Node *bound = pBound(root);
    if (bound) {
        const std::vector<int64_t> ids =
            bound->kind == Node::IntIn ? bound->listed : std::vector<int64_t>{bound->number};
        if (!rowsOfSubjects(file, ids, candidates))
            return Result::Damaged;
    }
    const size_t n = bound ? candidates.size() : file.rows();
    const size_t takes = (n + kRowsPerTake - 1) / kRowsPerTake;
    // Rows in one run (the whole file, a branch): their texts lie in one run
    // too, read into the workers' buffers a take at a time.
    const bool run = !bound || candidates.empty() || size_t(candidates.back() - candidates.front()) + 1 == n;
    const unsigned columns = run ? columnsRead(root) : 0;
    // How much text the search reads, roughly.
    const uint64_t bytes = bound ? uint64_t(n) * 2048 : file.header().texts.size;
    const int active = int(std::min<uint64_t>(
        {uint64_t(std::max(1, workers)), std::max<uint64_t>(1, bytes / kBytesPerWorker), std::max<size_t>(1, takes)}));

    const bool printed = use == HitUse::Printed;
    std::vector<uint64_t> *marks = layer == 0 ? &out.baseMarks : nullptr;
    std::vector<std::vector<std::pair<int64_t, uint32_t>>> found(layer == 0 ? 0 : size_t(active));
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> total{0};
    std::atomic<bool> damaged{false};
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    pool.run(active, [&](int worker) {
        size_t mine = 0;
        std::string buffers[2];
        for (;;) {
            const size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= takes || damaged.load(std::memory_order_relaxed) || cancelled())
                break;
            const size_t end = std::min(n, (t + 1) * kRowsPerTake);
            if (columns) {
                const size_t first = bound ? candidates[t * kRowsPerTake] : t * kRowsPerTake;
                if (!readWindow(file, columns, first, first + (end - t * kRowsPerTake), buffers)) {
                    damaged = true;
                    break;
                }
            }
            for (size_t i = t * kRowsPerTake; i < end; ++i) {
                const uint32_t r = bound ? candidates[i] : uint32_t(i);
                const Truth truth = root ? root->eval(file, p, pKind, r) : True;
                if (truth != True && truth != Damaged)
                    continue;
                uint32_t place = 0;
                if (truth == Damaged || !(printed ? file.hitAt(r, place) : file.rankAt(r, place))) {
                    damaged = true;
                    break;
                }
                if (marks)
                    __atomic_fetch_or(&(*marks)[place / 64], uint64_t(1) << (place % 64), __ATOMIC_RELAXED);
                else
                    found[size_t(worker)].emplace_back(file.rowid(r), r);
                ++mine;
            }
            if (progress)
                progress(double(done.fetch_add(1) + 1) / double(takes));
        }
        tWindow = TextWindow();
        total.fetch_add(mine, std::memory_order_relaxed);
    });
    if (damaged)
        return Result::Damaged;
    if (cancelled())
        return Result::Cancelled;
    out.count += total.load();
    if (layer == 1) {
        std::vector<std::pair<int64_t, uint32_t>> rows;
        for (const auto &part : found)
            rows.insert(rows.end(), part.begin(), part.end());
        std::sort(rows.begin(), rows.end());
        for (const auto &hit : rows)
            out.deltaRows.push_back(hit.second);
    }
    return Result::Done;
}

SearchEval::Result SearchEval::select(SearchPool &pool, int workers, SearchHits &out, const std::atomic_bool *cancel,
                                      const std::function<void(double)> &progress, HitUse use) const
{
    out = SearchHits();
    const SearchFileReader &base = *m_layers.base;
    out.baseMarks.assign(base.rows() / 64 + 1, 0);
    const Result result = selectLayer(0, pool, workers, out, cancel, progress, use);
    if (result != Result::Done)
        return result;
    // Base rows the delta replaces or deletes are not hits of the base.
    for (size_t i = 0; i < m_layers.hiddenCount; ++i) {
        uint32_t place = 0;
        const Place found = placeOf(base, m_layers.hidden[i], place);
        if (found == Place::Damaged)
            return Result::Damaged;
        if (found == Place::Absent)
            continue;
        uint64_t &word = out.baseMarks[place / 64];
        const uint64_t bit = uint64_t(1) << (place % 64);
        if (word & bit) {
            word &= ~bit;
            --out.count;
        }
    }
    if (m_layers.delta)
        return selectLayer(1, pool, workers, out, cancel, {}, use);
    return Result::Done;
}

void SearchHits::forEach(const SearchLayers &layers,
                         const std::function<void(const SearchFileReader &, uint32_t)> &use) const
{
    const SearchFileReader &base = *layers.base;
    size_t next = 0; // of deltaRows
    auto deltaBefore = [&](int64_t rowid) {
        while (next < deltaRows.size() && layers.delta->rowid(deltaRows[next]) < rowid)
            use(*layers.delta, deltaRows[next++]);
    };
    for (size_t w = 0; w < baseMarks.size(); ++w) {
        for (uint64_t bits = baseMarks[w]; bits != 0; bits &= bits - 1) {
            const uint32_t row = base.byRank(uint32_t(w * 64 + size_t(__builtin_ctzll(bits))));
            if (layers.delta)
                deltaBefore(base.rowid(row));
            use(base, row);
        }
    }
    if (layers.delta)
        deltaBefore(INT64_MAX);
    while (layers.delta && next < deltaRows.size())
        use(*layers.delta, deltaRows[next++]);
}

std::vector<int64_t> SearchHits::rowids(const SearchLayers &layers) const
{
    std::vector<int64_t> out;
    out.reserve(count);
    forEach(layers, [&](const SearchFileReader &file, uint32_t row) { out.push_back(file.rowid(row)); });
    return out;
}

} // namespace qakb
