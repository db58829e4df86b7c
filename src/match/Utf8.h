#pragma once
// UTF-8 read two ways, in one place.
//
// Well formed: a character is one to four bytes as Unicode spells it, with
// no overlong form, no surrogate (U+D800..U+DFFF) and nothing above U+10FFFF.
// decode() reads one such character, isValid() checks a whole text.
//
// As SQLite reads it: SQLite's LIKE and its text functions never refuse
// bytes. A byte below 0xC0 is a character by itself (a stray continuation
// byte too); a byte from 0xC0 up starts a character that takes every
// continuation byte after it, up to the end of the text. readSqliteChar(),
// nextSqliteChar() and previousSqliteChar() split text that way, so that a
// matcher in memory answers exactly as the database does on any bytes.
#include <cstddef>
#include <cstdint>

namespace qakb::utf8 {

using Byte = unsigned char;

inline bool isContinuation(Byte b)
{
    return (b & 0xC0) == 0x80;
}

// ---- Well-formed UTF-8 ---------------------------------------------------------

// The number of bytes the lead byte `b` announces: 1 below 0xC0 (ASCII and
// stray continuation bytes), else 2, 3 or 4 (bytes from 0xF0 up say 4).
inline int sequenceLength(Byte b)
{
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The well-formed character that begins at p (p < end): its length in bytes
// (1 to 4), with its code point in `c`. 0 when the bytes at p are not one
// (a continuation byte, a lead byte without all its continuation bytes, an
// overlong form, a surrogate, above U+10FFFF); `c` is then undefined.
inline int decode(const Byte *p, const Byte *end, uint32_t &c)
{
    const Byte b = p[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b < 0xC2)
        return 0;
    if (b < 0xE0) {
        if (end - p < 2 || !isContinuation(p[1]))
            return 0;
        c = (uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        if (end - p < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        c = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return c >= 0x800 && (c < 0xD800 || c >= 0xE000) ? 3 : 0;
    }
    if (b < 0xF5) {
        if (end - p < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        c = (uint32_t(b & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

// True when the `size` bytes at `data` are well-formed UTF-8 that ends on a
// character boundary (an empty text is). NUL and the noncharacters are
// characters like any other here.
bool isValid(const char *data, size_t size);

// The length of the longest start of the `size` bytes at `data` that does
// not end inside a character: a lead byte near the end whose continuation
// bytes are not all there yet is left out, with them. Where the text is cut
// into chunks, each chunk's bytes up to here can be checked on their own and
// the rest waits for the next chunk. Judged from the lead byte alone: the
// bytes left in are not checked.
size_t completePrefix(const char *data, size_t size);

// ---- As SQLite reads it -------------------------------------------------------

// The code point SQLite reads at `p` (p < end), with `p` moved past it:
// overlong forms of ASCII, surrogates and U+FFFE/U+FFFF read as U+FFFD,
// other malformed runs as their raw bit value.
inline uint32_t readSqliteChar(const Byte *&p, const Byte *end)
{
    uint32_t c = *p++;
    if (c >= 0xC0) {
        c = c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c < 0xF8 ? c & 0x07 : c < 0xFC ? c & 0x03 : c < 0xFE ? c & 0x01 : 0;
        while (p < end && isContinuation(*p))
            c = (c << 6) + (0x3F & *p++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

// The start of the character after the one that begins at `p` (p < end).
inline const Byte *nextSqliteChar(const Byte *p, const Byte *end)
{
    if (*p++ >= 0xC0) {
        while (p < end && isContinuation(*p))
            ++p;
    }
    return p;
}

// The start of the character that ends just before `p`, which must itself be
// the start of a character (or the end of the text) and lie after `begin`.
inline const Byte *previousSqliteChar(const Byte *begin, const Byte *p)
{
    const Byte *last = p - 1;
    if (!isContinuation(*last))
        return last;
    const Byte *lead = last;
    while (lead > begin && isContinuation(*lead))
        --lead;
    // A run of continuation bytes belongs to a lead byte in front of it;
    // without one, each of them is a character of its own.
    return *lead >= 0xC0 ? lead : last;
}

// True when no character of the `size` bytes at `data`, as SQLite reads it,
// has a second spelling that SQLite reads as the same code point, leaving
// aside characters read as U+FFFD. Well-formed UTF-8 passes; so do
// surrogates, overlong two-byte forms (they read as U+FFFD) and lead bytes
// F5..F7. In such text two characters other than U+FFFD are equal exactly
// when their bytes are, so a LIKE may compare bytes.
bool hasOneSpellingPerChar(const char *data, size_t size);

} // namespace qakb::utf8
