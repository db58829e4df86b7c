#pragma once
// A one-byte code for the texts of the in-memory copy, and LIKE over it.
//
// Persian text in UTF-8 takes two bytes a letter. The copy keeps a text whose
// characters all have a code as one byte a character: ASCII (but NUL) as
// itself, and the at most 128 other characters that occur most often in the
// copy as 0x80 + their place in the table. The table is in code point order,
// so coded texts compare byte by byte as their UTF-8 does. Every other text
// (a character outside the table or beyond U+FFFF, a NUL, any spelling of a
// character but the one well-formed UTF-8 has) stays in UTF-8.
//
// In a coded text every character is one byte, so LIKE becomes a byte
// matcher where '_' is any one byte: CodedPattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qakb {

class CharCode
{
public:
    static constexpr int kCodes = 128;

    // How often each character of U+0001 .. U+FFFF occurs in a set of texts.
    class Counts
    {
    public:
        Counts() : m_counts(0x10000, 0) {}
        // Counts the characters of a text; those not spelled as well-formed
        // UTF-8 spells them are left out.
        void add(const char *text, size_t size);
        void merge(const Counts &other);
        // How often a character was counted; set() puts another number in
        // its place (a table made from the counts then holds it, or not).
        uint64_t count(uint32_t point) const { return point < m_counts.size() ? m_counts[point] : 0; }
        void set(uint32_t point, uint64_t count)
        {
            if (point < m_counts.size())
                m_counts[point] = count;
        }

    private:
        friend class CharCode;
        std::vector<uint64_t> m_counts;
    };

    // A table with no characters but ASCII: only ASCII texts are coded.
    CharCode();
    // The most frequent characters above ASCII get codes.
    explicit CharCode(const Counts &counts);
    // A table kept elsewhere: `size` code points above ASCII, ascending (the
    // codes 0x80 + i), and the frequency of each of the 256 codes. False, with
    // *this unchanged, when the points are not such a table. Such a table
    // looks each code up (fine for patterns, slower for whole texts).
    bool assign(const uint32_t *points, int size, const uint64_t *frequency);

    // The code of the text into out (room for `size` bytes: a code is never
    // longer than the UTF-8 it stands for). False, with out undefined, when
    // some character of the text has no code or is not spelled as
    // well-formed UTF-8 spells it, or the text holds a NUL.
    bool encode(const char *text, size_t size, char *out, size_t &outSize) const;
    // Appends the UTF-8 of a coded text.
    void decode(const char *coded, size_t size, std::string &out) const;

    // The byte that stands for a code point, 0 when it has none.
    uint8_t codeOf(uint32_t codePoint) const
    {
        if (codePoint == 0 || codePoint >= 0x10000)
            return 0;
        if (codePoint < 0x80)
            return uint8_t(codePoint);
        return m_code.empty() ? searchCode(codePoint) : m_code[codePoint];
    }
    // The fold (FoldUtf8) of each of the 256 codes as a code: 0 where the
    // character is deleted (no coded text holds a NUL), the byte itself for
    // a code the table does not use. False when the fold of some coded
    // character has no code: coded texts cannot be folded byte by byte.
    bool foldTable(uint8_t out[256]) const;
    // The fold of a coded text through a foldTable() into `out` (room for
    // `size` bytes: a fold is never longer); its size.
    static size_t foldCoded(const uint8_t table[256], const char *coded, size_t size, char *out)
    {
        const auto *in = reinterpret_cast<const unsigned char *>(coded);
        size_t o = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t to = table[in[i]];
            out[o] = char(to);
            o += to != 0;
        }
        return o;
    }
    // True when folding leaves the coded text as it is.
    static bool foldKeeps(const uint8_t table[256], const char *coded, size_t size)
    {
        const auto *in = reinterpret_cast<const unsigned char *>(coded);
        unsigned changed = 0;
        for (size_t i = 0; i < size; ++i)
            changed |= unsigned(table[in[i]] ^ in[i]);
        return changed == 0;
    }
    // How often the character behind a code occurred when the table was
    // made: rare ones are looked for first.
    uint64_t frequency(uint8_t code) const { return m_frequency[code]; }
    int size() const { return m_size; }
    // The code point behind code 0x80 + i, i < size().
    uint32_t point(int i) const { return m_point[i]; }

private:
    uint8_t searchCode(uint32_t codePoint) const;

    // Code point -> code, 0 for none (0x10000 entries); empty for a table
    // made with assign() or with no characters above ASCII, which looks codes
    // up in m_point: a program that codes one pattern does not pay for the
    // whole table.
    std::vector<uint8_t> m_code;
    uint32_t m_point[kCodes] = {}; // code - 0x80 -> code point
    uint64_t m_frequency[256] = {};
    int m_size = 0;
};

// `value LIKE pattern`, as the connections' like() answers it, for a coded
// value (see CharCode). Compiled once; may then match from several threads.
class CodedPattern
{
public:
    // The pattern's bytes as LIKE takes them (see LikePattern).
    CodedPattern(const char *pattern, size_t size, const CharCode &code);

    bool matches(const char *coded, size_t size) const;
    // The rarest literal byte some match must hold (the code's frequencies),
    // -1 when the pattern holds none or matches nothing coded.
    int rarestLiteral() const { return m_never ? -1 : m_rarest; }
    // A literal character of the pattern has no code: no coded text, nor
    // the fold of one (the code holds the folds of its characters), matches.
    bool never() const { return m_never; }

    struct Segment
    {
        std::string bytes;  // one byte a character, 0 for '_'
        bool wild = false;  // holds a '_'
        int first = -1;     // the literal bytes looked for first (-1: none)
        int second = -1;    // and with it, or -1
        bool anchorsOnly = false; // no literal byte but those two: where both sit, the segment does
    };

private:
    bool m_never = false;   // a literal character has no code: no coded text matches
    bool m_all = false;     // nothing but '%'
    bool m_hasPercent = false;
    int m_rarest = -1;
    std::vector<Segment> m_segments; // cut at every '%'
};

} // namespace qakb
