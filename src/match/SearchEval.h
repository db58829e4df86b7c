#pragma once
// A search condition and its evaluation over the search file (SearchLayers),
// with SQLite's own rules: three-valued logic (a comparison with NULL is
// NULL; And, Or and Not pass NULL on as SQL does; a row is selected only when
// the condition is true), LIKE through the same matchers as the database's
// like() (coded texts through CodedPattern), IN lists and comparisons with
// the column's affinity applied to the literal.
//
// SearchEval::compile() accepts a condition only when the file answers every
// leaf of it exactly: columns P, Q and A (Fold(Q), Fold(A) for a Like, the
// texts folded as they are read, where the file's code holds the fold of
// every character it holds), P against integers, Q and A against texts
// or integers (compared as text, byte by byte, where the table declares the
// column so), every column read holding only values of its kind, every LIKE
// pattern within the database's limit. Anything else gives null: the caller
// asks the database.
//
// No Qt, no SQLite: the command line's quick search and the program's engine
// share it.
#include "match/SearchLayers.h"
#include "match/SearchPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qakb {

// The condition as a tree; it means what the same condition means in SQL.
struct SearchCond
{
    enum Kind { And, Or, Not, Like, In, Compare, IsNull };
    enum Column { P, Q, A };
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };

    struct Value
    {
        enum Type { Null, Integer, Text, Other };
        Type type = Null;
        int64_t number = 0;
        std::string text; // UTF-8
        static Value null() { return {}; }
        static Value integer(int64_t v) { return {Integer, v, {}}; }
        static Value string(std::string v) { return {Text, 0, std::move(v)}; }
        static Value other() { return {Other, 0, {}}; }
    };

    Kind kind = And;
    bool negate = false; // Not Like, Not In, Is Not Null
    Column column = P;   // leaves
    bool fold = false;   // Like: matched against the column's folded text
    Op op = Eq;          // Compare: column op values[0]
    std::vector<Value> values; // Like: the pattern; Compare: the value; In: the list
    std::vector<SearchCond> children; // And, Or: one or more; Not: one

    static SearchCond like(Column column, std::string pattern, bool negate = false, bool fold = false);
    static SearchCond group(Kind kind, std::vector<SearchCond> children);
};

// How the table declares its text columns: with TEXT affinity (a number
// compared with the column is compared as its decimal text) and the BINARY
// collation (texts compare byte by byte). A comparison or IN list on Q or A
// is answered from the file only where both hold.
struct SearchDeclared
{
    bool textAffinity[3] = {false, false, false};
    bool binaryCollation[3] = {false, false, false};
};

// The subjects of a branch as the file's subject table has them (the delta's
// when there is one): the subject and every subject below it, in pre-order.
enum class SearchBranch { Found, NoSuchSubject, Damaged };
SearchBranch searchBranchIds(const SearchLayers &layers, int64_t subject, std::vector<int64_t> &ids);

// The hits of a search, in rowid order: the base's rows by their place in
// rowid order (a bit each), the delta's rows sorted by rowid.
struct SearchHits
{
    size_t count = 0;
    std::vector<uint64_t> baseMarks;
    std::vector<uint32_t> deltaRows;

    // Calls use(file, row) for every hit in rowid order. Every hit's place
    // and rowid have been checked sound (SearchFileReader::rankAt), and what
    // it prints too when the search was asked for printed hits.
    void forEach(const SearchLayers &layers, const std::function<void(const SearchFileReader &, uint32_t)> &use) const;
    std::vector<int64_t> rowids(const SearchLayers &layers) const;
    // The hits' rowids in rowid order into out[0, count): the base's hits
    // on up to `workers` of the pool's workers when there is no delta.
    template <typename Int>
    void copyRowids(const SearchLayers &layers, SearchPool &pool, int workers, Int *out) const;
};

class SearchEval
{
public:
    enum class Result { Done, Damaged, Cancelled };

    // Null when the file cannot answer the condition exactly (see above).
    // A null `cond` selects every row. `likePatternLimit`: the longest
    // pattern the database takes, in bytes (the file's own limit applies too).
    static std::unique_ptr<SearchEval> compile(const SearchCond *cond, const SearchLayers &layers,
                                               const SearchDeclared &declared, int likePatternLimit);
    ~SearchEval();

    // The rows for which the condition is true, on up to `workers` of the
    // pool's workers (as many as the work repays). Damaged: a block the
    // search read is damaged (the file must not be used again). Cancelled:
    // *cancel became true. `progress` (0..1) may be called from the workers.
    // What the caller does with the hits: prints them (what each prints is
    // checked too) or takes their rowids only.
    enum class HitUse { Printed, Rowids };
    Result select(SearchPool &pool, int workers, SearchHits &out, const std::atomic_bool *cancel = nullptr,
                  const std::function<void(double)> &progress = {}, HitUse use = HitUse::Printed) const;

    struct Node;

private:
    SearchEval(const SearchLayers &layers);
    Result selectLayer(int layer, SearchPool &pool, int workers, SearchHits &out, const std::atomic_bool *cancel,
                       const std::function<void(double)> &progress, HitUse use) const;

    const SearchLayers &m_layers;
    std::unique_ptr<Node> m_roots[2]; // base, delta; null root: every row
};

template <typename Int>
void SearchHits::copyRowids(const SearchLayers &layers, SearchPool &pool, int workers, Int *out) const
{
    static_assert(sizeof(Int) == sizeof(int64_t), "rowids are 64-bit");
    // Below this many hits another worker does not pay for itself.
    constexpr size_t kHitsPerPart = size_t(1) << 12;
    const size_t words = baseMarks.size();
    const int parts = int(std::min<size_t>(size_t(std::max(1, workers)), count / kHitsPerPart));
    if (layers.delta || parts <= 1) {
        size_t at = 0;
        forEach(layers, [&](const SearchFileReader &file, uint32_t row) { out[at++] = Int(file.rowid(row)); });
        return;
    }
    // Each part a run of the marks, written from its first hit's index on.
    std::vector<size_t> first(size_t(parts) + 1, 0);
    for (int w = 0; w < parts; ++w) {
        size_t n = 0;
        for (size_t i = words * size_t(w) / size_t(parts); i < words * size_t(w + 1) / size_t(parts); ++i)
            n += size_t(__builtin_popcountll(baseMarks[i]));
        first[size_t(w) + 1] = first[size_t(w)] + n;
    }
    const SearchFileReader &base = *layers.base;
    pool.run(parts, [&](int w) {
        Int *to = out + first[size_t(w)];
        for (size_t i = words * size_t(w) / size_t(parts); i < words * size_t(w + 1) / size_t(parts); ++i) {
            for (uint64_t bits = baseMarks[i]; bits != 0; bits &= bits - 1)
                *to++ = Int(base.rowid(base.byRank(uint32_t(i * 64 + size_t(__builtin_ctzll(bits))))));
        }
    });
}

} // namespace qakb
