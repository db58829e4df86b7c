#include "data/search/SearchFileWriter.h"

#include "data/Database.h"
#include "match/FastLike.h"
#include "data/search/HitFields.h"
#include "data/PrivateFolder.h"
#include "data/SubjectHierarchy.h"
#include "match/SearchFile.h"
#include "match/SearchLayers.h"
#include "core/OutputFile.h"
#include "core/search/Fold.h"
#include "match/FoldUtf8.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qakb {

using namespace qakb::searchfile;

namespace {

// An empty buffer with room for `size` bytes: one of `free` (buffers given
// back, their memory kept) when there is one, else a new one. The caller
// holds whatever lock guards `free`.
std::string reusedBuffer(std::vector<std::string> &free, size_t size)
{
    std::string out;
    if (!free.empty()) {
        out = std::move(free.back());
        free.pop_back();
    }
    out.clear();
    out.reserve(size);
    return out;
}

// How many times the database may change under a write before it gives up
// for now.
constexpr int kAttempts = 3;

// Texts read to make the code: every 32nd of this many rowid ranges (a
// 32nd of the texts, from all over the table).
constexpr int kSampleRanges = 256;
constexpr int kSampleEvery = 32;

// A write stopped because it was asked to.
struct Cancelled
{
};
// The database cannot be read, or the folder cannot take the file.
struct Failure
{
};

// One thread that writes (and sums) what the reading thread has gathered,
// in the order given, so that reading the database and writing the file go
// on at once. At most kPending buffers wait: memory stays bounded.
class Background
{
public:
    Background() : m_thread([this] { run(); }) {}
    ~Background()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // Runs task after every task posted before it.
    void post(std::function<void()> task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_tasks.size() < kPending; });
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
    }
    // Waits for every task posted; throws Failure when one failed.
    void drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
        if (m_failed)
            throw Failure{};
    }
    // Drops the tasks not yet begun and waits for the one under way: what
    // they would use is about to go (a write given up half way).
    void abandon()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_tasks.clear();
        m_room.notify_all();
        m_room.wait(lock, [this] { return !m_busy; });
    }
    // Waits until every task posted has run (or been passed over after a
    // failure), without a word on failures: for one who is about to go.
    void settle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
    }
    // A buffer of `size` bytes' room, empty: one given back, or a new one.
    std::string buffer(size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return reusedBuffer(m_free, size);
    }
    void giveBack(std::string &&buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    static constexpr size_t kPending = 6;

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_busy = true;
            lock.unlock();
            bool ok = true;
            try {
                if (!m_failed)
                    task();
            } catch (...) {
                ok = false;
            }
            lock.lock();
            m_busy = false;
            m_failed = m_failed || !ok;
            m_room.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::string> m_free;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};

// Appends bytes to a buffer that holds at most `limit`, handing it on with
// full() each time it fills.
template<typename Full>
void appendInPieces(std::string &buffer, size_t limit, const char *bytes, size_t size, Full full)
{
    while (size > 0) {
        const size_t take = std::min(size, limit - buffer.size());
        buffer.append(bytes, take);
        bytes += take;
        size -= take;
        if (buffer.size() == limit)
            full();
    }
}

// Appends to the new file in large pieces, and sums the body's blocks on
// the way (from beginBlocks() to endBlocks()). Every piece but the last
// ends where a 2 MiB stretch of the file ends, so that the system keeps the
// new file's pages in memory in 2 MiB units: a process that maps the file
// then maps each unit at once instead of 512 pages one by one, which is what
// a search that reads the file once and ends spends most of its time on.
// The writing and summing happen on the background thread.
class Output
{
public:
    Output(AtomicOutputFile &file, Background &background)
        : m_file(file), m_background(background), m_buffer(background.buffer(kBuffer))
    {
    }
    ~Output() { m_background.settle(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void put(const void *bytes, size_t size)
    {
        m_position += size;
        const char *from = static_cast<const char *>(bytes);
        while (size > 0) {
            // The buffer ends at the next multiple of kBuffer in the file.
            const size_t room = kBuffer - size_t(m_bufferStart % kBuffer) - m_buffer.size();
            const size_t take = std::min(size, room);
            m_buffer.append(from, take);
            from += take;
            size -= take;
            if (take == room)
                flush();
        }
    }
    template<typename T>
    void putArray(const std::vector<T> &items)
    {
        put(items.data(), items.size() * sizeof(T));
    }
    void align()
    {
        static const char zeros[8] = {};
        if (m_position % 8 != 0)
            put(zeros, size_t(8 - m_position % 8));
    }
    uint64_t position() const { return m_position; }
    Area area(uint64_t from) const { return Area{from, m_position - from}; }
    void beginBlocks()
    {
        m_summing = true;
        m_sumFrom = m_buffer.size();
    }
    // The checksums of the blocks put since beginBlocks().
    std::vector<uint64_t> endBlocks()
    {
        flush();
        m_summing = false;
        m_background.post([this] {
            if (!m_partial.empty())
                m_sums.push_back(checksum(m_partial.data(), m_partial.size(), m_sums.size()));
            m_partial.clear();
        });
        m_background.drain();
        return std::move(m_sums);
    }
    void finish()
    {
        flush();
        m_background.drain();
    }

private:
    static constexpr size_t kBuffer = size_t(4) << 20;
    static_assert(kBuffer % (size_t(2) << 20) == 0, "pieces end where 2 MiB stretches of the file end");

    void flush()
    {
        auto full = std::make_shared<std::string>(std::move(m_buffer));
        m_bufferStart += full->size();
        m_buffer = m_background.buffer(kBuffer);
        const bool summing = m_summing;
        const size_t sumFrom = m_sumFrom;
        m_sumFrom = 0;
        m_background.post([this, full, summing, sumFrom] {
            const std::string &b = *full;
            if (summing)
                sum(b.data() + sumFrom, b.size() - sumFrom);
            if (!b.empty() && m_file.write(b.data(), qint64(b.size())) != qint64(b.size()))
                throw Failure{};
            m_background.giveBack(std::move(*full));
        });
    }
    // The blocks these bytes complete, in order; a block's start waits in
    // m_partial for the rest of it (on the background thread).
    void sum(const char *bytes, size_t size)
    {
        if (!m_partial.empty()) {
            const size_t take = std::min(size, size_t(kBlockSize) - m_partial.size());
            m_partial.append(bytes, take);
            bytes += take;
            size -= take;
            if (m_partial.size() < kBlockSize)
                return;
            m_sums.push_back(checksum(m_partial.data(), m_partial.size(), m_sums.size()));
            m_partial.clear();
        }
        for (; size >= kBlockSize; bytes += kBlockSize, size -= kBlockSize)
            m_sums.push_back(checksum(bytes, size_t(kBlockSize), m_sums.size()));
        m_partial.assign(bytes, size);
    }

    AtomicOutputFile &m_file;
    Background &m_background;
    std::string m_buffer;
    uint64_t m_position = 0;
    uint64_t m_bufferStart = 0; // where m_buffer goes in the file
    bool m_summing = false;
    size_t m_sumFrom = 0;          // in m_buffer, where the summed bytes begin
    std::vector<uint64_t> m_sums;  // the background thread's until drained
    std::string m_partial;         // the background thread's
};

// Bytes kept aside in an unnamed file beside the new one until they can
// take their place in it (the texts of one kind, in the order read),
// written on the background thread.
class Spool
{
public:
    Spool(const std::string &dir, Background &background) : m_background(background)
    {
        m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string name = dir + "/.qakb-spool-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.c_str());
        }
        if (m_fd < 0)
            throw Failure{};
        m_buffer = m_background.buffer(kBuffer);
    }
    ~Spool()
    {
        m_background.settle();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Where the bytes go, from the start of the spool.
    uint64_t put(const char *bytes, size_t size)
    {
        const uint64_t at = m_size;
        m_size += size;
        appendInPieces(m_buffer, kBuffer, bytes, size, [this] { flush(); });
        return at;
    }
    uint64_t size() const { return m_size; }
    // Everything kept, onto the output.
    void copyTo(Output &out)
    {
        flush();
        m_background.drain();
        std::string chunk(kBuffer, '\0');
        uint64_t at = 0;
        while (at < m_size) {
            const ssize_t n = ::pread(m_fd, chunk.data(), size_t(std::min<uint64_t>(kBuffer, m_size - at)), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Failure{};
            out.put(chunk.data(), size_t(n));
            at += uint64_t(n);
        }
    }

private:
    static constexpr size_t kBuffer = size_t(4) << 20;
    void flush()
    {
        auto full = std::make_shared<std::string>(std::move(m_buffer));
        m_buffer = m_background.buffer(kBuffer);
        const int fd = m_fd;
        m_background.post([this, full, fd] {
            const char *p = full->data();
            size_t n = full->size();
            while (n > 0) {
                const ssize_t w = ::write(fd, p, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw Failure{};
                p += w;
                n -= size_t(w);
            }
            m_background.giveBack(std::move(*full));
        });
    }

    Background &m_background;
    int m_fd = -1;
    std::string m_buffer;
    uint64_t m_size = 0;
};

// The texts' bytes as they are read, kept aside in an unnamed file in
// streams (one per column and range of the subjects' pre-order) of chunks,
// until they take their place in the file in the order of its rows: a
// stream is then read chunk by chunk and its texts put where they go, a
// window of the file at a time. Chunks are written on the background
// thread; memory holds one chunk a stream.
class TextSpool
{
public:
    struct Chunk
    {
        uint64_t at;     // in the spool file
        uint64_t from;   // in its stream
        uint64_t size;
    };

    TextSpool(const std::string &dir, Background &background, size_t streams)
        : m_background(background), m_streams(streams)
    {
        m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string name = dir + "/.qakb-spool-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.c_str());
        }
        if (m_fd < 0)
            throw Failure{};
    }
    ~TextSpool()
    {
        m_background.settle();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TextSpool(const TextSpool &) = delete;
    TextSpool &operator=(const TextSpool &) = delete;

    // Where the bytes go, from the start of their stream.
    uint64_t put(size_t stream, const char *bytes, size_t size)
    {
        Stream &s = m_streams[stream];
        const uint64_t at = s.size;
        s.size += size;
        if (size > 0 && s.buffer.capacity() < kChunk)
            s.buffer = takeBuffer();
        appendInPieces(s.buffer, kChunk, bytes, size, [&] { flush(s, true); });
        return at;
    }
    // Every chunk written.
    void finish()
    {
        for (Stream &s : m_streams) {
            if (!s.buffer.empty())
                flush(s, false);
        }
        m_background.drain();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string>().swap(m_free);
    }
    const std::vector<Chunk> &chunks(size_t stream) const { return m_streams[stream].chunks; }
    // A stream read for the last time: its pages go back to the system at
    // once, for the file's own (where the file system can).
    void release(size_t stream) const
    {
        for (const Chunk &c : m_streams[stream].chunks)
            ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(c.at), off_t(c.size));
    }
    void read(const Chunk &chunk, std::string &into) const
    {
        into.resize(size_t(chunk.size));
        uint64_t done = 0;
        while (done < chunk.size) {
            const ssize_t n = ::pread(m_fd, &into[size_t(done)], size_t(chunk.size - done), off_t(chunk.at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Failure{};
            done += uint64_t(n);
        }
    }

private:
    static constexpr size_t kChunk = size_t(512) << 10;

    struct Stream
    {
        std::string buffer;
        uint64_t size = 0;    // put
        uint64_t flushed = 0; // in chunks
        std::vector<Chunk> chunks;
    };

    std::string takeBuffer()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return reusedBuffer(m_free, kChunk);
    }
    void flush(Stream &s, bool more)
    {
        auto full = std::make_shared<std::string>(std::move(s.buffer));
        s.buffer = more ? takeBuffer() : std::string();
        const uint64_t at = m_fileSize;
        m_fileSize += full->size();
        s.chunks.push_back({at, s.flushed, uint64_t(full->size())});
        s.flushed += full->size();
        const int fd = m_fd;
        m_background.post([this, full, fd, at] {
            const char *p = full->data();
            size_t n = full->size();
            off_t where = off_t(at);
            while (n > 0) {
                const ssize_t w = ::pwrite(fd, p, n, where);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw Failure{};
                p += w;
                n -= size_t(w);
                where += w;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(std::move(*full));
        });
    }

    Background &m_background;
    int m_fd = -1;
    std::vector<Stream> m_streams;
    uint64_t m_fileSize = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_free;
};

// Every subject's branch as the search command makes it, and where the
// subjects stand in the pre-order of the whole forest: the rows are kept in
// that order, so that a branch (a subject and everything below it, a run of
// the pre-order) has a run of rows.
struct Tree
{
    std::vector<int64_t> subjects; // SubIDs, ascending
    std::vector<Branch> branches;  // of each, rows not yet set
    std::vector<int64_t> ids;      // the forest's pre-order, then branches that are no run of it
    std::vector<std::pair<size_t, size_t>> runs; // of each, its run of the pre-order ([from, to)), or none
    std::unordered_map<int64_t, uint32_t> position; // SubID -> place in the pre-order
    bool uniqueIds = true; // no two subjects share a SubID
    size_t forest = 0;
};

constexpr size_t kNone = ~size_t(0);

Tree readTree(const SubjectHierarchy &hierarchy)
{
    Tree out;
    const QVector<int> order = hierarchy.preorder();
    std::vector<int> at(size_t(hierarchy.size()), -1);
    for (int i = 0; i < order.size(); ++i) {
        at[size_t(order[i])] = i;
        out.ids.push_back(hierarchy.subject(order[i]).id);
    }
    out.forest = out.ids.size();
    for (int node = 0; node < hierarchy.size(); ++node)
        out.subjects.push_back(hierarchy.subject(node).id);
    std::sort(out.subjects.begin(), out.subjects.end());
    const size_t all = out.subjects.size();
    out.subjects.erase(std::unique(out.subjects.begin(), out.subjects.end()), out.subjects.end());
    out.uniqueIds = out.subjects.size() == all;
    for (size_t i = 0; i < out.forest; ++i)
        out.position.emplace(out.ids[i], uint32_t(i));
    for (const int64_t id : out.subjects) {
        const QVector<qint64> branch = hierarchy.branchIds(id);
        const int node = hierarchy.nodeOf(id);
        const int from = node >= 0 ? at[size_t(node)] : -1;
        Branch b{};
        b.idCount = uint64_t(branch.size());
        if (from >= 0 && size_t(from) + size_t(branch.size()) <= out.forest
            && std::equal(branch.begin(), branch.end(), out.ids.begin() + from)) {
            b.idFirst = uint64_t(from);
            out.runs.emplace_back(size_t(from), size_t(from) + size_t(branch.size()));
        } else {
            b.idFirst = out.ids.size();
            out.ids.insert(out.ids.end(), branch.begin(), branch.end());
            out.runs.emplace_back(kNone, kNone);
        }
        out.branches.push_back(b);
    }
    return out;
}

// What a character becomes when folded: 0 when it is deleted.
uint32_t foldTarget(uint32_t c)
{
    const char32_t to = foldCharacter(char32_t(c));
    return to == kFoldDeleted ? 0 : uint32_t(to);
}

// The code of the counted characters in which the fold of every coded
// character is coded too, so that the fold of a coded text is coded: a
// character's fold is counted as more frequent than the character, and
// where that does not settle it the character gives way.
CharCode closedCode(CharCode::Counts &counts)
{
    for (int round = 0;; ++round) {
        CharCode code(counts);
        bool closed = true;
        for (int i = 0; i < code.size(); ++i) {
            const uint32_t c = code.point(i);
            const uint32_t to = foldTarget(c);
            if (to < 0x80 || code.codeOf(to) != 0)
                continue;
            closed = false;
            if (round < 4)
                counts.set(to, std::max(counts.count(to), counts.count(c) + 1));
            else
                counts.set(c, 0);
        }
        if (closed)
            return code;
    }
}

// A text as the file keeps it: coded when the code holds it, else the bytes
// as stored with what LIKE needs to know of them.
struct Kept
{
    const char *data;
    TextRef ref; // offset not set
};

class TextKeeper
{
public:
    explicit TextKeeper(const CharCode &code) : m_code(code) { m_canFold = code.foldTable(m_foldTable); }

    Kept keep(const char *bytes, size_t size)
    {
        TextRef ref{};
        ref.size = uint32_t(size);
        if (size > 0) {
            m_coded.resize(size);
            size_t coded = 0;
            if (m_code.encode(bytes, size, m_coded.data(), coded)) {
                ref.size = uint32_t(coded);
                ref.likeSize = ref.size;
                ref.coded = 1;
                return {m_coded.data(), ref};
            }
        }
        ref.likeSize = uint32_t(LikePattern::textLength(bytes, size));
        ref.plain = LikePattern::isPlain(bytes, ref.likeSize) ? 1 : 0;
        return {bytes, ref};
    }
    // Whether folding leaves a kept text as it is.
    bool foldKeeps(const Kept &kept, const char *stored, size_t storedSize) const
    {
        if (kept.ref.coded)
            return m_canFold && CharCode::foldKeeps(m_foldTable, kept.data, kept.ref.size);
        return !foldChangesUtf8(stored, storedSize);
    }

private:
    const CharCode &m_code;
    uint8_t m_foldTable[256] = {};
    bool m_canFold = false;
    std::string m_coded;
};

// Everything the file holds of each row, in rowid order, but the texts'
// bytes: those go to the output (answers) and spools as they are read.
struct Rows
{
    std::vector<int64_t> rowids;
    std::vector<int64_t> p;
    std::vector<uint8_t> pKind;
    std::vector<uint32_t> key;    // the place of its subject in the pre-order (Tree::forest: none)
    std::vector<TextRef> refs[2]; // Q, A; offsets within their streams of the spool until placed
    std::vector<TextRef> hits;    // offsets within the hit texts
    bool usable[3] = {true, true, true}; // P, Q, A
};

struct Writing
{
    Background background; // last to go: the tasks it runs use the rest
    Database db;
    // A delta: the base's code, the rows it holds (a JSON array of rowids)
    // and the base rows it hides.
    const CharCode *code = nullptr;
    QByteArray rowids;
    const std::vector<int64_t> *hidden = nullptr;
    const std::atomic_bool *cancel = nullptr;
    std::function<void(double)> progress;
    std::string dir;
    uint64_t textsFrom = 0; // where the text area begins in the file
};

void checkCancel(const Writing &w)
{
    if (w.cancel && w.cancel->load(std::memory_order_relaxed))
        throw Cancelled{};
}

// A text column's bytes as SQLite stores them in a UTF-8 database.
std::string_view columnText(sqlite3_stmt *st, int column)
{
    const void *bytes = sqlite3_column_blob(st, column);
    const int size = sqlite3_column_bytes(st, column);
    if (!bytes && size > 0)
        throw std::bad_alloc();
    return std::string_view(bytes ? static_cast<const char *>(bytes) : "", size_t(size));
}

// The characters of a sample of the texts (every 32nd of a number of
// rowid ranges), for the code.
CharCode sampleCode(Writing &w, int64_t low, int64_t high)
{
    CharCode::Counts counts;
    if (high >= low) {
        // Offsets from the lowest rowid, in unsigned arithmetic: the rowids
        // may span the whole 64-bit range.
        const uint64_t last = uint64_t(high) - uint64_t(low);
        const uint64_t step = std::max<uint64_t>(1, last / kSampleRanges);
        const uint64_t stride = step * kSampleEvery;
        Statement st = w.db.prepare(QStringLiteral("SELECT Q, A FROM \"Main\" WHERE rowid BETWEEN ? AND ?"));
        for (uint64_t from = 0;; from += stride) {
            st.reset();
            st.bind(1, qint64(uint64_t(low) + from));
            st.bind(2, qint64(uint64_t(low) + from + std::min(last - from, step - 1)));
            while (st.step()) {
                for (int c = 0; c < 2; ++c) {
                    if (sqlite3_column_type(st.handle(), c) != SQLITE_TEXT)
                        continue;
                    const std::string_view text = columnText(st.handle(), c);
                    const size_t like = LikePattern::textLength(text.data(), text.size());
                    // Texts the code cannot hold whatever the table add nothing.
                    if (like == text.size() && LikePattern::isPlain(text.data(), like))
                        counts.add(text.data(), text.size());
                }
            }
            checkCancel(w);
            if (last - from < stride)
                break;
        }
    }
    return closedCode(counts);
}

// Ranges of the subjects' pre-order whose rows' texts share a stream of
// the spool: each range's texts take one run of the file, read back in a
// pass or a few. Balanced by the rows each subject holds when those are
// known.
struct Buckets
{
    std::vector<uint16_t> of; // place in the pre-order (forest: none) -> range
    size_t count = 1;
};

constexpr size_t kMaxBuckets = 64;
constexpr size_t kRowsPerBucket = 8192;

// `filed`: the rows of each place of the pre-order, empty when not known.
Buckets makeBuckets(size_t forest, const std::vector<size_t> &filed, size_t unfiled, size_t expected)
{
    Buckets out;
    out.count = std::clamp<size_t>(expected / kRowsPerBucket, 1, kMaxBuckets);
    out.of.assign(forest + 1, 0);
    uint64_t total = unfiled;
    for (const size_t n : filed)
        total += n;
    uint64_t before = 0;
    for (size_t k = 0; k <= forest; ++k) {
        if (filed.size() == forest && total > 0) {
            out.of[k] = uint16_t(std::min<uint64_t>(out.count - 1, before * out.count / total));
            before += k < forest ? filed[k] : unfiled;
        } else {
            out.of[k] = uint16_t(uint64_t(k) * out.count / (forest + 1));
        }
    }
    return out;
}

// The texts' destinations while the rows are read: Q and A into streams of
// the text spool, the hit texts into a spool of their own, in the order
// read.
struct Sinks
{
    Sinks(const std::string &dir, Background &background, const Buckets &buckets)
        : buckets(buckets), texts(dir, background, 2 * buckets.count), hitTexts(dir, background)
    {
    }
    size_t stream(size_t bucket, int column) const { return size_t(column) * buckets.count + bucket; }
    Buckets buckets;
    TextSpool texts;
    Spool hitTexts;
};

// Rows as read, gathered for the thread that keeps them: their values and
// the bytes of their texts.
struct Batch
{
    struct Value
    {
        int type = SQLITE_NULL;
        int64_t integer = 0;
        uint64_t offset = 0; // of a text's bytes in `bytes`
        uint32_t size = 0;
    };
    struct Row
    {
        int64_t rowid;
        Value p, q, a, q2;
        int hit = -1; // what the hit prints, in `hits`, when its values are of a rare kind
    };
    std::vector<Row> rows;
    std::string bytes;
    std::vector<QByteArray> hits;
    // What encode() makes of them: each row's Q and A as the file keeps
    // them (offsets in `kept`) and what its hit prints (ending at hitEnds).
    std::string kept;
    std::vector<TextRef> texts; // Q, A of each row
    std::string hitBytes;
    std::vector<size_t> hitEnds;
};

// Keeps the rows a statement gives (rowid, P, Q, A, Q2): this thread steps
// the statements and copies the values out; a thread of its own codes and
// folds the texts and puts them where they go.
class RowReader
{
public:
    RowReader(Writing &w, const CharCode &code, const Tree &tree, Rows &rows, Sinks &sinks, size_t expected)
        : m_w(w), m_code(code), m_tree(tree), m_rows(rows), m_sinks(sinks), m_expected(std::max<size_t>(1, expected))
    {
        m_batch = std::make_shared<Batch>();
    }
    ~RowReader()
    {
        for (auto &encoding : m_encoding) {
            if (encoding.valid())
                encoding.wait();
        }
        m_keeping.abandon();
    }
    // Every row the statement gives; how many.
    size_t readAll(Statement &st)
    {
        size_t n = 0;
        while (st.step()) {
            read(st);
            ++n;
        }
        return n;
    }
    // Waits until every row read is kept.
    void finish()
    {
        post();
        while (!m_encoding.empty())
            keepNext();
        m_keeping.drain();
    }

private:
    static constexpr size_t kBatchBytes = size_t(4) << 20;

    static Batch::Value value(sqlite3_stmt *s, int column, std::string &bytes)
    {
        Batch::Value v;
        v.type = sqlite3_column_type(s, column);
        if (v.type == SQLITE_INTEGER) {
            v.integer = sqlite3_column_int64(s, column);
        } else if (v.type == SQLITE_TEXT) {
            const std::string_view text = columnText(s, column);
            v.offset = bytes.size();
            v.size = uint32_t(text.size());
            bytes.append(text.data(), text.size());
        }
        return v;
    }
    void read(Statement &st)
    {
        sqlite3_stmt *s = st.handle();
        Batch &b = *m_batch;
        Batch::Row row;
        row.rowid = sqlite3_column_int64(s, 0);
        row.p = value(s, 1, b.bytes);
        row.q = value(s, 2, b.bytes);
        row.a = value(s, 3, b.bytes);
        row.q2 = value(s, 4, b.bytes);
        const auto common = [](int type) { return type == SQLITE_NULL || type == SQLITE_INTEGER || type == SQLITE_TEXT; };
        if (!common(row.p.type) || !common(row.q2.type)) {
            row.hit = int(b.hits.size());
            b.hits.push_back(hitFields(st.value(1), st.value(4)));
        }
        b.rows.push_back(row);
        if (b.bytes.size() >= kBatchBytes)
            post();
        if (++m_read % 4096 == 0) {
            checkCancel(m_w);
            if (m_w.progress)
                m_w.progress(0.05 + 0.85 * std::min(1.0, double(m_read) / double(m_expected)));
        }
    }
    // A full batch is encoded on a thread of its own (a few at once), then
    // kept in the order read on the keeping thread.
    void post()
    {
        if (!m_batch->rows.empty()) {
            std::shared_ptr<Batch> full = std::move(m_batch);
            m_batch = std::make_shared<Batch>();
            m_batch->bytes.reserve(kBatchBytes + (size_t(64) << 10));
            const CharCode &code = m_code;
            m_encoding.push_back(std::async(std::launch::async, [full, &code] {
                encode(*full, code);
                return full;
            }));
        }
        while (m_encoding.size() > kEncoding)
            keepNext();
    }
    void keepNext()
    {
        std::shared_ptr<Batch> encoded = m_encoding.front().get();
        m_encoding.pop_front();
        m_keeping.post([this, encoded] {
            for (size_t i = 0; i < encoded->rows.size(); ++i)
                keep(*encoded, i);
        });
    }

    static QVariant variant(const Batch &b, const Batch::Value &v)
    {
        if (v.type == SQLITE_INTEGER)
            return QVariant(qlonglong(v.integer));
        if (v.type == SQLITE_TEXT)
            return QVariant(QString::fromUtf8(b.bytes.data() + v.offset, qsizetype(v.size)));
        return QVariant();
    }
    // The texts of a batch as the file keeps them, and its hits' fields.
    static void encode(Batch &b, const CharCode &code)
    {
        TextKeeper keeper(code);
        b.kept.reserve(b.bytes.size());
        b.texts.reserve(b.rows.size() * 2);
        b.hitEnds.reserve(b.rows.size());
        for (const Batch::Row &row : b.rows) {
            for (const Batch::Value *v : {&row.q, &row.a}) {
                TextRef ref{};
                if (v->type != SQLITE_TEXT) {
                    ref.isNull = 1;
                    ref.foldKeeps = 1;
                } else {
                    const std::string_view text(b.bytes.data() + v->offset, v->size);
                    const Kept kept = keeper.keep(text.data(), text.size());
                    ref = kept.ref;
                    ref.foldKeeps = keeper.foldKeeps(kept, text.data(), text.size()) ? 1 : 0;
                    ref.offset = b.kept.size();
                    b.kept.append(kept.data, kept.ref.size);
                }
                b.texts.push_back(ref);
            }
            const QByteArray fields = row.hit >= 0 ? b.hits[size_t(row.hit)] : hitFields(variant(b, row.p), variant(b, row.q2));
            b.hitBytes.append(fields.constData(), size_t(fields.size()));
            b.hitEnds.push_back(b.hitBytes.size());
        }
    }
    // On the keeping thread: the row's values into the rows' arrays, its
    // texts into the spools.
    void keep(const Batch &b, size_t i)
    {
        const Batch::Row &row = b.rows[i];
        m_rows.rowids.push_back(row.rowid);
        uint32_t key = uint32_t(m_tree.forest);
        if (row.p.type == SQLITE_INTEGER) {
            const auto found = m_tree.position.find(row.p.integer);
            if (found != m_tree.position.end())
                key = found->second;
        }
        m_rows.key.push_back(key);
        const size_t bucket = m_sinks.buckets.of[key];
        switch (row.p.type) {
        case SQLITE_NULL:
            m_rows.p.push_back(0);
            m_rows.pKind.push_back(kPNull);
            break;
        case SQLITE_INTEGER:
            m_rows.p.push_back(row.p.integer);
            m_rows.pKind.push_back(kPInteger);
            break;
        default:
            m_rows.p.push_back(0);
            m_rows.pKind.push_back(kPNull);
            m_rows.usable[0] = false;
            break;
        }
        const Batch::Value *values[2] = {&row.q, &row.a};
        for (int c = 0; c < 2; ++c) {
            TextRef ref = b.texts[2 * i + size_t(c)];
            if (values[c]->type != SQLITE_TEXT && values[c]->type != SQLITE_NULL)
                m_rows.usable[1 + c] = false;
            if (!ref.isNull)
                ref.offset = m_sinks.texts.put(m_sinks.stream(bucket, c), b.kept.data() + ref.offset, ref.size);
            m_rows.refs[c].push_back(ref);
        }
        const size_t hitFrom = i == 0 ? 0 : b.hitEnds[i - 1];
        TextRef hit{};
        hit.size = uint32_t(b.hitEnds[i] - hitFrom);
        hit.likeSize = hit.size;
        hit.offset = m_sinks.hitTexts.put(b.hitBytes.data() + hitFrom, hit.size);
        m_rows.hits.push_back(hit);
    }

    // Batches encoded at once, at most.
    static constexpr size_t kEncoding = 3;

    Writing &m_w;
    const CharCode &m_code;
    const Tree &m_tree;
    Rows &m_rows;
    Sinks &m_sinks;
    size_t m_expected;
    size_t m_read = 0;
    std::shared_ptr<Batch> m_batch;
    std::deque<std::future<std::shared_ptr<Batch>>> m_encoding; // in the order read
    Background m_keeping; // last: its tasks use the rest
};

// An index whose first column is P, by which the rows of a subject are
// found without a scan of the table; empty when there is none.
QString indexOnP(Database &db)
{
    Statement list = db.prepare(QStringLiteral("SELECT name FROM pragma_index_list('Main')"));
    while (list.step()) {
        const QString name = list.text(0);
        Statement info = db.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?) WHERE seqno = 0"));
        info.bind(1, name);
        if (info.step() && info.text(0) == QLatin1String("P"))
            return name;
    }
    return {};
}

QString quoted(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Rows of one subject that follow each other in rowid order, on average,
// for the rows to be read subject by subject.
constexpr size_t kRowsPerRun = 16;

const QString kRowColumns = QStringLiteral("SELECT rowid, P, Q, A, Q2 FROM \"Main\" ");

// Reads every row into `rows` and their texts into the sinks it makes.
// When the rows of each subject mostly lie together in rowid order, subject
// by subject in the pre-order through the index on P (rowid order within),
// then the rows of no subject. When they are scattered (or there is no
// index on P), in rowid order: reading them subject by subject would then
// read the database in no order at all, far slower than a scan once it does
// not fit in memory; the texts take the rows' order when they are placed
// (placeTexts()). The index is read first (it is small): it says which
// rows are filed under a subject of the tree and how many, and a subject's
// rows found by it are counted against that.
void readRows(Writing &w, const CharCode &code, const Tree &tree, Rows &rows, std::unique_ptr<Sinks> &sinks)
{
    if (w.code) {
        sinks = std::make_unique<Sinks>(w.dir, w.background, makeBuckets(tree.forest, {}, 0, 1));
        RowReader reader(w, code, tree, rows, *sinks, 1);
        Statement some = w.db.prepare(kRowColumns
                                      + QStringLiteral("WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY rowid"));
        some.bind(1, QString::fromLatin1(w.rowids));
        reader.readAll(some);
        reader.finish();
        return;
    }
    const QString index = indexOnP(w.db);
    std::vector<size_t> filed(tree.forest, 0);
    std::vector<int64_t> unfiled;
    std::vector<std::pair<int64_t, uint32_t>> keys; // rowid, place of its subject (forest: none)
    if (!index.isEmpty()) {
        Statement scan = w.db.prepare(QStringLiteral("SELECT rowid, P, typeof(P) = 'integer' FROM \"Main\" INDEXED BY ")
                                      + quoted(index));
        while (scan.step()) {
            const auto found = scan.int64(2) != 0 ? tree.position.find(scan.int64(1)) : tree.position.end();
            const uint32_t key = found != tree.position.end() ? found->second : uint32_t(tree.forest);
            keys.emplace_back(scan.int64(0), key);
            if (key < tree.forest)
                ++filed[key];
            else
                unfiled.push_back(scan.int64(0));
        }
        checkCancel(w);
    }
    // Runs of rows of one subject in rowid order: by subject when they are
    // long (a few pages of the database each).
    std::sort(keys.begin(), keys.end());
    size_t runs = keys.empty() ? 0 : 1;
    for (size_t i = 1; i < keys.size(); ++i)
        runs += keys[i].second != keys[i - 1].second;
    const bool bySubjects = !index.isEmpty() && runs * kRowsPerRun <= keys.size();
    std::vector<std::pair<int64_t, uint32_t>>().swap(keys);
    size_t expected = 0;
    if (index.isEmpty()) {
        Statement count = w.db.prepare(QStringLiteral("SELECT count(*) FROM \"Main\""));
        expected = count.step() ? size_t(count.int64(0)) : 0;
        filed.clear();
    } else {
        expected = unfiled.size();
        for (const size_t n : filed)
            expected += n;
    }
    sinks = std::make_unique<Sinks>(w.dir, w.background, makeBuckets(tree.forest, filed, unfiled.size(), expected));
    RowReader reader(w, code, tree, rows, *sinks, expected);
    if (!bySubjects) {
        Statement all = w.db.prepare(kRowColumns + QStringLiteral("ORDER BY rowid"));
        reader.readAll(all);
        reader.finish();
        return;
    }
    std::sort(unfiled.begin(), unfiled.end());
    Statement bySubject = w.db.prepare(kRowColumns + QStringLiteral("INDEXED BY ") + quoted(index)
                                       + QStringLiteral(" WHERE P = ? AND typeof(P) = 'integer' ORDER BY rowid"));
    for (size_t i = 0; i < tree.forest; ++i) {
        if (tree.position.at(tree.ids[i]) != i)
            continue; // a SubID met again: its rows went with the first
        bySubject.reset();
        bySubject.bind(1, qint64(tree.ids[i]));
        if (reader.readAll(bySubject) != filed[i])
            throw Failure{}; // the index does not agree with itself
    }
    Statement one = w.db.prepare(kRowColumns + QStringLiteral("WHERE rowid = ?"));
    for (const int64_t rowid : unfiled) {
        one.reset();
        one.bind(1, qint64(rowid));
        if (reader.readAll(one) != 1)
            throw Failure{};
    }
    reader.finish();
}

// The order of the rows in the file: their subjects' places in the
// pre-order, rows of no subject last; rowid order within a place (a
// counting sort). Sets the branches' runs of rows.
std::vector<uint32_t> fileOrder(const Rows &rows, Tree &tree)
{
    const size_t n = rows.rowids.size();
    std::vector<uint32_t> key(n);
    std::vector<size_t> start(tree.forest + 2, 0);
    for (size_t r = 0; r < n; ++r) {
        const size_t k = rows.key[r];
        key[r] = uint32_t(k);
        ++start[k + 1];
    }
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<uint32_t> order(n); // file row -> row in rowid order
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t r = 0; r < n; ++r)
            order[next[key[r]]++] = uint32_t(r);
    }
    for (size_t i = 0; i < tree.branches.size(); ++i) {
        Branch &b = tree.branches[i];
        const auto [from, to] = tree.runs[i];
        if (!tree.uniqueIds || from == kNone) {
            b.rowFirst = 0;
            b.rowCount = kNoRun;
        } else {
            b.rowFirst = start[from];
            b.rowCount = start[to] - start[from];
        }
    }
    return order;
}

// Bytes of the file a stream's texts are gathered in at a time: a range of
// the pre-order whose texts are more is read in as many passes.
constexpr uint64_t kPlaceWindow = uint64_t(64) << 20;

// The texts of one column onto the output in the file's order of rows,
// from their streams in the spool; their references then give their places
// in the text area (the output is at `placed` bytes into it, and is after).
void placeTexts(Writing &w, Sinks &sinks, int column, std::vector<TextRef> &refs, const std::vector<uint32_t> &order,
                const std::vector<uint32_t> &bucketRows, const std::vector<size_t> &bucketStart, Output &out,
                uint64_t placed)
{
    // Each text's place in its stream, before its reference takes its place
    // in the file.
    std::vector<uint64_t> streamAt(refs.size());
    uint64_t at = placed;
    for (const uint32_t r : order) {
        TextRef &ref = refs[r];
        streamAt[r] = ref.offset;
        ref.offset = ref.isNull ? 0 : at;
        at += ref.size;
    }
    std::string chunk;
    std::string window;
    for (size_t bucket = 0; bucket + 1 < bucketStart.size(); ++bucket) {
        // The bucket's rows in the order their texts were read; their texts
        // take one run of the file.
        const uint32_t *const rows = bucketRows.data() + bucketStart[bucket];
        const size_t count = bucketStart[bucket + 1] - bucketStart[bucket];
        uint64_t from = UINT64_MAX;
        uint64_t to = 0;
        for (size_t i = 0; i < count; ++i) {
            const TextRef &ref = refs[rows[i]];
            if (ref.size > 0) {
                from = std::min(from, ref.offset);
                to = std::max(to, ref.offset + ref.size);
            }
        }
        if (from >= to)
            continue;
        if (out.position() != w.textsFrom + from)
            throw Failure{}; // the runs do not follow each other: never so
        const std::vector<TextSpool::Chunk> &chunks = sinks.texts.chunks(sinks.stream(bucket, column));
        for (uint64_t w0 = from; w0 < to; w0 += kPlaceWindow) {
            const uint64_t w1 = std::min(to, w0 + kPlaceWindow);
            window.resize(size_t(w1 - w0));
            size_t first = 0; // the first text not wholly before the chunk
            for (const TextSpool::Chunk &c : chunks) {
                const uint64_t c0 = c.from;
                const uint64_t c1 = c.from + c.size;
                while (first < count && streamAt[rows[first]] + refs[rows[first]].size <= c0)
                    ++first;
                bool read = false;
                for (size_t i = first; i < count && streamAt[rows[i]] < c1; ++i) {
                    const TextRef &ref = refs[rows[i]];
                    const uint64_t s = streamAt[rows[i]];
                    // The text's bytes in this chunk and in this window.
                    if (ref.offset >= w1 || ref.offset + ref.size <= w0)
                        continue;
                    const uint64_t lo = std::max({s, c0, s + (w0 > ref.offset ? w0 - ref.offset : 0)});
                    const uint64_t hi = std::min({s + ref.size, c1, s + (w1 - ref.offset)});
                    if (lo >= hi)
                        continue;
                    if (!read) {
                        sinks.texts.read(c, chunk);
                        read = true;
                    }
                    std::memcpy(&window[size_t(ref.offset + (lo - s) - w0)], chunk.data() + (lo - c0), size_t(hi - lo));
                }
            }
            out.put(window.data(), window.size());
            checkCancel(w);
        }
        sinks.texts.release(sinks.stream(bucket, column));
    }
    if (out.position() != w.textsFrom + at)
        throw Failure{};
}

// The rows of each bucket in the order read (rows ascending), and where each
// bucket's begin.
void rowsByBucket(const Rows &rows, const Buckets &buckets, std::vector<uint32_t> &bucketRows,
                  std::vector<size_t> &bucketStart)
{
    bucketStart.assign(buckets.count + 1, 0);
    for (const uint32_t key : rows.key)
        ++bucketStart[size_t(buckets.of[key]) + 1];
    for (size_t b = 1; b < bucketStart.size(); ++b)
        bucketStart[b] += bucketStart[b - 1];
    std::vector<size_t> next(bucketStart.begin(), bucketStart.end() - 1);
    bucketRows.resize(rows.key.size());
    for (size_t r = 0; r < rows.key.size(); ++r)
        bucketRows[next[buckets.of[rows.key[r]]]++] = uint32_t(r);
}

template<typename T>
void putInOrder(Output &out, const std::vector<T> &items, const std::vector<uint32_t> &order)
{
    std::vector<T> chunk;
    chunk.reserve(65536);
    for (size_t f = 0; f < order.size(); ++f) {
        chunk.push_back(items[order[f]]);
        if (chunk.size() == 65536) {
            out.putArray(chunk);
            chunk.clear();
        }
    }
    out.putArray(chunk);
}

// The body after the header up to the block checksums, and what the header
// says of it.
void writeBody(Writing &w, Output &out, Header &h)
{
    Statement bounds = w.db.prepare(QStringLiteral("SELECT ifnull(min(rowid), 0), ifnull(max(rowid), -1) FROM \"Main\""));
    bounds.step();
    const int64_t first = bounds.int64(0);
    const int64_t last = bounds.int64(1);
    bounds = Statement();
    const CharCode code = w.code ? *w.code : sampleCode(w, first, last);
    if (w.progress)
        w.progress(0.05);
    h.codeSize = uint32_t(code.size());
    for (int i = 0; i < code.size(); ++i)
        h.codePoints[i] = code.point(i);
    for (int c = 0; c < 256; ++c)
        h.codeFrequency[c] = code.frequency(uint8_t(c));
    Tree tree = readTree(SubjectHierarchy::read(w.db));

    std::unique_ptr<Sinks> sinks;
    Rows rows;
    readRows(w, code, tree, rows, sinks);
    if (rows.rowids.size() > UINT32_MAX)
        throw Failure{};
    sinks->texts.finish();
    const std::vector<uint32_t> order = fileOrder(rows, tree);
    // The texts in the order of the rows: every question, then every answer.
    {
        std::vector<uint32_t> bucketRows;
        std::vector<size_t> bucketStart;
        rowsByBucket(rows, sinks->buckets, bucketRows, bucketStart);
        w.textsFrom = out.position();
        placeTexts(w, *sinks, 0, rows.refs[0], order, bucketRows, bucketStart, out, 0);
        placeTexts(w, *sinks, 1, rows.refs[1], order, bucketRows, bucketStart, out, out.position() - w.textsFrom);
    }
    h.texts = out.area(w.textsFrom);
    out.align();
    uint64_t from = out.position();
    sinks->hitTexts.copyTo(out);
    h.hitTexts = out.area(from);
    out.align();
    checkCancel(w);

    h.rows = rows.rowids.size();
    h.flags = (rows.usable[0] ? uint32_t(kPUsable) : 0u) | (rows.usable[1] ? uint32_t(kQUsable) : 0u)
        | (rows.usable[2] ? uint32_t(kAUsable) : 0u);
    from = out.position();
    putInOrder(out, rows.rowids, order);
    h.rowids = out.area(from);
    {
        // Each row's place in rowid order, and the row at each place.
        // Rows read in rowid order (a scan, a delta) need no sort.
        std::vector<uint32_t> byRead(order.size());
        for (size_t r = 0; r < byRead.size(); ++r)
            byRead[r] = uint32_t(r);
        if (!std::is_sorted(rows.rowids.begin(), rows.rowids.end()))
            std::sort(byRead.begin(), byRead.end(),
                      [&](uint32_t x, uint32_t y) { return rows.rowids[x] < rows.rowids[y]; });
        std::vector<uint32_t> fileRow(order.size()); // row as read -> row in the file
        for (size_t f = 0; f < order.size(); ++f)
            fileRow[order[f]] = uint32_t(f);
        std::vector<uint32_t> byRank(order.size());
        for (size_t place = 0; place < byRank.size(); ++place)
            byRank[place] = fileRow[byRead[place]];
        std::vector<uint32_t>().swap(byRead);
        std::vector<uint32_t>().swap(fileRow);
        std::vector<uint32_t> rankOf(order.size());
        for (size_t place = 0; place < byRank.size(); ++place)
            rankOf[byRank[place]] = uint32_t(place);
        from = out.position();
        out.putArray(rankOf);
        h.rankOf = out.area(from);
        out.align();
        from = out.position();
        out.putArray(byRank);
        h.byRank = out.area(from);
        out.align();
    }
    from = out.position();
    putInOrder(out, rows.p, order);
    h.p = out.area(from);
    from = out.position();
    putInOrder(out, rows.pKind, order);
    h.pKind = out.area(from);
    out.align();
    Area *textAreas[2] = {&h.q, &h.a};
    for (int c = 0; c < 2; ++c) {
        from = out.position();
        putInOrder(out, rows.refs[c], order);
        *textAreas[c] = out.area(from);
        std::vector<TextRef>().swap(rows.refs[c]);
    }
    from = out.position();
    putInOrder(out, rows.hits, order);
    h.hits = out.area(from);

    h.subjects = tree.subjects.size();
    from = out.position();
    out.putArray(tree.subjects);
    h.subjectIds = out.area(from);
    from = out.position();
    out.putArray(tree.branches);
    h.branches = out.area(from);
    from = out.position();
    out.putArray(tree.ids);
    h.branchIds = out.area(from);
    from = out.position();
    if (w.hidden)
        out.putArray(*w.hidden);
    h.hidden = out.area(from);
    h.baseChecksum = 0;
}

// Whether the database is in UTF-8: its text bytes are then kept as stored.
bool utf8Database(Database &db)
{
    Statement st = db.prepare(QStringLiteral("PRAGMA encoding"));
    return st.step() && st.text(0) == QLatin1String("UTF-8");
}

// A writer stopped between giving its finished file a hidden name and
// renaming it leaves that file: such files older than a minute (no writer
// takes that long between the two steps) are removed.
void removeLeftFiles(const QString &target)
{
    const QFileInfo info(target);
    QDir dir = info.absoluteDir();
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo &left : dir.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        if (!left.isSymLink() && left.lastModified().toUTC() < old)
            QFile::remove(left.absoluteFilePath());
    }
}

// The file from the database as the stamp describes it, into `file` (not
// committed); `base`: the base file's header, for a delta.
bool writeFile(Writing &w, const QString &dbFile, AtomicOutputFile &file, const Stamp &stamp, const Header *base)
{
    // Without a log holding pages, the file is the database: read as it
    // stands, which leaves nothing beside it (a connection that looks for a
    // log makes an empty one and its shared memory, which a read-only one
    // cannot remove); a change meanwhile shows in the stamp afterwards.
    w.db.open(dbFile, stamp.wal ? Database::Mode::ReadOnly : Database::Mode::Unchanging);
    // Its closing must leave the log as it is (it is part of the stamp),
    // and the pages it reads are not kept in memory: the whole table passes.
    sqlite3_db_config(w.db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    w.db.exec(QStringLiteral("PRAGMA mmap_size = 0"));
    if (!utf8Database(w.db))
        return false; // our databases are UTF-8; another is searched by SQL
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.headerSize = sizeof(Header);
    h.likeLimit = uint32_t(std::max(0, sqlite3_limit(w.db.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)));
    Output out(file, w.background);
    out.put(&h, sizeof h);
    out.beginBlocks();
    w.db.exec(QStringLiteral("BEGIN"));
    writeBody(w, out, h);
    w.db.exec(QStringLiteral("COMMIT"));
    out.align();
    const std::vector<uint64_t> sums = out.endBlocks();
    const uint64_t sumsFrom = out.position();
    out.putArray(sums);
    h.blockSums = out.area(sumsFrom);
    h.blockSumsChecksum = checksum(sums.data(), sums.size() * sizeof(uint64_t));
    out.finish();
    h.fileSize = out.position();
    h.stamp = stamp;
    if (base) {
        h.flags |= kDelta;
        h.baseChecksum = base->checksum;
    }
    h.checksum = 0;
    h.checksum = checksum(&h, sizeof h);
    w.db.close();
    return file.writeAt(0, reinterpret_cast<const char *>(&h), sizeof h);
}

// The file takes its name without waiting for the disk: every byte of it
// is under a checksum (the header's, the blocks'), so a file a crash leaves
// damaged is refused and made anew, and the database's own durability is
// SQLite's.
bool commitChecked(AtomicOutputFile &file)
{
    return file.commit(AtomicOutputFile::Durability::Unsynced);
}

// One attempt: Written, or NotNow when the database changed meanwhile.
SearchFileWrite writeOnce(const QString &dbFile, const std::string &db, const Stamp &before,
                          const std::atomic_bool *cancel, const std::function<void(double)> &progress)
{
    struct stat dbInfo;
    if (::stat(db.c_str(), &dbInfo) != 0)
        return SearchFileWrite::NotNow;
    Writing w;
    w.cancel = cancel;
    w.progress = progress;
    w.dir = QFileInfo(dbFile).absolutePath().toStdString();
    removeLeftFiles(dbFile + QString::fromLatin1(kSuffix));
    AtomicOutputFile file(dbFile + QString::fromLatin1(kSuffix));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !shareAccessOf(file.handle(), dbInfo))
        return SearchFileWrite::Failed;

    if (!writeFile(w, dbFile, file, before, {}))
        return SearchFileWrite::Failed;

    // Everything above was read between the two stamps: when they agree,
    // nobody changed the database meanwhile.
    Stamp after;
    if (DatabaseStamp::take(db, after) != DatabaseStamp::Result::Ok || after != before)
        return SearchFileWrite::NotNow;
    if (progress)
        progress(1.0);
    return commitChecked(file) ? SearchFileWrite::Written : SearchFileWrite::Failed;
}

} // namespace

SearchFileWrite writeSearchDelta(const QString &dbFile, const SearchFileReader &base, const std::vector<int64_t> &rows,
                                 const std::vector<int64_t> &hidden, const Stamp &stamp)
{
    const QByteArray dbName = QFile::encodeName(dbFile);
    struct stat dbInfo;
    if (::stat(dbName.constData(), &dbInfo) != 0)
        return SearchFileWrite::Failed;
    Writing w;
    w.dir = QFileInfo(dbFile).absolutePath().toStdString();
    w.code = &base.code();
    w.hidden = &hidden;
    w.rowids.reserve(int(rows.size()) * 8 + 2);
    w.rowids += '[';
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            w.rowids += ',';
        w.rowids += QByteArray::number(qint64(rows[i]));
    }
    w.rowids += ']';
    removeLeftFiles(dbFile + QString::fromLatin1(kSearchDeltaSuffix));
    AtomicOutputFile file(dbFile + QString::fromLatin1(kSearchDeltaSuffix));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !shareAccessOf(file.handle(), dbInfo))
        return SearchFileWrite::Failed;
    try {
        if (!writeFile(w, dbFile, file, stamp, &base.header()))
            return SearchFileWrite::Failed;
    } catch (const Failure &) {
        return SearchFileWrite::Failed;
    } catch (const DataError &) {
        return SearchFileWrite::Failed;
    } catch (const std::bad_alloc &) {
        return SearchFileWrite::Failed;
    }
    return commitChecked(file) ? SearchFileWrite::Written : SearchFileWrite::Failed;
}

SearchFileWrite writeSearchFile(const QString &dbFile, const std::atomic_bool *cancel,
                                const std::function<void(double)> &progress)
{
    const QByteArray dbName = QFile::encodeName(dbFile);
    const std::string db(dbName.constData(), size_t(dbName.size()));
    const std::string path = db + kSuffix;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Stamp before;
        if (DatabaseStamp::take(db, before) != DatabaseStamp::Result::Ok)
            return SearchFileWrite::NotNow;
        {
            SearchFileReader present;
            // A file a search refused as damaged is made anew.
            if (present.open(path) && present.header().stamp == before && present.checkAll())
                return SearchFileWrite::Current;
        }
        // Made only once the clock has moved past the database's times, so
        // that a change after this leaves other times than the stamp's.
        if (const int64_t wait = DatabaseStamp::msUntilSettled(before); wait > 0) {
            QThread::msleep(static_cast<unsigned long>(wait));
            Stamp again;
            if (DatabaseStamp::take(db, again) != DatabaseStamp::Result::Ok || again != before)
                continue;
        }
        try {
            const SearchFileWrite result = writeOnce(dbFile, db, before, cancel, progress);
            if (result != SearchFileWrite::NotNow)
                return result;
        } catch (const Cancelled &) {
            return SearchFileWrite::Cancelled;
        } catch (const Failure &) {
            return SearchFileWrite::Failed;
        } catch (const DataError &) {
            return SearchFileWrite::Failed;
        } catch (const std::bad_alloc &) {
            return SearchFileWrite::Failed;
        }
    }
    return SearchFileWrite::NotNow;
}

} // namespace qakb
