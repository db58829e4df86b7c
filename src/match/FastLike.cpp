#include "match/FastLike.h"

#include "match/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qakb {
namespace {

using utf8::Byte;
using utf8::isContinuation;
using utf8::nextSqliteChar;
using utf8::previousSqliteChar;
using utf8::readSqliteChar;

inline bool hasOneSpellingPerChar(const Byte *text, size_t n)
{
    return utf8::hasOneSpellingPerChar(reinterpret_cast<const char *>(text), n);
}

// ---- The compiled pattern ---------------------------------------------------
//
// The pattern is cut at every '%' into segments. The first segment must match
// at the start of the value, the last one at its end, and every segment in
// between anywhere after the previous one. A segment always matches a fixed
// number of characters ('_' one, a literal character one), so placing each
// middle segment at its earliest match leaves the most room for the rest:
// if that greedy placement fails, no placement succeeds.

struct Piece
{
    int anyCount = 0; // > 0: that many '_'
    std::string literal;
    bool endsMultiByte = false; // the literal's last character is not ASCII
};

struct Segment
{
    std::vector<Piece> pieces;
    int chars = 0;         // characters the segment matches
    int firstLiteral = -1; // index of the first literal piece, -1 when none
};

constexpr int64_t kAnyChar = -1;
// The longest run of '_' between two literals that findGapped() looks across.
constexpr int kMaxFilteredGap = 2;

} // namespace

struct LikeProgram
{
    bool hasPercent = false;
    // One spelling per character and nothing read as U+FFFD (which
    // malformed text reads everywhere): the byte matcher may be used.
    bool clean = true;
    // Every literal byte is ASCII: the byte matcher's answer is final.
    bool asciiLiterals = true;
    // Nothing but '%': every text matches, its length does not matter.
    bool matchesAll = false;
    std::vector<Segment> segments;
    std::vector<std::vector<int64_t>> codeSegments; // same cut, code points
};

namespace {

using Compiled = LikeProgram;

std::unique_ptr<Compiled> compile(const Byte *pattern, size_t size)
{
    auto c = std::make_unique<Compiled>();
    c->clean = hasOneSpellingPerChar(pattern, size);
    c->segments.emplace_back();
    c->codeSegments.emplace_back();
    const Byte *p = pattern;
    const Byte *end = pattern + size;
    while (p < end) {
        const Byte *start = p;
        const uint32_t ch = readSqliteChar(p, end);
        if (ch == '%') {
            c->hasPercent = true;
            c->segments.emplace_back();
            c->codeSegments.emplace_back();
            continue;
        }
        Segment &seg = c->segments.back();
        ++seg.chars;
        if (ch == '_') {
            c->codeSegments.back().push_back(kAnyChar);
            if (seg.pieces.empty() || seg.pieces.back().anyCount == 0)
                seg.pieces.emplace_back();
            ++seg.pieces.back().anyCount;
            continue;
        }
        c->codeSegments.back().push_back(ch);
        if (ch == 0xFFFD)
            c->clean = false;
        if (*start >= 0x80)
            c->asciiLiterals = false;
        if (seg.pieces.empty() || seg.pieces.back().anyCount > 0) {
            seg.pieces.emplace_back();
            if (seg.firstLiteral < 0)
                seg.firstLiteral = int(seg.pieces.size()) - 1;
        }
        seg.pieces.back().literal.append(reinterpret_cast<const char *>(start), size_t(p - start));
        seg.pieces.back().endsMultiByte = *start >= 0x80;
    }
    c->matchesAll = c->hasPercent;
    for (const Segment &seg : c->segments)
        c->matchesAll = c->matchesAll && seg.chars == 0;
    return c;
}

// ---- Matching on bytes --------------------------------------------------------

const Byte *skipChars(const Byte *p, const Byte *end, int count)
{
    for (; count > 0; --count) {
        if (p >= end)
            return nullptr;
        p = nextSqliteChar(p, end);
    }
    return p;
}

// Matches the pieces of `seg` from piece `first` on at `p`; returns the end of
// the match or null.
const Byte *matchPieces(const Segment &seg, size_t first, const Byte *p, const Byte *end)
{
    for (size_t i = first; i < seg.pieces.size(); ++i) {
        const Piece &piece = seg.pieces[i];
        if (piece.anyCount > 0) {
            p = skipChars(p, end, piece.anyCount);
            if (!p)
                return nullptr;
        } else {
            const size_t n = piece.literal.size();
            if (size_t(end - p) < n || std::memcmp(p, piece.literal.data(), n) != 0)
                return nullptr;
            p += n;
            // In malformed text a lead byte takes every continuation byte that
            // follows, which would make the value's last character longer.
            if (piece.endsMultiByte && p < end && isContinuation(*p))
                return nullptr;
        }
    }
    return p;
}

// The first place in [p, end) where `literal` starts; null when none. Two
// bytes of the literal are looked for sixteen places at a time and only
// where both sit does the whole literal get compared. For a literal that
// starts with a lead byte of a multi-byte character, its second byte is
// taken instead of the first: lead bytes of one script are all alike.
const Byte *findLiteral(const Byte *p, const Byte *end, const std::string &literal)
{
    const size_t k = literal.size();
    const size_t n = size_t(end - p);
    const Byte *lit = reinterpret_cast<const Byte *>(literal.data());
    if (k > n)
        return nullptr;
    if (k == 1)
        return static_cast<const Byte *>(std::memchr(p, lit[0], n));
    const size_t a = k > 2 && lit[0] >= 0xC0 ? 1 : 0;
    const size_t b = k - 1;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(char(lit[a]));
    const __m128i last = _mm_set1_epi8(char(lit[b]));
    for (; i + b + 16 <= n; i += 16) {
        const __m128i hitA = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + a)), first);
        const __m128i hitB = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + b)), last);
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hitA, hitB))); mask; mask &= mask - 1) {
            const Byte *at = p + i + unsigned(__builtin_ctz(mask));
            if (k == 2 || std::memcmp(at, lit, k) == 0) // two bytes: both already compared
                return at;
        }
    }
#endif
    for (; i + k <= n; ++i) {
        if (p[i + a] == lit[a] && p[i + b] == lit[b] && std::memcmp(p + i, lit, k) == 0)
            return p + i;
    }
    return nullptr;
}

// Like findLiteral() for the first literal of a segment that goes on with
// `gap` '_' and a second literal, in text known to be well formed (every
// character one to four bytes): a place counts only where, besides two bytes
// of the first literal, the last byte of the second literal lies where some
// run of `gap` characters would put it. Only a filter: every place it skips
// cannot start a match; at a place it returns the first literal stands
// whole, and the caller checks the rest.
const Byte *findGapped(const Byte *p, const Byte *end, const std::string &literal, int gap,
                       const std::string &second)
{
#if defined(__SSE2__)
    const size_t k = literal.size();
    const size_t n = size_t(end - p);
    const Byte *lit = reinterpret_cast<const Byte *>(literal.data());
    const size_t a = k > 2 && lit[0] >= 0xC0 ? 1 : 0;
    const size_t b = k - 1;
    const size_t c = second.size() - 1;
    const size_t nearest = k + size_t(gap) + c;
    const size_t farthest = k + 4 * size_t(gap) + c;
    const __m128i first = _mm_set1_epi8(char(lit[a]));
    const __m128i last = _mm_set1_epi8(char(lit[b]));
    const __m128i next = _mm_set1_epi8(second[c]);
    size_t i = 0;
    for (; i + farthest + 16 <= n; i += 16) {
        const __m128i hitA = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + a)), first);
        const __m128i hitB = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + b)), last);
        // No early exit on the first literal alone: in Persian text its
        // letters are common enough that the branch would be a coin toss.
        const __m128i hitAB = _mm_and_si128(hitA, hitB);
        __m128i hitC = _mm_setzero_si128();
        for (size_t d = nearest; d <= farthest; ++d)
            hitC = _mm_or_si128(hitC, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + d)), next));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hitAB, hitC))); mask; mask &= mask - 1) {
            const Byte *at = p + i + unsigned(__builtin_ctz(mask));
            if (std::memcmp(at, lit, k) == 0) // the whole first literal, as findLiteral() gives it
                return at;
        }
    }
    // The rest, too short for sixteen places at a time.
    return findLiteral(p + i, end, literal);
#else
    (void)gap;
    (void)second;
    return findLiteral(p, end, literal);
#endif
}

// The end of the earliest match of `seg` that starts at or after `p`.
const Byte *findSegment(const Segment &seg, const Byte *p, const Byte *end, bool wellFormed)
{
    if (seg.firstLiteral < 0)
        return skipChars(p, end, seg.chars);
    const Byte *from = p;
    if (seg.firstLiteral > 0) {
        from = skipChars(p, end, seg.pieces.front().anyCount);
        if (!from)
            return nullptr;
    }
    // A literal begins with an ASCII or a lead byte, so every place the byte
    // search finds is the start of a character.
    const Piece &first = seg.pieces[size_t(seg.firstLiteral)];
    const size_t fl = size_t(seg.firstLiteral);
    const bool gapped = wellFormed && fl + 2 < seg.pieces.size() && seg.pieces[fl + 1].anyCount > 0
        && seg.pieces[fl + 1].anyCount <= kMaxFilteredGap && !seg.pieces[fl + 2].literal.empty();
    for (;;) {
        const Byte *at = gapped
            ? findGapped(from, end, first.literal, seg.pieces[fl + 1].anyCount, seg.pieces[fl + 2].literal)
            : findLiteral(from, end, first.literal);
        if (!at)
            return nullptr;
        // The literal itself is in place; the rest of the segment after it.
        const Byte *after = at + first.literal.size();
        if (!(first.endsMultiByte && after < end && isContinuation(*after))) {
            if (const Byte *matchEnd = matchPieces(seg, size_t(seg.firstLiteral) + 1, after, end))
                return matchEnd;
        }
        from = at + 1;
    }
}

// `wellFormed`: the text is known to pass hasOneSpellingPerChar(), so that
// every character in it takes one to four bytes.
bool matchBytes(const Compiled &c, const Byte *begin, const Byte *end, bool wellFormed = false)
{
    const std::vector<Segment> &segs = c.segments;
    if (!c.hasPercent)
        return matchPieces(segs.front(), 0, begin, end) == end;
    const Byte *p = matchPieces(segs.front(), 0, begin, end);
    if (!p)
        return false;
    for (size_t i = 1; i + 1 < segs.size(); ++i) {
        if (segs[i].chars == 0)
            continue;
        p = findSegment(segs[i], p, end, wellFormed);
        if (!p)
            return false;
    }
    const Segment &tail = segs.back();
    const Byte *start = end;
    for (int k = 0; k < tail.chars; ++k) {
        if (start == p)
            return false;
        start = previousSqliteChar(begin, start);
    }
    return matchPieces(tail, 0, start, end) == end;
}

// ---- Matching on code points (malformed text) ---------------------------------

bool segmentAt(const std::vector<int64_t> &seg, const std::vector<uint32_t> &value, size_t at)
{
    for (size_t i = 0; i < seg.size(); ++i) {
        if (seg[i] != kAnyChar && uint32_t(seg[i]) != value[at + i])
            return false;
    }
    return true;
}

bool matchCodes(const Compiled &c, const Byte *text, const Byte *end)
{
    thread_local std::vector<uint32_t> value;
    value.clear();
    while (text < end)
        value.push_back(readSqliteChar(text, end));

    const auto &segs = c.codeSegments;
    const std::vector<int64_t> &head = segs.front();
    if (!c.hasPercent)
        return head.size() == value.size() && segmentAt(head, value, 0);
    if (head.size() > value.size() || !segmentAt(head, value, 0))
        return false;
    size_t p = head.size();
    for (size_t i = 1; i + 1 < segs.size(); ++i) {
        const std::vector<int64_t> &seg = segs[i];
        size_t at = p;
        while (at + seg.size() <= value.size() && !segmentAt(seg, value, at))
            ++at;
        if (at + seg.size() > value.size())
            return false;
        p = at + seg.size();
    }
    const std::vector<int64_t> &tail = segs.back();
    return value.size() - p >= tail.size() && segmentAt(tail, value, value.size() - tail.size());
}

// A byte match of a clean pattern is always a real match: every literal lies
// on whole characters spelled exactly as in the pattern. Only a failed byte
// match needs the value checked, because malformed text can spell a pattern
// character in other bytes (an overlong form, say). ASCII literals have no
// other spelling, so their byte result is final either way.
// `valuePlain`: the value is known to pass hasOneSpellingPerChar().
bool matches(const Compiled &c, const Byte *value, size_t size, bool valuePlain = false)
{
    if (c.matchesAll)
        return true;
    if (!c.clean)
        return matchCodes(c, value, value + size);
    if (matchBytes(c, value, value + size, valuePlain))
        return true;
    if (c.asciiLiterals || valuePlain || hasOneSpellingPerChar(value, size))
        return false;
    return matchCodes(c, value, value + size);
}

// The length of a text as SQLite's LIKE sees it: up to its first NUL.
inline size_t likeLength(const void *bytes, size_t size)
{
    const void *nul = std::memchr(bytes, 0, size);
    return nul ? size_t(static_cast<const Byte *>(nul) - static_cast<const Byte *>(bytes)) : size;
}

} // namespace

LikePattern::LikePattern(const char *pattern, size_t size)
    : m_program(compile(reinterpret_cast<const Byte *>(pattern), likeLength(pattern, size)))
{
}

LikePattern::~LikePattern() = default;
LikePattern::LikePattern(LikePattern &&) noexcept = default;
LikePattern &LikePattern::operator=(LikePattern &&) noexcept = default;

bool LikePattern::matches(const char *value, size_t size) const
{
    return matchesWhole(value, likeLength(value, size));
}

bool LikePattern::matchesWhole(const char *value, size_t size, bool plain) const
{
    return qakb::matches(*m_program, reinterpret_cast<const Byte *>(value), size, plain);
}

bool LikePattern::isPlain(const char *value, size_t size)
{
    return utf8::hasOneSpellingPerChar(value, size);
}

size_t LikePattern::textLength(const char *value, size_t size)
{
    return likeLength(value, size);
}

} // namespace qakb
