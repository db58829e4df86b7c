// UTF-8 read both ways (match/Utf8.h), each against readers written apart
// from it:
// - the well-formed decoder, at every offset, and the validator against a
//   slow decoder spelled out from the definition and against Qt's decoder;
// - where a chunk may be cut, against what the bytes after the cut are;
// - SQLite's way of splitting against SQLite itself (length(), and
//   unicode() of each character from substr()) and against itself: walked
//   forwards, read, and walked backwards, every byte lies in exactly one
//   character, the same ones each way;
// - the one-spelling check against a per-character reading of its rule, and
//   against what it promises: in text that passes, two characters other than
//   U+FFFD read as the same code point exactly when their bytes are equal.
#include "FuzzCheck.h"
#include "match/Utf8.h"

#include <QList>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qakb::utf8::Byte;

struct Decoded
{
    size_t length = 0; // 0: not a well-formed character
    uint32_t code = 0;
};

// One character as the definition spells it: the count of leading one bits
// of the first byte gives the length; each continuation byte is 10xxxxxx;
// the code point is the shortest spelling, not a surrogate, at most U+10FFFF.
Decoded referenceDecode(const Byte *p, size_t n)
{
    const Byte b = p[0];
    int ones = 0;
    while (ones < 8 && (b & (0x80 >> ones)) != 0)
        ++ones;
    if (ones == 0)
        return {1, b};
    if (ones == 1 || ones > 4 || n < size_t(ones))
        return {};
    uint32_t c = b & (0xFFu >> (ones + 1));
    for (int k = 1; k < ones; ++k) {
        if ((p[k] >> 6) != 2)
            return {};
        c = (c << 6) | (p[k] & 0x3Fu);
    }
    static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[ones] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {size_t(ones), c};
}

// The characters of the text as SQLite splits it, from the rule alone: a byte
// from 0xC0 up takes every continuation byte after it. Their starts, and the
// end of the text last.
std::vector<size_t> referenceSplit(const Byte *p, size_t n)
{
    std::vector<size_t> starts;
    size_t i = 0;
    while (i < n) {
        starts.push_back(i);
        const Byte lead = p[i++];
        if (lead >= 0xC0) {
            while (i < n && (p[i] & 0xC0) == 0x80)
                ++i;
        }
    }
    starts.push_back(n);
    return starts;
}

// The one-spelling rule per character: ASCII; or a lead byte with exactly as
// many continuation bytes as it announces (C0..DF one, E0..EF two, F0..F7
// three) and no overlong three- or four-byte form.
bool referenceOneSpelling(const Byte *p, const std::vector<size_t> &starts)
{
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const Byte *c = p + starts[k];
        const size_t len = starts[k + 1] - starts[k];
        const Byte lead = c[0];
        if (lead < 0x80)
            continue;
        const size_t want = lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
        if (want == 0 || len != want)
            return false;
        if ((lead == 0xE0 && c[1] < 0xA0) || (lead == 0xF0 && c[1] < 0x90))
            return false;
    }
    return true;
}

sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        FUZZ_CHECK(sqlite3_open(":memory:", &d) == SQLITE_OK);
        return d;
    }();
    return db;
}

// SQLite's own reading of the text: its length() and unicode(substr(t, i, 1))
// for every character.
std::vector<uint32_t> sqliteCodes(const Byte *p, size_t n, int64_t &length)
{
    static sqlite3_stmt *lengthOf = nullptr;
    static sqlite3_stmt *codes = nullptr;
    if (!lengthOf) {
        FUZZ_CHECK(sqlite3_prepare_v2(database(), "SELECT length(?1)", -1, &lengthOf, nullptr) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_prepare_v2(database(),
                                      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?2) "
                                      "SELECT unicode(substr(?1, i, 1)) FROM k",
                                      -1, &codes, nullptr)
                   == SQLITE_OK);
    }
    sqlite3_bind_text(lengthOf, 1, reinterpret_cast<const char *>(p), int(n), SQLITE_STATIC);
    FUZZ_CHECK(sqlite3_step(lengthOf) == SQLITE_ROW);
    length = sqlite3_column_int64(lengthOf, 0);
    sqlite3_reset(lengthOf);
    std::vector<uint32_t> out;
    if (length == 0)
        return out;
    sqlite3_bind_text(codes, 1, reinterpret_cast<const char *>(p), int(n), SQLITE_STATIC);
    sqlite3_bind_int64(codes, 2, length);
    while (sqlite3_step(codes) == SQLITE_ROW)
        out.push_back(uint32_t(sqlite3_column_int64(codes, 0)));
    sqlite3_reset(codes);
    return out;
}

void checkWellFormed(const Byte *p, size_t n)
{
    const Byte *end = p + n;
    // The decoder at every offset, character boundary or not.
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = 0;
        const int len = qakb::utf8::decode(p + i, end, c);
        const Decoded want = referenceDecode(p + i, n - i);
        FUZZ_CHECK(size_t(len) == want.length);
        if (len > 0)
            FUZZ_CHECK(c == want.code);
    }
    // The validator, and the characters the decoder reads in turn.
    std::vector<uint32_t> codes;
    bool valid = true;
    for (size_t i = 0; i < n;) {
        const Decoded d = referenceDecode(p + i, n - i);
        if (d.length == 0) {
            valid = false;
            break;
        }
        codes.push_back(d.code);
        i += d.length;
    }
    const char *text = reinterpret_cast<const char *>(p);
    FUZZ_CHECK(qakb::utf8::isValid(text, n) == valid);
    // Qt's decoder: an error exactly where the text is not well formed, and
    // else the same characters.
    QStringDecoder qt(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                  | QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = qt.decode(QByteArrayView(text, qsizetype(n)));
    FUZZ_CHECK(qt.hasError() == !valid);
    if (valid) {
        const QList<uint> ucs4 = decoded.toUcs4();
        FUZZ_CHECK(size_t(ucs4.size()) == codes.size());
        for (size_t k = 0; k < codes.size(); ++k)
            FUZZ_CHECK(ucs4[qsizetype(k)] == codes[k]);
    }

    // Where a chunk may be cut: all of a valid text; else either all or just
    // before a lead byte near the end that still waits for continuation bytes.
    const size_t cut = qakb::utf8::completePrefix(text, n);
    FUZZ_CHECK(cut <= n);
    size_t waiting = n; // the lead byte whose character the end cuts short, if any
    for (size_t j = n; j > 0 && n - j < 4; --j) {
        const Byte b = p[j - 1];
        if ((b & 0xC0) == 0x80)
            continue;
        if (b >= 0xC0 && n - (j - 1) < size_t(qakb::utf8::sequenceLength(b)))
            waiting = j - 1;
        break;
    }
    FUZZ_CHECK(cut == waiting);
    if (valid)
        FUZZ_CHECK(cut == n);
}

void checkAsSqlite(const Byte *p, size_t n)
{
    const Byte *end = p + n;
    const std::vector<size_t> starts = referenceSplit(p, n);
    // Forwards: every byte in exactly one character, as the rule splits.
    std::vector<uint32_t> codes;
    size_t k = 0;
    for (const Byte *at = p; at < end; ++k) {
        FUZZ_CHECK(size_t(at - p) == starts[k]);
        const Byte *next = qakb::utf8::nextSqliteChar(at, end);
        const Byte *read = at;
        codes.push_back(qakb::utf8::readSqliteChar(read, end));
        FUZZ_CHECK(read == next && next > at && next <= end);
        at = next;
    }
    FUZZ_CHECK(k + 1 == starts.size());
    // Backwards: the same characters.
    for (const Byte *at = end; at > p;) {
        at = qakb::utf8::previousSqliteChar(p, at);
        FUZZ_CHECK(k > 0 && size_t(at - p) == starts[--k]);
    }
    FUZZ_CHECK(k == 0);

    // SQLite itself, on the text up to its first NUL (where its functions stop).
    const size_t nul = size_t(std::find(p, end, Byte(0)) - p);
    if (nul > 0 && nul <= 512) {
        int64_t length = 0;
        const std::vector<uint32_t> sqlite = sqliteCodes(p, nul, length);
        const std::vector<size_t> before = referenceSplit(p, nul);
        FUZZ_CHECK(length == int64_t(before.size()) - 1);
        FUZZ_CHECK(sqlite.size() == before.size() - 1);
        for (size_t i = 0; i < sqlite.size(); ++i)
            FUZZ_CHECK(sqlite[i] == codes[i]); // a NUL ends no character before it
    }

    // One spelling per character: the rule read per character, and its promise.
    const bool one = qakb::utf8::hasOneSpellingPerChar(reinterpret_cast<const char *>(p), n);
    FUZZ_CHECK(one == referenceOneSpelling(p, starts));
    if (qakb::utf8::isValid(reinterpret_cast<const char *>(p), n))
        FUZZ_CHECK(one);
    if (one && codes.size() <= 256) {
        for (size_t a = 0; a < codes.size(); ++a) {
            for (size_t b = a + 1; b < codes.size(); ++b) {
                if (codes[a] == 0xFFFD || codes[b] == 0xFFFD)
                    continue;
                const size_t la = starts[a + 1] - starts[a];
                const size_t lb = starts[b + 1] - starts[b];
                const bool sameBytes = la == lb && std::memcmp(p + starts[a], p + starts[b], la) == 0;
                FUZZ_CHECK((codes[a] == codes[b]) == sameBytes);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so that the sanitizer sees any read
    // past its end.
    std::vector<Byte> bytes(data, data + size);
    const Byte *p = bytes.empty() ? reinterpret_cast<const Byte *>("") : bytes.data();
    checkWellFormed(p, size);
    checkAsSqlite(p, size);
    return 0;
}
