#pragma once
// Characters as SQLite's LIKE splits UTF-8 text: a byte below 0xC0 is a
// character by itself (a stray continuation byte too); a byte from 0xC0 up
// starts a character that takes every continuation byte after it, up to the
// end of the text. Shared by the LIKE function and the search copy's code so
// that both read a text exactly as SQLite does.
#include <cstdint>

namespace qakb::sqlitechars {

using Byte = unsigned char;

inline bool isContinuation(Byte b)
{
    return (b & 0xC0) == 0x80;
}

// The code point SQLite reads at `p`, with `p` moved past it; overlong forms
// of ASCII, surrogates and U+FFFE/U+FFFF read as U+FFFD, other malformed runs
// as their raw bit value.
inline uint32_t readChar(const Byte *&p, const Byte *end)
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

} // namespace qakb::sqlitechars
