#pragma once
// The search file: what a search needs of the question table, kept beside the
// database (Data.db.search), so that a search that runs once and ends reads
// a few compact arrays instead of the whole table.
//
// It holds every row's rowid and P, its Q and A in a one-byte code where
// they fit it (CharCode; else as stored), the rendered P and Q2 a hit
// prints, and the branch of every subject. The rows are kept in the order
// of their subjects in the subject tree (pre-order; rowid order within a
// subject; rows of no subject last), and their texts in the same order
// (every question, then every answer), whatever the order of the rowids: the
// rows of a branch are a run, and so are their questions and their
// answers. Folding (FoldUtf8) maps each character to one character or none
// and the code holds the fold of every character it holds, so a folded
// search folds coded bytes through a table of 256 (CharCode::foldTable());
// each text says whether folding leaves it as it is.
//
// Nothing in it is trusted unless the stamp it was made under matches the
// database as it is now (DatabaseStamp): the database file's identity,
// size, modification and change times to the nanosecond and its first 100
// bytes (change counter, page count, schema cookie), and the same of its
// write-ahead log when there is one holding anything (with the log's first
// 32 bytes: its salts and checkpoint sequence), with no rollback journal
// beside it holding changes. A file is only made once the clock has moved past the times of
// the database and its log, so that any later change gives later times.
//
// A delta (kDelta) is a small file of the same layout written beside a
// base file: the rows changed since the base was made, the whole subject
// table, the base's header checksum and the rowids of the base's rows it
// replaces or deletes (hidden).
//
// Written and read by the same build (kVersion changes whenever the layout
// or what a hit prints changes). The reader checks the header's checksum and
// every area's place before using any of it, and every reference before
// following it, so a damaged file is refused, never followed outside itself.
// The body (every area but the block checksums at its end) carries a
// checksum per block of kBlockSize bytes: a block is checked when a search
// first reads from it, so that a damaged file never gives an answer and a
// search in a small branch does not read the whole file.
//
// No Qt here: qakb-cli's quick search reads it without loading Qt.
#include "match/CharCode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qakb {

namespace searchfile {

constexpr char kMagic[8] = {'Q', 'A', 'K', 'B', 'S', 'R', 'C', 'H'};
constexpr uint32_t kVersion = 6;
// The body's checksums cover it in blocks of this many bytes (the last one
// shorter), from the end of the header.
constexpr uint64_t kBlockSize = uint64_t(64) << 10;
// The name beside the database file.
constexpr const char *kSuffix = ".search";

// A text in the file's text area.
struct TextRef
{
    uint64_t offset;   // from the start of the text area
    uint32_t size;     // bytes
    uint32_t likeSize; // bytes before the first NUL (what LIKE looks at)
    uint8_t isNull;    // NULL (offset and sizes 0)
    uint8_t coded;     // in the file's code, else as stored (UTF-8)
    uint8_t plain;     // LikePattern::isPlain() of the likeSize bytes
    uint8_t foldKeeps; // folding leaves the text as it is
    uint8_t pad[4];
};
static_assert(sizeof(TextRef) == 24, "TextRef is stored as it is");

// A range of bytes from the start of the file.
struct Area
{
    uint64_t offset;
    uint64_t size;
};

// A subject's branch: its SubIDs in pre-order, and the rows filed under them
// when those are one run of rows (rowCount kNoRun when not: the rows are then
// found by their P).
struct Branch
{
    uint64_t idFirst; // in the branchIds area
    uint64_t idCount;
    uint64_t rowFirst;
    uint64_t rowCount;
};
constexpr uint64_t kNoRun = ~uint64_t(0);

// The database file as it was when the search file was made.
struct Stamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    // The inode's change time: unlike the modification time no touch can
    // set it back, and every write (a checkpoint of a write-ahead log that
    // leaves the header's change counter as it was, an edit of raw bytes)
    // moves it on.
    int64_t ctimeSec = 0;
    int64_t ctimeNsec = 0;
    uint8_t header[100] = {}; // the database's first 100 bytes
    uint8_t wal = 0;          // a write-ahead log is beside it: the wal fields describe it
    uint8_t pad[3] = {};
    uint64_t walDevice = 0;
    uint64_t walInode = 0;
    uint64_t walSize = 0;
    int64_t walMtimeSec = 0;
    int64_t walMtimeNsec = 0;
    int64_t walCtimeSec = 0;
    int64_t walCtimeNsec = 0;
    uint8_t walHeader[32] = {}; // the log's first 32 bytes (zeros when shorter)
    bool operator==(const Stamp &other) const;
    bool operator!=(const Stamp &other) const { return !(*this == other); }
};
static_assert(sizeof(Stamp) == 248, "Stamp is stored as it is");

enum Flags : uint32_t {
    kPUsable = 1, // P holds only integers and NULL: the branch test is exact
    kQUsable = 2, // Q holds only texts and NULL: LIKE on Q is exact
    kAUsable = 4,
    kDelta = 8,   // a delta over the base file whose header checksum is baseChecksum
};

enum PKind : uint8_t { kPNull = 0, kPInteger = 1 };

struct Header
{
    char magic[8];
    uint32_t version;
    uint32_t headerSize;
    uint64_t fileSize;
    Stamp stamp;
    uint64_t rows;
    uint64_t subjects;
    uint32_t flags;
    uint32_t codeSize;              // characters of the code above ASCII
    uint32_t likeLimit;             // the longest LIKE pattern the database takes, in bytes
    uint32_t pad;
    uint32_t codePoints[CharCode::kCodes];
    uint64_t codeFrequency[256];
    Area rowids;     // int64_t[rows]
    Area rankOf;     // uint32_t[rows]: the place of each row's rowid among all rowids, ascending
    Area byRank;     // uint32_t[rows]: the row of each such place
    Area p;          // int64_t[rows]
    Area pKind;      // uint8_t[rows] (PKind)
    Area q;          // TextRef[rows]
    Area a;          // TextRef[rows]
    Area texts;      // the bytes of Q, then of A, both in the order of the rows
    Area hits;       // TextRef[rows]: what a hit prints between "P": and its rowid
    Area hitTexts;   // their bytes
    Area subjectIds; // int64_t[subjects], ascending
    Area branches;   // Branch[subjects]
    Area branchIds;  // int64_t[]: SubIDs of branches in pre-order
    uint64_t baseChecksum; // a delta: the checksum of its base's header; 0 in a base file
    Area hidden;     // int64_t[], ascending: a delta's rowids of base rows it replaces or deletes; empty in a base file
    // uint64_t[]: the checksum of each block of the body, seeded with the
    // block's number; last in the file (every other area lies before it).
    Area blockSums;
    uint64_t blockSumsChecksum; // of the blockSums area
    uint64_t checksum; // of the header, this field 0
};
static_assert(sizeof(Header) % 8 == 0, "the body begins 8-byte aligned");

// A 64-bit hash of bytes taken 64 at a time in eight lanes (the XXH3
// scheme, with SSE2 where there is), the last ones as XXH64 takes them:
// many bytes per cycle.
uint64_t checksum(const void *bytes, size_t size, uint64_t seed = 0);
// The same sum taken 16 bytes a step (`wide` false) or 32 where the
// processor has AVX2 (`wide` true; else as false): equal for all bytes.
uint64_t checksum(const void *bytes, size_t size, uint64_t seed, bool wide);
// Whether checksum() takes the wide steps here.
bool wideChecksums();
// Blocks of a body of `size` bytes.
inline uint64_t blockCount(uint64_t size)
{
    return (size + kBlockSize - 1) / kBlockSize;
}

} // namespace searchfile

// The stamp of a database file now. take() opens the database file once per
// process and keeps the descriptor (closing a descriptor of a file would give
// up the process's locks on it, its SQLite connections' included): it may be
// called beside connections to the same database at any time.
class DatabaseStamp
{
public:
    enum class Result {
        Ok,
        Missing,   // no such file, or not one we can read
        Changing,  // a rollback journal beside it holds changes
    };
    static Result take(const std::string &dbFile, searchfile::Stamp &out);
    // How long from now until the clock has moved past the stamp's times by
    // more than the file system's step (nanosecond times move in ticks of
    // the kernel's clock; files with whole-second times in seconds): a
    // change made after that gives later times. 0 when it has.
    static int64_t msUntilSettled(const searchfile::Stamp &stamp);
};

// A search file opened for reading: mapped, its layout checked. Every
// accessor that reads the body checks the blocks it reads first (once per
// block and reader; threads may share a reader) and says false, or gives
// null, when one of them is damaged.
class SearchFileReader
{
public:
    SearchFileReader() = default;
    ~SearchFileReader();
    SearchFileReader(const SearchFileReader &) = delete;
    SearchFileReader &operator=(const SearchFileReader &) = delete;

    // False when the file is missing, of another version or damaged.
    bool open(const std::string &path);
    const searchfile::Header &header() const { return *m_header; }
    // Every block checked and every reference of the file followed once:
    // true when all of them are sound. open() checks the header and the
    // layout only; a search checks what it reads.
    bool checkAll() const;
    size_t rows() const { return size_t(m_header->rows); }
    const CharCode &code() const { return m_code; }
    // The fold of each code (CharCode::foldTable()); null when the file's
    // code does not hold the fold of every character it holds.
    const uint8_t *foldTable() const { return m_canFold ? m_foldTable : nullptr; }

    // column 0: Q, 1: A; null when damaged.
    const searchfile::TextRef *text(int column, size_t row) const
    {
        const searchfile::TextRef *ref = m_columns[column & 1] + row;
        return sound(ref, sizeof *ref) ? ref : nullptr;
    }
    // The bytes of a text; false when the reference points outside the file
    // or they are damaged.
    bool bytes(const searchfile::TextRef &ref, const char *&data) const
    {
        if (ref.offset > m_textsSize || ref.size > m_textsSize - ref.offset || ref.likeSize > ref.size
            || !sound(m_texts + ref.offset, ref.size))
            return false;
        data = m_texts + ref.offset;
        return true;
    }
    // The bytes of the texts at [from, to) of the text area, read into
    // `buffer` (whole blocks, each checked in the copy unless it was
    // before): `at` then points at the byte at `from`. A search that reads
    // a run of texts reads them so while the mapping is not in place: the
    // first touch of each mapped page costs more than reading it. False
    // when the file cannot be read there or is damaged.
    bool readTexts(uint64_t from, uint64_t to, std::string &buffer, const char *&at) const;
    // The texts below this offset of the text area are mapped in
    // (mapInBackground()): reading them through the mapping is cheapest.
    uint64_t textsMapped() const { return m_textsMapped.load(std::memory_order_acquire); }
    // Maps the texts in on a thread of its own, at the pace of the system,
    // for a reader kept open for many searches; ends with the reader.
    void mapInBackground();
    // What a hit prints for a row; false when damaged.
    bool hit(size_t row, std::string_view &out) const;
    // A row's place in rowid order (rows in rowid order: byRank(place) is
    // the row), checked both ways and with its rowid: false when the file
    // is damaged there. What the row's hit prints is not looked at.
    bool rankAt(size_t row, uint32_t &place) const;
    // rankAt() and what the row's hit prints (hit()) checked too.
    bool hitAt(size_t row, uint32_t &place) const;
    // The row at a place, and a row's rowid: only for a row and place
    // rankAt() or hitAt() has found sound.
    uint32_t byRank(uint32_t place) const { return m_byRank[place]; }
    int64_t rowid(size_t row) const { return m_rowids[row]; }
    // Every row's P and its kind (PKind); false when damaged.
    bool parents(const int64_t *&p, const uint8_t *&kind) const;
    // The branch of a subject: its SubIDs in pre-order and its run of rows
    // (rowCount kNoRun when its rows are not one run); false when there is
    // no such subject or the file is damaged.
    bool branch(int64_t subject, const int64_t *&ids, size_t &count, uint64_t &rowFirst,
                uint64_t &rowCount) const;
    // A delta's hidden rowids (ascending; none in a base file); false when
    // damaged or out of order.
    bool hidden(const int64_t *&rowids, size_t &count) const;

private:
    void close();
    // True when the blocks holding these bytes of the body are sound.
    bool sound(const void *at, size_t size) const
    {
        if (size == 0)
            return true;
        const uint64_t from = uint64_t(static_cast<const char *>(at) - m_map) - m_bodyStart;
        const uint64_t last = (from + size - 1) / searchfile::kBlockSize;
        for (uint64_t b = from / searchfile::kBlockSize; b <= last; ++b) {
            if (m_blockState[b].load(std::memory_order_relaxed) != kSound && !checkBlock(b))
                return false;
        }
        return true;
    }
    bool checkBlock(uint64_t block) const;
    // The block checksums' place and their own checksum; false when wrong.
    bool openBlocks();

    enum BlockState : uint8_t { kUnchecked = 0, kSound = 1, kDamaged = 2 };

    const char *m_map = nullptr;
    size_t m_size = 0;
    int m_fd = -1;
    std::atomic<uint64_t> m_textsMapped{0};
    std::atomic<bool> m_stopMapping{false};
    std::unique_ptr<std::thread> m_mapping;
    const searchfile::Header *m_header = nullptr;
    CharCode m_code;
    const int64_t *m_rowids = nullptr;
    const uint32_t *m_rankOf = nullptr;
    const uint32_t *m_byRank = nullptr;
    const int64_t *m_p = nullptr;
    const uint8_t *m_pKind = nullptr;
    const searchfile::TextRef *m_columns[2] = {}; // Q, A
    uint8_t m_foldTable[256] = {};
    bool m_canFold = false;
    const char *m_texts = nullptr;
    uint64_t m_textsSize = 0;
    const searchfile::TextRef *m_hits = nullptr;
    const char *m_hitTexts = nullptr;
    uint64_t m_hitTextsSize = 0;
    const int64_t *m_subjectIds = nullptr;
    const searchfile::Branch *m_branches = nullptr;
    const int64_t *m_branchIds = nullptr;
    uint64_t m_branchIdCount = 0;
    const int64_t *m_hidden = nullptr;
    uint64_t m_hiddenCount = 0;
    uint64_t m_bodyStart = 0;
    uint64_t m_bodyEnd = 0; // where the block checksums begin
    const uint64_t *m_blockSums = nullptr;
    std::unique_ptr<std::atomic<uint8_t>[]> m_blockState;
};

} // namespace qakb
