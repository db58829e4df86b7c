#include "match/FoldUtf8.h"

#include <array>

namespace qakb {

namespace {

constexpr char32_t foldChar(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if ((c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) || c == 0x0640
        || c == 0x200D || c == 0x200E || c == 0x200F)
        return kFoldDeleted;
    switch (c) {
    case 0x200C:
        return ' ';
    case 0x064A:
    case 0x0649:
    case 0x0626:
        return 0x06CC;
    case 0x0643:
        return 0x06A9;
    case 0x0629:
    case 0x06C0:
    case 0x06D5:
        return 0x0647;
    case 0x0622:
    case 0x0623:
    case 0x0625:
    case 0x0671:
        return 0x0627;
    case 0x0624:
        return 0x0648;
    default:
        break;
    }
    if (c >= 0x06F0 && c <= 0x06F9)
        return '0' + (c - 0x06F0);
    if (c >= 0x0660 && c <= 0x0669)
        return '0' + (c - 0x0660);
    return c;
}

// For the two-byte characters U+0600..U+06FF (lead bytes 0xD8..0xDB): what
// each becomes, indexed by (lead - 0xD8) * 64 + (trail - 0x80).
struct ArabicTable
{
    std::array<char32_t, 256> to{};
    constexpr ArabicTable()
    {
        for (int i = 0; i < 256; ++i)
            to[size_t(i)] = foldChar(char32_t(0x0600 + i));
    }
};
constexpr ArabicTable kArabic;

inline bool isTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

char32_t foldCharacter(char32_t c)
{
    return foldChar(c);
}

std::size_t foldUtf8(const char *in, std::size_t size, char *out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(in);
    auto *d = reinterpret_cast<unsigned char *>(out);
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            d[o++] = (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
            ++i;
            continue;
        }
        if (b >= 0xD8 && b <= 0xDB && i + 1 < size && isTrail(s[i + 1])) {
            const char32_t to = kArabic.to[size_t((b - 0xD8) * 64 + (s[i + 1] - 0x80))];
            if (to == kFoldDeleted) {
            } else if (to < 0x80) {
                d[o++] = static_cast<unsigned char>(to);
            } else {
                d[o++] = static_cast<unsigned char>(0xC0 | (to >> 6));
                d[o++] = static_cast<unsigned char>(0x80 | (to & 0x3F));
            }
            i += 2;
            continue;
        }
        // U+200C..U+200F are E2 80 8C..8F.
        if (b == 0xE2 && i + 2 < size && s[i + 1] == 0x80 && s[i + 2] >= 0x8C && s[i + 2] <= 0x8F) {
            if (s[i + 2] == 0x8C)
                d[o++] = ' ';
            i += 3;
            continue;
        }
        // Any other byte, whole character or not, is copied; a lead byte's
        // trail bytes are then copied one by one by this same branch.
        d[o++] = b;
        ++i;
    }
    return o;
}

bool foldChangesUtf8(const char *in, std::size_t size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(in);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = s[i];
        if (b >= 'A' && b <= 'Z')
            return true;
        if (b >= 0xD8 && b <= 0xDB && i + 1 < size && isTrail(s[i + 1])) {
            const char32_t c = 0x0600 + char32_t((b - 0xD8) * 64 + (s[i + 1] - 0x80));
            if (kArabic.to[size_t(c - 0x0600)] != c)
                return true;
            ++i;
        } else if (b == 0xE2 && i + 2 < size && s[i + 1] == 0x80 && s[i + 2] >= 0x8C && s[i + 2] <= 0x8F) {
            return true;
        }
    }
    return false;
}

} // namespace qakb
