#pragma once
// FilterEval: the search file's writer still evaluates over an in-memory
// copy of Main to learn which columns hold values of one kind only.
//
// Evaluates a filter tree over the in-memory copy of Main with SQLite's own
// rules: three-valued logic (a comparison with NULL is NULL; And, Or and Not
// pass NULL on as SQL does; a row is selected only when the condition is
// true), LIKE through the same matcher as the connections' like(), IN lists
// and comparisons with the column's affinity applied to the literal.
//
// compile() accepts a tree only when every leaf is one it evaluates exactly:
// columns P, Q and A; P against integer literals; Q and A against text or
// integer literals (compared as text, byte by byte). Anything else (other
// columns, real-number literals, a text literal against P, a column holding
// values of another kind) gives null, and the caller runs the filter as SQL.
//
// Fold(Q) Like and Fold(A) Like read the texts of a folded copy, every other
// leaf on Q or A those of an exact copy (textsRead()); a tree evaluated over
// a copy of the other spelling gives null too.
#include "FilterParser.h"
#include "SearchCache.h"
#include "match/SearchEval.h"

#include <memory>
#include <optional>
#include <vector>

namespace qakb {

// The parsed filter as the search core's condition (SearchEval.h), leaf by
// leaf: columns P, Q and A, Fold(Q) and Fold(A) in a Like, literals as the
// database receives them (Statement::bind: a null QString is NULL, integers
// as integers, texts as texts, anything else as a value the core does not
// handle). Nothing when the tree holds what the core never answers (another
// column, KafYeh()): the filter then runs as SQL. What the file at hand can
// answer SearchEval::compile() decides.
std::optional<SearchCond> toSearchCond(const FilterNode &tree);

class FilterEval
{
public:
    enum Truth : quint8 { False = 0, True = 1, Null = 2 };

    // True when the tree only uses what compile() may accept, whatever the
    // data: a cheap look before the copy is made.
    static bool supports(const FilterNode &tree, int likePatternLimit);

    // Which texts of Q and A the tree compares: none (it reads only P and
    // whether a text is NULL, which either copy answers), the texts as stored,
    // their folded form, or both (no single copy serves it).
    enum class TextsRead { None, Exact, Folded, Both };
    static TextsRead textsRead(const FilterNode &tree);
    // Null when the tree cannot be evaluated exactly over this copy.
    static std::unique_ptr<FilterEval> compile(const FilterNode &tree, const SearchCache &cache, int likePatternLimit);

    ~FilterEval();

    Truth eval(size_t row) const;
    // Appends the rowids of the rows in [begin, end) for which the condition is true.
    void select(size_t begin, size_t end, std::vector<qint64> &out) const;
    // The same for the rows rows[0 .. n).
    void selectRows(const quint32 *rows, size_t n, std::vector<qint64> &out) const;

    // When the condition can only hold where P has one of a few values
    // ("... And P In (5, 7)", "P = 3"): those rows, ascending, from the
    // copy's index on P. False when the condition sets no such bound.
    bool candidateRows(std::vector<quint32> &rows) const;

    struct Node;

private:
    FilterEval(const SearchCache &cache, std::unique_ptr<Node> root);

    const SearchCache &m_cache;
    std::unique_ptr<Node> m_root;
    bool m_reads[SearchCache::ColumnCount] = {false, false, false}; // text columns the condition reads
};

} // namespace qakb
