#include "match/SearchFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qakb {

namespace searchfile {

bool Stamp::operator==(const Stamp &o) const
{
    return device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec
        && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec
        && std::memcmp(header, o.header, sizeof header) == 0 && wal == o.wal && walDevice == o.walDevice
        && walInode == o.walInode && walSize == o.walSize && walMtimeSec == o.walMtimeSec
        && walMtimeNsec == o.walMtimeNsec && walCtimeSec == o.walCtimeSec && walCtimeNsec == o.walCtimeNsec
        && std::memcmp(walHeader, o.walHeader, sizeof walHeader) == 0;
}

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;
constexpr uint64_t kPrime32 = 0x9E3779B1ull;

inline uint64_t rotate(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t mixIn(uint64_t lane, uint64_t word)
{
    return rotate(lane + word * kPrime2, 31) * kPrime1;
}

inline uint64_t mergeLane(uint64_t hash, uint64_t lane)
{
    return (hash ^ mixIn(0, lane)) * kPrime1 + kPrime4;
}

inline uint64_t avalanche(uint64_t hash)
{
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

// Fewer than 32 bytes, or what is left after the stripes.
uint64_t shortChecksum(const unsigned char *p, size_t size, uint64_t hash)
{
    const unsigned char *const end = p + size;
    hash += uint64_t(size);
    for (; end - p >= 8; p += 8)
        hash = rotate(hash ^ mixIn(0, load64(p)), 27) * kPrime1 + kPrime4;
    if (end - p >= 4) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        hash = rotate(hash ^ (uint64_t(v) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        hash = rotate(hash ^ (uint64_t(*p) * kPrime5), 11) * kPrime1;
    return hash;
}

// The bulk of the bytes in stripes of 64, eight 64-bit lanes each (the XXH3
// scheme): every word is added to one lane and the product of its halves,
// mixed with a key that depends on its place, to the next; the lanes are
// scrambled after every chunk of kStripesPerChunk stripes.
constexpr size_t kStripe = 64;
constexpr size_t kStripesPerChunk = 16;
constexpr size_t kKeys = kStripesPerChunk + 8;

struct Keys
{
    uint64_t k[kKeys];
};

constexpr Keys makeKeys()
{
    Keys keys{};
    uint64_t x = 0x243F6A8885A308D3ull; // splitmix64 from a fixed start
    for (size_t i = 0; i < kKeys; ++i) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        keys.k[i] = z ^ (z >> 31);
    }
    return keys;
}

constexpr Keys kStripeKeys = makeKeys();

#if defined(__SSE2__)
// Written out lane pair by lane pair, so that the lanes stay in registers.
inline __m128i accumulate(__m128i acc, const unsigned char *p, const uint64_t *key)
{
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i k = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i *>(key)));
    const __m128i product = _mm_mul_epu32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1)));
    const __m128i swapped = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_add_epi64(acc, _mm_add_epi64(product, swapped));
}

inline __m128i scramble(__m128i acc, const uint64_t *key)
{
    const __m128i prime = _mm_set1_epi32(int(uint32_t(kPrime32)));
    __m128i a = _mm_xor_si128(acc, _mm_srli_epi64(acc, 47));
    a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(key)));
    const __m128i low = _mm_mul_epu32(a, prime);
    const __m128i high = _mm_mul_epu32(_mm_shuffle_epi32(a, _MM_SHUFFLE(0, 3, 0, 1)), prime);
    return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

struct Lanes
{
    __m128i a0, a1, a2, a3;
    void stripe(const unsigned char *p, const uint64_t *key)
    {
        a0 = accumulate(a0, p, key);
        a1 = accumulate(a1, p + 16, key + 2);
        a2 = accumulate(a2, p + 32, key + 4);
        a3 = accumulate(a3, p + 48, key + 6);
    }
    void scrambled(const uint64_t *key)
    {
        a0 = scramble(a0, key);
        a1 = scramble(a1, key + 2);
        a2 = scramble(a2, key + 4);
        a3 = scramble(a3, key + 6);
    }
};

// Returns how many bytes the whole stripes took.
size_t stripes(const unsigned char *p, size_t size, uint64_t lanes[8])
{
    const auto at = [&](int j) { return reinterpret_cast<__m128i *>(lanes) + j; };
    Lanes acc{_mm_loadu_si128(at(0)), _mm_loadu_si128(at(1)), _mm_loadu_si128(at(2)), _mm_loadu_si128(at(3))};
    const size_t count = size / kStripe;
    const size_t chunks = count / kStripesPerChunk;
    for (size_t c = 0; c < chunks; ++c) {
        const unsigned char *chunk = p + c * kStripesPerChunk * kStripe;
        for (size_t s = 0; s < kStripesPerChunk; ++s)
            acc.stripe(chunk + s * kStripe, kStripeKeys.k + s);
        acc.scrambled(kStripeKeys.k + kStripesPerChunk);
    }
    for (size_t s = chunks * kStripesPerChunk; s < count; ++s)
        acc.stripe(p + s * kStripe, kStripeKeys.k + s % kStripesPerChunk);
    _mm_storeu_si128(at(0), acc.a0);
    _mm_storeu_si128(at(1), acc.a1);
    _mm_storeu_si128(at(2), acc.a2);
    _mm_storeu_si128(at(3), acc.a3);
    return count * kStripe;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QAKB_WIDE_STRIPES 1
// The same stripes four lanes at a time where the processor has AVX2: the
// same sums, twice the bytes per step.
#define QAKB_WIDE __attribute__((target("avx2")))
QAKB_WIDE inline __m256i keyAt(const uint64_t *key)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key));
}

QAKB_WIDE inline __m256i accumulateWide(__m256i acc, const unsigned char *at, __m256i key)
{
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i k = _mm256_xor_si256(d, key);
    const __m256i product = _mm256_mul_epu32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1)));
    const __m256i swapped = _mm256_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm256_add_epi64(acc, _mm256_add_epi64(product, swapped));
}

QAKB_WIDE inline __m256i scrambleWide(__m256i acc, __m256i key)
{
    const __m256i prime = _mm256_set1_epi32(int(uint32_t(kPrime32)));
    __m256i a = _mm256_xor_si256(acc, _mm256_srli_epi64(acc, 47));
    a = _mm256_xor_si256(a, key);
    const __m256i low = _mm256_mul_epu32(a, prime);
    const __m256i high = _mm256_mul_epu32(_mm256_shuffle_epi32(a, _MM_SHUFFLE(0, 3, 0, 1)), prime);
    return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

QAKB_WIDE size_t stripesWide(const unsigned char *p, size_t size, uint64_t lanes[8])
{
    __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes));
    __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes + 4));
    const size_t count = size / kStripe;
    const size_t chunks = count / kStripesPerChunk;
    for (size_t c = 0; c < chunks; ++c) {
        const unsigned char *chunk = p + c * kStripesPerChunk * kStripe;
        for (size_t s = 0; s < kStripesPerChunk; ++s) {
            a0 = accumulateWide(a0, chunk + s * kStripe, keyAt(kStripeKeys.k + s));
            a1 = accumulateWide(a1, chunk + s * kStripe + 32, keyAt(kStripeKeys.k + s + 4));
        }
        a0 = scrambleWide(a0, keyAt(kStripeKeys.k + kStripesPerChunk));
        a1 = scrambleWide(a1, keyAt(kStripeKeys.k + kStripesPerChunk + 4));
    }
    for (size_t s = chunks * kStripesPerChunk; s < count; ++s) {
        a0 = accumulateWide(a0, p + s * kStripe, keyAt(kStripeKeys.k + s % kStripesPerChunk));
        a1 = accumulateWide(a1, p + s * kStripe + 32, keyAt(kStripeKeys.k + s % kStripesPerChunk + 4));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes + 4), a1);
    return count * kStripe;
}
#endif
#else
size_t stripes(const unsigned char *p, size_t size, uint64_t lanes[8])
{
    const size_t count = size / kStripe;
    for (size_t s = 0; s < count; ++s) {
        const uint64_t *key = kStripeKeys.k + s % kStripesPerChunk;
        for (int i = 0; i < 8; ++i) {
            const uint64_t d = load64(p + s * kStripe + size_t(i) * 8);
            const uint64_t k = d ^ key[i];
            lanes[i ^ 1] += d;
            lanes[i] += (k & 0xFFFFFFFFull) * (k >> 32);
        }
        if (s % kStripesPerChunk == kStripesPerChunk - 1) {
            for (int i = 0; i < 8; ++i) {
                uint64_t a = lanes[i] ^ (lanes[i] >> 47);
                a ^= kStripeKeys.k[kStripesPerChunk + size_t(i)];
                lanes[i] = a * kPrime32;
            }
        }
    }
    return count * kStripe;
}
#endif

} // namespace

bool wideChecksums()
{
#ifdef QAKB_WIDE_STRIPES
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

uint64_t checksum(const void *bytes, size_t size, uint64_t seed)
{
    return checksum(bytes, size, seed, wideChecksums());
}

uint64_t checksum(const void *bytes, size_t size, uint64_t seed, bool wide)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint64_t hash = seed + kPrime5 + uint64_t(size) * kPrime1;
    if (size >= kStripe) {
        uint64_t lanes[8] = {seed + kPrime3, seed + kPrime1, seed + kPrime2, seed + kPrime3,
                             seed + kPrime4, seed + kPrime2, seed + kPrime5, seed + kPrime1};
#ifdef QAKB_WIDE_STRIPES
        const size_t done = wide ? stripesWide(p, size, lanes) : stripes(p, size, lanes);
#else
        (void)wide;
        const size_t done = stripes(p, size, lanes);
#endif
        for (uint64_t lane : lanes)
            hash = mergeLane(hash, lane);
        p += done;
        size -= done;
    }
    return avalanche(shortChecksum(p, size, hash));
}

} // namespace searchfile

using namespace searchfile;

namespace {

// A rollback journal beside the database that holds something: a
// transaction under way or cut short, so the file alone may not be the
// database.
bool holdsChanges(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_size > 0;
}

enum class Wal { None, Read, Refused };

// The write-ahead log beside the database, when there is one: its identity,
// size, times and first bytes. Its committed pages are part of the
// database; every commit makes it longer or starts it anew with new salts.
Wal readWal(const std::string &path, Stamp &stamp)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Wal::None : Wal::Refused;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        const ssize_t n = ::pread(fd, stamp.walHeader, sizeof stamp.walHeader, 0);
        ok = n >= 0;
        if (n >= 0 && size_t(n) < sizeof stamp.walHeader)
            std::memset(stamp.walHeader + n, 0, sizeof stamp.walHeader - size_t(n));
    }
    ::close(fd);
    if (!ok)
        return Wal::Refused;
    // An empty log holds no page: the file alone is the database, as when
    // the last connection has closed and removed the log.
    if (st.st_size == 0)
        return Wal::None;
    stamp.wal = 1;
    stamp.walDevice = uint64_t(st.st_dev);
    stamp.walInode = uint64_t(st.st_ino);
    stamp.walSize = uint64_t(st.st_size);
    stamp.walMtimeSec = int64_t(st.st_mtim.tv_sec);
    stamp.walMtimeNsec = int64_t(st.st_mtim.tv_nsec);
    // SQLite running as root gives the log the database's owner each time a
    // connection opens it, which moves the change time on though nothing
    // changed: then only its size, modification time and header count.
    if (::geteuid() != 0) {
        stamp.walCtimeSec = int64_t(st.st_ctim.tv_sec);
        stamp.walCtimeNsec = int64_t(st.st_ctim.tv_nsec);
    }
    return Wal::Read;
}

// A descriptor of the database file, opened once per file and process and
// never closed. Closing any descriptor of a file gives up every POSIX lock
// the process holds on it, SQLite's included: a process with connections to
// the database would lose their locks, and another process could then take
// the database for its own, move the log into it and remove the log under
// those connections (their next commits would go to a removed file). SQLite
// keeps the descriptors of a file it has locks on for the same reason. -1
// when the file cannot be opened or is no regular file (errno says why).
int heldDescriptor(const std::string &path)
{
    struct stat byName;
    if (::stat(path.c_str(), &byName) != 0)
        return -1;
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<dev_t, ino_t>, int>> held;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &file : held) {
        if (file.first.first == byName.st_dev && file.first.second == byName.st_ino)
            return file.second;
    }
    // Not blocking: a pipe planted in the database's place must not make
    // the search wait for a writer (it is no regular file and refused).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd); // nobody's database: no lock of SQLite's on it
        errno = EINVAL;
        return -1;
    }
    held.push_back({{st.st_dev, st.st_ino}, fd});
    return fd;
}

int64_t nanoseconds(int64_t sec, int64_t nsec)
{
    return sec * 1000000000 + nsec;
}

} // namespace

DatabaseStamp::Result DatabaseStamp::take(const std::string &dbFile, Stamp &out)
{
    const std::string journal = dbFile + "-journal";
    if (holdsChanges(journal))
        return Result::Changing;
    const int fd = heldDescriptor(dbFile);
    if (fd < 0)
        return Result::Missing;
    struct stat st;
    Stamp stamp;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::pread(fd, stamp.header, sizeof stamp.header, 0) == ssize_t(sizeof stamp.header);
    if (!read)
        return Result::Missing;
    // The log after the file: a commit in between leaves a log that differs
    // from the one a later stamp sees.
    const Wal wal = readWal(dbFile + "-wal", stamp);
    if (wal == Wal::Refused)
        return Result::Changing;
    // Looked at again: a journal that came and went while the header was
    // read leaves a later modification time, one that is still there is seen.
    if (holdsChanges(journal))
        return Result::Changing;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
    stamp.mtimeSec = int64_t(st.st_mtim.tv_sec);
    stamp.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    stamp.ctimeSec = int64_t(st.st_ctim.tv_sec);
    stamp.ctimeNsec = int64_t(st.st_ctim.tv_nsec);
    out = stamp;
    return Result::Ok;
}

int64_t DatabaseStamp::msUntilSettled(const Stamp &s)
{
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 1000;
    int64_t latest = std::max(nanoseconds(s.mtimeSec, s.mtimeNsec), nanoseconds(s.ctimeSec, s.ctimeNsec));
    bool whole = s.mtimeNsec == 0 && s.ctimeNsec == 0;
    if (s.wal) {
        latest = std::max({latest, nanoseconds(s.walMtimeSec, s.walMtimeNsec),
                           nanoseconds(s.walCtimeSec, s.walCtimeNsec)});
        whole = whole && s.walMtimeNsec == 0 && s.walCtimeNsec == 0;
    }
    // A file system with nanosecond times takes them from the kernel's
    // coarse clock, which moves in ticks of at most 10 ms (HZ 100); one
    // keeping whole seconds (or two, FAT) is given more than two.
    const int64_t step = whole ? int64_t(2100) * 1000000 : int64_t(25) * 1000000;
    const int64_t wait = latest + step - nanoseconds(now.tv_sec, now.tv_nsec);
    return wait <= 0 ? 0 : (wait + 999999) / 1000000;
}

SearchFileReader::~SearchFileReader()
{
    close();
}

void SearchFileReader::close()
{
    if (m_mapping) {
        m_stopMapping = true;
        m_mapping->join();
        m_mapping.reset();
        m_stopMapping = false;
    }
    m_textsMapped = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_map)
        ::munmap(const_cast<char *>(m_map), m_size);
    m_map = nullptr;
    m_size = 0;
    m_header = nullptr;
    m_canFold = false;
    m_blockState.reset();
}

bool SearchFileReader::open(const std::string &path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < sizeof(Header)) {
        ::close(fd);
        return false;
    }
    void *map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
#ifdef MADV_HUGEPAGE
    // Pages read in from the disk for this mapping come in 2 MiB units
    // (where the system has them), each mapped at once: the file's writer
    // leaves its pages so, and a first touch of 512 small pages costs a
    // search that reads the file once far more than reading them.
    ::madvise(map, size_t(st.st_size), MADV_HUGEPAGE);
#endif
    m_map = static_cast<const char *>(map);
    m_size = size_t(st.st_size);
    const Header &h = *reinterpret_cast<const Header *>(m_map);
    m_header = &h;

    Header copy = h;
    copy.checksum = 0;
    const bool headerOk = std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kVersion
        && h.headerSize == sizeof(Header) && h.fileSize == m_size && checksum(&copy, sizeof copy) == h.checksum
        && h.rows < (uint64_t(1) << 40) && h.subjects < (uint64_t(1) << 40)
        && m_code.assign(h.codePoints, int(h.codeSize), h.codeFrequency);
    if (!headerOk || !openBlocks()) {
        close();
        return false;
    }
    // An area lies inside the body, 8-byte aligned, and holds `count` items
    // of `item` bytes (count 0: any size).
    auto place = [&](const Area &area, uint64_t count, uint64_t item) -> const char * {
        if (area.offset < m_bodyStart || area.offset > m_bodyEnd || area.size > m_bodyEnd - area.offset
            || area.offset % 8 != 0 || (item != 0 && area.size != count * item))
            return nullptr;
        return m_map + area.offset;
    };
    m_rowids = reinterpret_cast<const int64_t *>(place(h.rowids, h.rows, 8));
    m_rankOf = reinterpret_cast<const uint32_t *>(place(h.rankOf, h.rows, 4));
    m_byRank = reinterpret_cast<const uint32_t *>(place(h.byRank, h.rows, 4));
    m_p = reinterpret_cast<const int64_t *>(place(h.p, h.rows, 8));
    m_pKind = reinterpret_cast<const uint8_t *>(place(h.pKind, h.rows, 1));
    const Area *textAreas[2] = {&h.q, &h.a};
    for (int c = 0; c < 2; ++c)
        m_columns[c] = reinterpret_cast<const TextRef *>(place(*textAreas[c], h.rows, sizeof(TextRef)));
    m_canFold = m_code.foldTable(m_foldTable);
    m_texts = place(h.texts, 0, 0);
    m_textsSize = h.texts.size;
    m_hits = reinterpret_cast<const TextRef *>(place(h.hits, h.rows, sizeof(TextRef)));
    m_hitTexts = place(h.hitTexts, 0, 0);
    m_hitTextsSize = h.hitTexts.size;
    m_subjectIds = reinterpret_cast<const int64_t *>(place(h.subjectIds, h.subjects, 8));
    m_branches = reinterpret_cast<const Branch *>(place(h.branches, h.subjects, sizeof(Branch)));
    m_branchIds = reinterpret_cast<const int64_t *>(place(h.branchIds, 0, 0));
    m_branchIdCount = h.branchIds.size / 8;
    m_hidden = reinterpret_cast<const int64_t *>(place(h.hidden, 0, 0));
    m_hiddenCount = h.hidden.size / 8;
    // Only a delta names a base and hides rows of it.
    const bool delta = (h.flags & kDelta) != 0;
    const bool deltaFields = delta || (h.baseChecksum == 0 && h.hidden.size == 0);
    if (!m_rowids || !m_rankOf || !m_byRank || !m_p || !m_pKind || !m_columns[0] || !m_columns[1] || !m_texts || !m_hits || !m_hitTexts || !m_subjectIds || !m_branches || !m_branchIds
        || h.branchIds.size % 8 != 0 || !m_hidden || h.hidden.size % 8 != 0 || !deltaFields) {
        close();
        return false;
    }
    return true;
}

bool SearchFileReader::openBlocks()
{
    const Header &h = *m_header;
    m_bodyStart = sizeof(Header);
    m_bodyEnd = h.blockSums.offset;
    if (m_bodyEnd < m_bodyStart || m_bodyEnd > m_size || m_bodyEnd % 8 != 0 || h.blockSums.size != m_size - m_bodyEnd
        || h.blockSums.size != blockCount(m_bodyEnd - m_bodyStart) * sizeof(uint64_t))
        return false;
    m_blockSums = reinterpret_cast<const uint64_t *>(m_map + m_bodyEnd);
    if (checksum(m_blockSums, size_t(h.blockSums.size)) != h.blockSumsChecksum)
        return false;
    const size_t blocks = size_t(h.blockSums.size / sizeof(uint64_t));
    m_blockState.reset(new std::atomic<uint8_t>[blocks]);
    for (size_t b = 0; b < blocks; ++b)
        m_blockState[b].store(kUnchecked, std::memory_order_relaxed);
    return true;
}

bool SearchFileReader::checkBlock(uint64_t block) const
{
    std::atomic<uint8_t> &state = m_blockState[block];
    if (state.load(std::memory_order_relaxed) == kDamaged)
        return false;
    const uint64_t from = m_bodyStart + block * kBlockSize;
    const uint64_t size = std::min(kBlockSize, m_bodyEnd - from);
    const bool ok = checksum(m_map + from, size_t(size), block) == m_blockSums[block];
    // Two threads may check the same block: both find the same.
    state.store(ok ? kSound : kDamaged, std::memory_order_relaxed);
    return ok;
}

bool SearchFileReader::readTexts(uint64_t from, uint64_t to, std::string &buffer, const char *&at) const
{
    if (from > to || to > m_textsSize)
        return false;
    const uint64_t textsAt = uint64_t(m_texts - m_map);
    const uint64_t first = (textsAt + from - m_bodyStart) / kBlockSize;
    const uint64_t last = to == from ? first : (textsAt + to - 1 - m_bodyStart) / kBlockSize;
    const uint64_t readFrom = m_bodyStart + first * kBlockSize;
    const uint64_t readTo = std::min(m_bodyEnd, m_bodyStart + (last + 1) * kBlockSize);
    if (readTo < readFrom)
        return false;
    buffer.resize(size_t(readTo - readFrom));
    uint64_t done = 0;
    while (done < readTo - readFrom) {
        const ssize_t n = ::pread(m_fd, &buffer[size_t(done)], size_t(readTo - readFrom - done), off_t(readFrom + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += uint64_t(n);
    }
    // Checked in the copy, which is what the search reads.
    for (uint64_t b = first; b <= last; ++b) {
        std::atomic<uint8_t> &state = m_blockState[b];
        const uint8_t known = state.load(std::memory_order_relaxed);
        if (known == kSound)
            continue;
        if (known == kDamaged)
            return false;
        const uint64_t blockAt = m_bodyStart + b * kBlockSize;
        const uint64_t size = std::min(kBlockSize, m_bodyEnd - blockAt);
        const bool ok = checksum(buffer.data() + (blockAt - readFrom), size_t(size), b) == m_blockSums[b];
        state.store(ok ? kSound : kDamaged, std::memory_order_relaxed);
        if (!ok)
            return false;
    }
    at = buffer.data() + (textsAt + from - readFrom);
    return true;
}

void SearchFileReader::mapInBackground()
{
    if (m_mapping || !m_map)
        return;
    m_mapping = std::make_unique<std::thread>([this] {
        constexpr uint64_t kStep = uint64_t(4) << 20;
        const uint64_t pageMask = uint64_t(::sysconf(_SC_PAGESIZE)) - 1;
        const uint64_t textsAt = uint64_t(m_texts - m_map);
        for (uint64_t at = 0; at < m_textsSize && !m_stopMapping.load(std::memory_order_relaxed);) {
            const uint64_t end = std::min(m_textsSize, at + kStep);
            const uint64_t from = (textsAt + at) & ~pageMask;
#ifdef MADV_POPULATE_READ
            if (::madvise(const_cast<char *>(m_map) + from, size_t(textsAt + end - from), MADV_POPULATE_READ) != 0)
#endif
            {
                volatile char sink = 0;
                for (uint64_t p = from; p < textsAt + end; p += pageMask + 1)
                    sink = sink + m_map[p];
            }
            at = end;
            m_textsMapped.store(at, std::memory_order_release);
        }
    });
}

bool SearchFileReader::checkAll() const
{
    if (m_bodyEnd > m_bodyStart && !sound(m_map + m_bodyStart, size_t(m_bodyEnd - m_bodyStart)))
        return false;
    const uint64_t rows = m_header->rows;
    for (uint64_t r = 0; r < rows; ++r) {
        const char *data = nullptr;
        uint32_t place = 0;
        for (const TextRef *column : m_columns) {
            if (!bytes(column[r], data))
                return false;
        }
        if (!hitAt(size_t(r), place))
            return false;
    }
    const int64_t *hiddenRows = nullptr;
    size_t hiddenCount = 0;
    if (!hidden(hiddenRows, hiddenCount))
        return false;
    for (uint64_t s = 0; s < m_header->subjects; ++s) {
        const int64_t *ids = nullptr;
        size_t count = 0;
        uint64_t rowFirst = 0;
        uint64_t rowCount = 0;
        if (!branch(m_subjectIds[s], ids, count, rowFirst, rowCount) || (s > 0 && m_subjectIds[s] <= m_subjectIds[s - 1]))
            return false;
    }
    return true;
}

bool SearchFileReader::hit(size_t row, std::string_view &out) const
{
    const TextRef &ref = m_hits[row];
    if (!sound(&ref, sizeof ref) || ref.offset > m_hitTextsSize || ref.size > m_hitTextsSize - ref.offset
        || !sound(m_hitTexts + ref.offset, ref.size))
        return false;
    out = std::string_view(m_hitTexts + ref.offset, ref.size);
    return true;
}

bool SearchFileReader::rankAt(size_t row, uint32_t &place) const
{
    if (!sound(m_rankOf + row, sizeof *m_rankOf) || !sound(m_rowids + row, sizeof *m_rowids))
        return false;
    place = m_rankOf[row];
    return place < m_header->rows && sound(m_byRank + place, sizeof *m_byRank) && m_byRank[place] == row;
}

bool SearchFileReader::hitAt(size_t row, uint32_t &place) const
{
    std::string_view fields;
    return rankAt(row, place) && hit(row, fields);
}

bool SearchFileReader::hidden(const int64_t *&rowids, size_t &count) const
{
    const size_t n = size_t(m_hiddenCount);
    if (!sound(m_hidden, n * sizeof *m_hidden))
        return false;
    for (size_t i = 1; i < n; ++i) {
        if (m_hidden[i] <= m_hidden[i - 1])
            return false;
    }
    rowids = m_hidden;
    count = n;
    return true;
}

bool SearchFileReader::parents(const int64_t *&p, const uint8_t *&kind) const
{
    const size_t n = rows();
    if (!sound(m_p, n * sizeof *m_p) || !sound(m_pKind, n))
        return false;
    p = m_p;
    kind = m_pKind;
    return true;
}

bool SearchFileReader::branch(int64_t subject, const int64_t *&ids, size_t &count, uint64_t &rowFirst,
                              uint64_t &rowCount) const
{
    const size_t n = size_t(m_header->subjects);
    if (!sound(m_subjectIds, n * sizeof *m_subjectIds))
        return false;
    size_t low = 0;
    size_t high = n;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (m_subjectIds[mid] < subject)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == n || m_subjectIds[low] != subject)
        return false;
    const Branch &b = m_branches[low];
    if (!sound(&b, sizeof b))
        return false;
    if (b.idFirst > m_branchIdCount || b.idCount > m_branchIdCount - b.idFirst || b.idCount == 0)
        return false;
    if (b.rowCount != kNoRun && (b.rowFirst > m_header->rows || b.rowCount > m_header->rows - b.rowFirst))
        return false;
    if (!sound(m_branchIds + b.idFirst, size_t(b.idCount) * sizeof *m_branchIds))
        return false;
    ids = m_branchIds + b.idFirst;
    count = size_t(b.idCount);
    rowFirst = b.rowFirst;
    rowCount = b.rowCount;
    return true;
}

} // namespace qakb
