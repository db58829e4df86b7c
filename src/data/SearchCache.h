#pragma once
// An in-memory copy of the columns a question search reads: rowid, P, Q and A
// of every row of Main, in rowid order.
//
// Texts are read as the bytes SQLite gives for a TEXT value (UTF-8, NULL kept
// apart from the empty text) and kept in the copy's one-byte code when every
// character of the text has one (see CharCode), else as read. A column
// holding a value of another kind in some row (a number in Q, a text in P) is
// marked as not usable: the copy would compare it differently from SQLite,
// so a filter on it must be run as SQL. The copy is filled in parts, one per
// rowid range, each by its own connection, and the parts are then joined in
// range order.
//
// A copy holds the texts either as they are stored (Exact) or in their
// spelling-insensitive form (Folded, foldUtf8() applied as each text is
// kept), for the Fold(Q) and Fold(A) of a folded search; a filter that reads
// texts is evaluated only over a copy of the spelling it asks for.
#include "search/CharCode.h"
#include "FastLike.h"
#include "core/search/SearchFilter.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace qakb {

struct CachedText
{
    const char *data = nullptr; // null for NULL; an empty text is not null
    quint32 size : 31;          // bytes
    quint32 coded : 1;          // in the copy's code (one byte a character), else UTF-8
    quint32 likeSize : 31;      // bytes before the first NUL (what LIKE looks at)
    quint32 plain : 1;          // LikePattern::isPlain() of those bytes
    CachedText() : size(0), coded(0), likeSize(0), plain(0) {}
    bool isNull() const { return data == nullptr; }
};

class SearchCache
{
public:
    enum Column { P, Q, A, ColumnCount };

    // The rows of one rowid range.
    class Part
    {
    public:
        // Steps `stmt` (SELECT rowid, P, Q, A ... ORDER BY rowid) to its end,
        // keeping every row, its texts in the given spelling. `utf8Database`:
        // text bytes can be read as they are stored. `code`: the code to keep
        // texts in (none: as read). Returns the last sqlite3_step() result.
        int read(sqlite3_stmt *stmt, bool utf8Database, SearchSpelling spelling = SearchSpelling::Exact,
                 const CharCode *code = nullptr);
        // Counts the characters of the texts kept.
        void countChars(CharCode::Counts &counts) const;
        // Puts every text that the code can hold into it; the others are
        // kept as they are. Frees the blocks of the texts as read.
        void recode(const CharCode &code);

    private:
        friend class SearchCache;
        // Where every text read is kept: the one place its bytes are appended,
        // folded when `fold`, coded when `code` holds every character.
        CachedText keepText(int arena, const char *bytes, size_t size, bool fold, const CharCode *code);
        // Each text column packs its texts into blocks of its own, so that a
        // scan of the questions reads them one after the other.
        struct Arena
        {
            size_t left = 0;
            char *next = nullptr;
        };
        char *store(Arena &arena, const void *bytes, size_t size);

        std::vector<qint64> m_rowid;
        std::vector<qint64> m_p;
        std::vector<quint8> m_pNull;
        std::vector<CachedText> m_q;
        std::vector<CachedText> m_a;
        bool m_usable[ColumnCount] = {true, true, true};
        std::vector<std::unique_ptr<char[]>> m_blocks;
        Arena m_arenas[2]; // Q, A
        size_t m_bytes = 0; // text bytes kept
        size_t m_readBytes = 0; // text bytes as read
        size_t m_allocated = 0;
        std::string m_scratch; // a text being coded
        std::string m_folded;  // a text being folded
    };

    // Joins the parts, in order; their rowid ranges must ascend. Every part
    // was read in `spelling`; `code`: the code the parts' texts were put into
    // (none: all kept as read).
    explicit SearchCache(std::vector<Part> parts, SearchSpelling spelling = SearchSpelling::Exact,
                         std::shared_ptr<const CharCode> code = {});

    // Exact: the texts as stored; Folded: their folded form.
    SearchSpelling spelling() const { return m_spelling; }
    // The code coded texts are in; null when every text is kept as read.
    const CharCode *code() const { return m_code.get(); }

    // `text LIKE pattern` for texts of this copy: the connections' like() for
    // texts kept as read, the coded matcher for coded ones.
    class Like
    {
    public:
        Like(const SearchCache &cache, const char *pattern, size_t size);
        bool matches(const CachedText &text) const
        {
            return text.coded ? m_coded.matches(text.data, text.size)
                              : m_utf8.matchesWhole(text.data, text.likeSize, text.plain);
        }

    private:
        LikePattern m_utf8;
        CodedPattern m_coded;
    };

    size_t rows() const { return m_rowid.size(); }
    qint64 rowid(size_t row) const { return m_rowid[row]; }
    bool pIsNull(size_t row) const { return m_pNull[row] != 0; }
    qint64 p(size_t row) const { return m_p[row]; }
    const CachedText &text(Column column, size_t row) const { return column == Q ? m_q[row] : m_a[row]; }
    // The stored bytes of a non-NULL text, decoded into `buffer` when it is coded.
    std::string_view bytes(const CachedText &text, std::string &buffer) const
    {
        if (!text.coded)
            return std::string_view(text.data, text.size);
        buffer.clear();
        m_code->decode(text.data, text.size, buffer);
        return buffer;
    }
    // Every value of the column is NULL or of the column's kind (INTEGER for
    // P, TEXT for Q and A).
    bool usable(Column column) const { return m_usable[column]; }

    // How the table declares a text column: with TEXT affinity (a number
    // compared with it is compared as text) and the BINARY collation (texts
    // compare byte by byte). Both false until set.
    void setDeclared(Column column, bool textAffinity, bool binaryCollation)
    {
        m_textAffinity[column] = textAffinity;
        m_binary[column] = binaryCollation;
    }
    bool textAffinity(Column column) const { return m_textAffinity[column]; }
    bool binaryCollation(Column column) const { return m_binary[column]; }

    // Text bytes of rows [0, row): a measure of the work of a scan, to cut a
    // scan into parts of about equal cost.
    quint64 workBefore(size_t row) const { return row < m_work.size() ? m_work[row] : m_work.back(); }
    // The first row before which at least `work` lies (rows() when none).
    size_t rowAtWork(quint64 work) const;
    // Bytes held: texts and row arrays.
    size_t memoryBytes() const { return m_memory; }
    // Bytes of the texts as SQLite gave them.
    size_t textBytes() const { return m_textBytes; }
    // Texts kept in the code, and all non-empty texts.
    size_t codedTexts() const { return m_codedTexts; }
    size_t texts() const { return m_texts; }
    const std::vector<qint64> &rowids() const { return m_rowid; }
    // Appends the rows whose P equals `value`, ascending (nothing when P is
    // not usable).
    void rowsWithP(qint64 value, std::vector<quint32> &out) const;

private:
    SearchSpelling m_spelling = SearchSpelling::Exact;
    std::vector<qint64> m_rowid;
    std::vector<qint64> m_p;
    std::vector<quint8> m_pNull;
    std::vector<CachedText> m_q;
    std::vector<CachedText> m_a;
    std::vector<quint64> m_work; // rows() + 1 entries
    bool m_usable[ColumnCount] = {true, true, true};
    bool m_textAffinity[ColumnCount] = {false, false, false};
    bool m_binary[ColumnCount] = {false, false, false};
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::shared_ptr<const CharCode> m_code;
    size_t m_memory = 0;
    size_t m_textBytes = 0;
    size_t m_codedTexts = 0;
    size_t m_texts = 0;
    // Rows by P: the distinct values ascending, and for value i the rows
    // m_pRows[m_pStarts[i] .. m_pStarts[i + 1]).
    std::vector<qint64> m_pValues;
    std::vector<quint32> m_pStarts;
    std::vector<quint32> m_pRows;
};

} // namespace qakb
