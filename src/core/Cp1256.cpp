#include "Cp1256.h"

#include <QStringDecoder>
#include <array>
#include <memory>

namespace qakb {
namespace {

// One byte for every BMP code point; 0 marks "no byte" (U+0000 itself is
// handled before the table is consulted).
using Table = std::array<unsigned char, 0x10000>;

std::unique_ptr<Table> buildTable()
{
    auto t = std::make_unique<Table>();
    t->fill(0);
    for (int b = 1; b < 0x80; ++b)
        (*t)[b] = static_cast<unsigned char>(b);
    QStringDecoder decoder("windows-1256", QStringConverter::Flag::Stateless);
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QString s = decoder.decode(QByteArray(1, char(b)));
        if (s.size() == 1 && s.at(0) != QChar::ReplacementCharacter)
            (*t)[s.at(0).unicode()] = static_cast<unsigned char>(b);
    }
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
