#include "SearchFile.h"

#include <cstring>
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
        && std::memcmp(header, o.header, sizeof header) == 0;
}

uint64_t checksum(const void *bytes, size_t size, uint64_t hash)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace searchfile

using namespace searchfile;

namespace {

// A log or journal beside the database that holds something: the file alone
// may not be the database then (committed pages in a -wal file, or a
// transaction under way or cut short with a -journal).
bool holdsChanges(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_size > 0;
}

} // namespace

DatabaseStamp::Result DatabaseStamp::take(const std::string &dbFile, Stamp &out)
{
    const std::string wal = dbFile + "-wal";
    const std::string journal = dbFile + "-journal";
    if (holdsChanges(wal) || holdsChanges(journal))
        return Result::Changing;
    // Not blocking: a pipe planted in the database's place must not make
    // the search wait for a writer (it is no regular file and refused).
    const int fd = ::open(dbFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Result::Missing;
    struct stat st;
    Stamp stamp;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::pread(fd, stamp.header, sizeof stamp.header, 0) == ssize_t(sizeof stamp.header);
    ::close(fd);
    if (!read)
        return Result::Missing;
    // Looked at again: a log that came and went while the header was read
    // leaves a later modification time, one that is still there is seen.
    if (holdsChanges(wal) || holdsChanges(journal))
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

bool DatabaseStamp::settled(const Stamp &stamp, int seconds)
{
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return int64_t(now.tv_sec) - stamp.mtimeSec > seconds;
}

SearchFileReader::~SearchFileReader()
{
    close();
}

void SearchFileReader::close()
{
    if (m_map)
        ::munmap(const_cast<char *>(m_map), m_size);
    m_map = nullptr;
    m_size = 0;
    m_header = nullptr;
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
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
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
    // An area lies inside the file, after the header, 8-byte aligned, and
    // holds `count` items of `item` bytes (count 0: any size).
    auto place = [&](const Area &area, uint64_t count, uint64_t item) -> const char * {
        if (area.offset < sizeof(Header) || area.offset > m_size || area.size > m_size - area.offset
            || area.offset % 8 != 0 || (item != 0 && area.size != count * item))
            return nullptr;
        return m_map + area.offset;
    };
    if (!headerOk) {
        close();
        return false;
    }
    m_rowids = reinterpret_cast<const int64_t *>(place(h.rowids, h.rows, 8));
    m_rankOf = reinterpret_cast<const uint32_t *>(place(h.rankOf, h.rows, 4));
    m_byRank = reinterpret_cast<const uint32_t *>(place(h.byRank, h.rows, 4));
    m_p = reinterpret_cast<const int64_t *>(place(h.p, h.rows, 8));
    m_pKind = reinterpret_cast<const uint8_t *>(place(h.pKind, h.rows, 1));
    m_q = reinterpret_cast<const TextRef *>(place(h.q, h.rows, sizeof(TextRef)));
    m_a = reinterpret_cast<const TextRef *>(place(h.a, h.rows, sizeof(TextRef)));
    m_texts = place(h.texts, 0, 0);
    m_textsSize = h.texts.size;
    m_hits = reinterpret_cast<const TextRef *>(place(h.hits, h.rows, sizeof(TextRef)));
    m_hitTexts = place(h.hitTexts, 0, 0);
    m_hitTextsSize = h.hitTexts.size;
    m_subjectIds = reinterpret_cast<const int64_t *>(place(h.subjectIds, h.subjects, 8));
    m_branches = reinterpret_cast<const Branch *>(place(h.branches, h.subjects, sizeof(Branch)));
    m_branchIds = reinterpret_cast<const int64_t *>(place(h.branchIds, 0, 0));
    m_branchIdCount = h.branchIds.size / 8;
    if (!m_rowids || !m_rankOf || !m_byRank || !m_p || !m_pKind || !m_q || !m_a || !m_texts || !m_hits || !m_hitTexts || !m_subjectIds
        || !m_branches || !m_branchIds || h.branchIds.size % 8 != 0) {
        close();
        return false;
    }
    return true;
}

bool SearchFileReader::checkAll() const
{
    const uint64_t rows = m_header->rows;
    for (uint64_t r = 0; r < rows; ++r) {
        const char *data = nullptr;
        uint32_t place = 0;
        if (!bytes(m_q[r], data) || !bytes(m_a[r], data) || !hitAt(size_t(r), place))
            return false;
    }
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
    if (ref.offset > m_hitTextsSize || ref.size > m_hitTextsSize - ref.offset)
        return false;
    out = std::string_view(m_hitTexts + ref.offset, ref.size);
    return true;
}

bool SearchFileReader::branch(int64_t subject, const int64_t *&ids, size_t &count, uint64_t &rowFirst,
                              uint64_t &rowCount) const
{
    const size_t n = size_t(m_header->subjects);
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
    if (b.idFirst > m_branchIdCount || b.idCount > m_branchIdCount - b.idFirst || b.idCount == 0)
        return false;
    if (b.rowCount != kNoRun && (b.rowFirst > m_header->rows || b.rowCount > m_header->rows - b.rowFirst))
        return false;
    ids = m_branchIds + b.idFirst;
    count = size_t(b.idCount);
    rowFirst = b.rowFirst;
    rowCount = b.rowCount;
    return true;
}

} // namespace qakb
