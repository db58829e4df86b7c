#include "core/Cp1256.h"

#include <array>
#include <memory>

namespace qakb {
namespace {

// Bytes 0x80 to 0xFF as Microsoft's code page 1256 defines them.
constexpr char16_t kHighHalf[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,  // 88
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,  // 98
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,  // B8
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,  // C0
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // C8
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,  // D0
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,  // D8
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,  // E8
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,  // F0
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,  // F8
};

// One byte for every BMP code point; 0 marks "no byte" (U+0000 itself is
// handled before the table is consulted).
using Table = std::array<unsigned char, 0x10000>;

std::unique_ptr<Table> buildTable()
{
    auto t = std::make_unique<Table>();
    t->fill(0);
    for (int b = 1; b < 0x80; ++b)
        (*t)[b] = static_cast<unsigned char>(b);
    for (int b = 0x80; b <= 0xFF; ++b)
        (*t)[kHighHalf[b - 0x80]] = static_cast<unsigned char>(b);
    auto fit = [&](char16_t from, char16_t to) {
        if ((*t)[from] == 0)
            (*t)[from] = (*t)[to];
    };
    fit(0x06CC, 0x064A); // Farsi yeh -> yeh
    fit(0x06D0, 0x064A); // yeh with two dots below -> yeh
    fit(0x06CB, 0x0648); // ve -> waw
    fit(0x06C0, 0x0647); // heh with yeh above -> heh
    fit(0x06D5, 0x0647); // ae -> heh
    fit(0x06C1, 0x06BE); // heh goal -> heh doachashmee (where present)
    fit(0x0671, 0x0627); // alef wasla -> alef
    fit(0x066B, 0x002C); // Arabic decimal separator
    fit(0x066C, 0x002C); // Arabic thousands separator
    for (char16_t d = 0; d < 10; ++d) {
        fit(0x06F0 + d, u'0' + d); // Persian digits
        fit(0x0660 + d, u'0' + d); // Arabic-Indic digits
    }
    return t;
}

const Table &table()
{
    static const std::unique_ptr<Table> t = buildTable();
    return *t;
}

} // namespace

char16_t windows1256Char(unsigned char byte)
{
    return byte < 0x80 ? char16_t(byte) : kHighHalf[byte - 0x80];
}

void appendWindows1256(QStringView text, QByteArray &out)
{
    const Table &t = table();
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *dst = out.data() + start;
    const char16_t *src = text.utf16();
    const qsizetype n = text.size();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = src[i];
        if (u < 0x80) {
            dst[written++] = char(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            ++i; // one character, one '?'
            dst[written++] = '?';
            continue;
        }
        const unsigned char b = t[u];
        dst[written++] = b ? char(b) : '?';
    }
    out.resize(start + written);
}

} // namespace qakb
