#include "match/Utf8.h"

#include <cstring>

namespace qakb::utf8 {

namespace {

// Sixteen bytes at a time; GCC and Clang compile these to SIMD instructions.
typedef Byte Block __attribute__((vector_size(16)));

inline Block loadBlock(const Byte *p)
{
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// True when the 16 bytes at p are ASCII and no lead byte among the three
// before them asks for a continuation byte in them.
inline bool asciiBlock(const Byte *p)
{
    uint64_t halves[2];
    std::memcpy(halves, p, sizeof halves);
    return ((halves[0] | halves[1]) & 0x8080808080808080ULL) == 0 && p[-1] < 0xC0 && p[-2] < 0xE0 && p[-3] < 0xF0;
}

inline bool any(Block b)
{
    uint64_t halves[2];
    std::memcpy(halves, &b, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Nonzero lanes where one of the 16 bytes at `p` breaks the reading, judged
// from each byte and the three before it (p[-3] .. p[-1] must be readable).
// Both readings: a byte is a continuation exactly when a lead byte before it
// asks for one (no stray continuation byte, no lead cut short), with no
// overlong three- or four-byte form and no five- or six-byte form. Well
// formed besides: no overlong two-byte form, no surrogate, nothing above
// U+10FFFF.
template<bool wellFormed>
inline Block blockErrors(const Byte *p)
{
    const Block v = loadBlock(p);
    const Block p1 = loadBlock(p - 1);
    const Block p2 = loadBlock(p - 2);
    const Block p3 = loadBlock(p - 3);
    const Block isCont = Block((v & 0xC0) == 0x80);
    const Block wanted = Block((p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0));
    Block errors = isCont ^ wanted;
    errors |= Block((p1 == 0xE0) & (v < 0xA0)) | Block((p1 == 0xF0) & (v < 0x90));
    if constexpr (wellFormed) {
        errors |= Block((v & 0xFE) == 0xC0) | Block((p1 == 0xED) & (v >= 0xA0)) | Block((p1 == 0xF4) & (v >= 0x90))
            | Block(v >= 0xF5);
    } else {
        errors |= Block(v >= 0xF8);
    }
    return errors;
}

template<bool wellFormed>
bool checkBlocks(const Byte *text, size_t n)
{
    // The first and the last blocks, and one three bytes past the end so
    // that a character cut short at the end shows as a missing continuation
    // byte, are read from a zero-padded copy.
    auto padded = [&](size_t i) {
        Byte copy[19]; // text[i - 3] .. text[i + 15], zero outside the text
        for (size_t j = 0; j < sizeof copy; ++j)
            copy[j] = i + j >= 3 && i + j - 3 < n ? text[i + j - 3] : 0;
        return blockErrors<wellFormed>(copy + 3);
    };
    Block errors = padded(0);
    size_t i = 16;
    // Errors are gathered block by block and looked at every 1 KiB, so
    // that a long text that breaks early is not read to its end.
    while (i + 16 <= n) {
        const size_t stop = i + 1024 < n ? i + 1024 : n;
        for (; i + 16 <= stop; i += 16) {
            // Runs of ASCII are skipped in the well-formed check. Not in
            // LIKE's, which runs on Persian texts that the extra branch
            // would slow down.
            if (!wellFormed || !asciiBlock(text + i))
                errors |= blockErrors<wellFormed>(text + i);
        }
        if (any(errors))
            return false;
    }
    for (; i < n + 3; i += 16)
        errors |= padded(i);
    return !any(errors);
}

} // namespace

bool isValid(const char *data, size_t size)
{
    return checkBlocks<true>(reinterpret_cast<const Byte *>(data), size);
}

bool hasOneSpellingPerChar(const char *data, size_t size)
{
    return checkBlocks<false>(reinterpret_cast<const Byte *>(data), size);
}

size_t completePrefix(const char *data, size_t size)
{
    const Byte *p = reinterpret_cast<const Byte *>(data);
    size_t i = size;
    int back = 0;
    while (i > 0 && back < 3 && isContinuation(p[i - 1])) {
        --i;
        ++back;
    }
    if (i == 0)
        return size;
    const Byte lead = p[i - 1];
    if (lead < 0xC0)
        return size; // ASCII or a stray continuation: the check decides
    return back + 1 < sequenceLength(lead) ? i - 1 : size;
}

} // namespace qakb::utf8
