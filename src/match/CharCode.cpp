#include "match/CharCode.h"

#include "match/FoldUtf8.h"

#include "match/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <iterator>
#include <cstring>
#include <numeric>

namespace qakb {

namespace {

using utf8::Byte;

// The character at p if it is one of U+0001 .. U+FFFD spelled as
// well-formed UTF-8 spells it (U+FFFE and U+FFFF, which SQLite reads as
// U+FFFD, are left out): its code point, with p moved past it. 0 otherwise
// (p then undefined).
inline uint32_t wellFormedChar(const Byte *&p, const Byte *end)
{
    uint32_t c = 0;
    const int n = utf8::decode(p, end, c);
    p += n;
    return n != 0 && c < 0xFFFE ? c : 0;
}

void appendUtf8(uint32_t c, std::string &out)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// ---- The table ------------------------------------------------------------

void CharCode::Counts::add(const char *text, size_t size)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *end = p + size;
    while (p < end) {
        // ASCII runs are the common case between letters.
        if (*p < 0x80) {
            ++m_counts[*p++];
            continue;
        }
        const Byte *start = p;
        const uint32_t c = wellFormedChar(p, end);
        if (c != 0)
            ++m_counts[c];
        else
            p = start + 1;
    }
}

void CharCode::Counts::merge(const Counts &other)
{
    for (size_t i = 0; i < m_counts.size(); ++i)
        m_counts[i] += other.m_counts[i];
}

CharCode::CharCode() = default;

CharCode::CharCode(const Counts &counts) : m_code(0x10000, 0)
{
    for (uint32_t c = 1; c < 0x80; ++c)
        m_frequency[c] = counts.m_counts[c];
    std::vector<uint32_t> points;
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
        if (counts.m_counts[c] > 0)
            points.push_back(c);
    }
    if (points.size() > size_t(kCodes)) {
        std::nth_element(points.begin(), points.begin() + kCodes, points.end(), [&](uint32_t a, uint32_t b) {
            return counts.m_counts[a] != counts.m_counts[b] ? counts.m_counts[a] > counts.m_counts[b] : a < b;
        });
        points.resize(size_t(kCodes));
    }
    std::sort(points.begin(), points.end());
    m_size = int(points.size());
    for (int i = 0; i < m_size; ++i) {
        m_point[i] = points[size_t(i)];
        m_code[points[size_t(i)]] = uint8_t(0x80 + i);
        m_frequency[0x80 + i] = counts.m_counts[points[size_t(i)]];
    }
}

uint8_t CharCode::searchCode(uint32_t codePoint) const
{
    const uint32_t *end = m_point + m_size;
    const uint32_t *at = std::lower_bound(m_point, end, codePoint);
    return at != end && *at == codePoint ? uint8_t(0x80 + (at - m_point)) : 0;
}

bool CharCode::assign(const uint32_t *points, int size, const uint64_t *frequency)
{
    if (size < 0 || size > kCodes)
        return false;
    for (int i = 0; i < size; ++i) {
        if (points[i] < 0x80 || points[i] >= 0xFFFE || (points[i] >= 0xD800 && points[i] < 0xE000)
            || (i > 0 && points[i] <= points[i - 1]))
            return false;
    }
    // No table by code point: a reader looks codes up in m_point (see codeOf()).
    m_code.clear();
    std::fill(std::begin(m_point), std::end(m_point), 0u);
    m_size = size;
    for (int i = 0; i < size; ++i)
        m_point[i] = points[i];
    std::copy(frequency, frequency + 256, m_frequency);
    return true;
}

bool CharCode::encode(const char *text, size_t size, char *out, size_t &outSize) const
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *end = p + size;
    Byte *o = reinterpret_cast<Byte *>(out);
    while (p < end) {
        const Byte b = *p;
        if (b < 0x80 && b != 0) {
            *o++ = b;
            ++p;
            continue;
        }
        const uint32_t c = wellFormedChar(p, end);
        const uint8_t code = c >= 0x80 ? codeOf(c) : 0;
        if (code == 0)
            return false;
        *o++ = code;
    }
    outSize = size_t(o - reinterpret_cast<Byte *>(out));
    return true;
}

bool CharCode::foldTable(uint8_t out[256]) const
{
    for (int b = 0; b < 256; ++b) {
        const bool used = b < 0x80 || b - 0x80 < m_size;
        const uint32_t point = b < 0x80 ? uint32_t(b) : used ? m_point[b - 0x80] : 0;
        if (b == 0 || !used) {
            out[b] = uint8_t(b);
            continue;
        }
        const char32_t to = foldCharacter(char32_t(point));
        if (to == kFoldDeleted) {
            out[b] = 0;
            continue;
        }
        const uint8_t code = codeOf(uint32_t(to));
        if (code == 0)
            return false;
        out[b] = code;
    }
    return true;
}

void CharCode::decode(const char *coded, size_t size, std::string &out) const
{
    for (size_t i = 0; i < size; ++i) {
        const Byte b = Byte(coded[i]);
        appendUtf8(b < 0x80 ? b : m_point[b - 0x80], out);
    }
}

// ---- LIKE over coded texts -----------------------------------------------------
//
// As in the UTF-8 matcher: the first segment must match at the start, the
// last at the end, and each one between at its earliest place after the one
// before, which leaves the most room for the rest.

namespace {

using Segment = CodedPattern::Segment;

inline bool segmentAt(const Segment &s, const Byte *at)
{
    const size_t n = s.bytes.size();
    const Byte *want = reinterpret_cast<const Byte *>(s.bytes.data());
    // Search terms are short: a loop beats a call to memcmp.
    if (!s.wild && n > 16)
        return std::memcmp(at, want, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (want[i] != at[i] && want[i] != 0)
            return false;
    }
    return true;
}

// The earliest place in [p, end) where the whole segment lies; null when none.
const Byte *findSegment(const Segment &s, const Byte *p, const Byte *end)
{
    const size_t n = s.bytes.size();
    if (size_t(end - p) < n)
        return nullptr;
    if (s.first < 0)
        return p;
    const size_t places = size_t(end - p) - n + 1;
    const Byte *want = reinterpret_cast<const Byte *>(s.bytes.data());
    const size_t a = size_t(s.first);
    if (s.second < 0) {
        const Byte *from = p;
        const Byte *last = p + places - 1;
        while (from <= last) {
            const void *hit = std::memchr(from + a, want[a], size_t(last - from) + 1);
            if (!hit)
                return nullptr;
            const Byte *at = static_cast<const Byte *>(hit) - a;
            if (segmentAt(s, at))
                return at;
            from = at + 1;
        }
        return nullptr;
    }
    const size_t b = size_t(s.second);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen places at a time: both chosen bytes in place.
    const __m128i wantA = _mm_set1_epi8(char(want[a]));
    const __m128i wantB = _mm_set1_epi8(char(want[b]));
    for (; i + 16 <= places; i += 16) {
        const __m128i hitA = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + a)), wantA);
        const __m128i hitB = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + b)), wantB);
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hitA, hitB))); mask; mask &= mask - 1) {
            const Byte *at = p + i + unsigned(__builtin_ctz(mask));
            if (s.anchorsOnly || segmentAt(s, at))
                return at;
        }
    }
#endif
    for (; i < places; ++i) {
        if (p[i + a] == want[a] && p[i + b] == want[b] && segmentAt(s, p + i))
            return p + i;
    }
    return nullptr;
}

} // namespace

CodedPattern::CodedPattern(const char *pattern, size_t size, const CharCode &code)
{
    const Byte *p = reinterpret_cast<const Byte *>(pattern);
    const Byte *end = p + size;
    m_segments.emplace_back();
    while (p < end) {
        const uint32_t c = utf8::readSqliteChar(p, end);
        if (c == '%') {
            m_hasPercent = true;
            m_segments.emplace_back();
            continue;
        }
        Segment &s = m_segments.back();
        if (c == '_') {
            s.bytes.push_back(0);
            s.wild = true;
            continue;
        }
        const uint8_t b = code.codeOf(c);
        if (b == 0)
            m_never = true; // no coded text holds this character
        s.bytes.push_back(char(b));
    }
    m_all = m_hasPercent
        && std::all_of(m_segments.begin(), m_segments.end(), [](const Segment &s) { return s.bytes.empty(); });
    // In each segment, the two rarest characters are the ones looked for.
    for (Segment &s : m_segments) {
        std::vector<int> literals;
        for (int i = 0; i < int(s.bytes.size()); ++i) {
            if (s.bytes[size_t(i)] != 0)
                literals.push_back(i);
        }
        std::stable_sort(literals.begin(), literals.end(), [&](int x, int y) {
            return code.frequency(uint8_t(s.bytes[size_t(x)])) < code.frequency(uint8_t(s.bytes[size_t(y)]));
        });
        if (!literals.empty()) {
            s.first = literals[0];
            const uint8_t b = uint8_t(s.bytes[size_t(literals[0])]);
            if (m_rarest < 0 || code.frequency(b) < code.frequency(uint8_t(m_rarest)))
                m_rarest = b;
        }
        if (literals.size() > 1)
            s.second = literals[1];
        s.anchorsOnly = literals.size() == 2;
    }
}

bool CodedPattern::matches(const char *coded, size_t size) const
{
    if (m_all)
        return true;
    if (m_never)
        return false;
    const Byte *begin = reinterpret_cast<const Byte *>(coded);
    const Byte *end = begin + size;
    const Segment &head = m_segments.front();
    if (!m_hasPercent)
        return size == head.bytes.size() && segmentAt(head, begin);
    const Segment &tail = m_segments.back();
    if (size < head.bytes.size() + tail.bytes.size() || !segmentAt(head, begin))
        return false;
    // The tail's place is fixed: the segments between must end before it.
    const Byte *tailAt = end - tail.bytes.size();
    const Byte *p = begin + head.bytes.size();
    for (size_t i = 1; i + 1 < m_segments.size(); ++i) {
        const Segment &s = m_segments[i];
        if (s.bytes.empty())
            continue;
        const Byte *at = findSegment(s, p, tailAt);
        if (!at)
            return false;
        p = at + s.bytes.size();
    }
    return segmentAt(tail, tailAt);
}

} // namespace qakb
