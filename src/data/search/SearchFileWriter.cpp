#include "SearchFileWriter.h"

#include "Database.h"
#include "FastLike.h"
#include "HitFields.h"
#include "PrivateFolder.h"
#include "SubjectHierarchy.h"
#include "SearchFile.h"
#include "match/SearchLayers.h"
#include "core/OutputFile.h"
#include "core/search/Fold.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qakb {

using namespace qakb::searchfile;

namespace {

// How many times the database may change under a write before it gives up
// for now.
constexpr int kAttempts = 3;

// Texts read to make the code: every eighth of this many rowid ranges.
constexpr int kSampleRanges = 64;
constexpr int kSampleEvery = 8;

// A write stopped because it was asked to.
struct Cancelled
{
};
// The database cannot be read, or the folder cannot take the file.
struct Failure
{
};

// Appends to the new file in large pieces, and sums the body's blocks on
// the way: from beginBlocks() on, the buffer is written when it is full
// only, a whole number of blocks.
class Output
{
public:
    explicit Output(AtomicOutputFile &file) : m_file(file) { m_buffer.reserve(kBuffer); }

    void put(const void *bytes, size_t size)
    {
        const char *p = static_cast<const char *>(bytes);
        m_position += size;
        while (size > 0) {
            const size_t take = std::min(size, kBuffer - m_buffer.size());
            m_buffer.append(p, take);
            p += take;
            size -= take;
            if (m_buffer.size() == kBuffer)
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
        flush();
        m_summing = true;
    }
    // The checksums of the blocks put since beginBlocks().
    std::vector<uint64_t> endBlocks()
    {
        flush();
        m_summing = false;
        return std::move(m_sums);
    }
    void finish() { flush(); }

private:
    static constexpr size_t kBuffer = size_t(4) << 20;
    static_assert(kBuffer % kBlockSize == 0, "the buffer holds whole blocks");

    void flush()
    {
        if (m_summing) {
            for (size_t at = 0; at < m_buffer.size(); at += kBlockSize) {
                const size_t size = std::min(size_t(kBlockSize), m_buffer.size() - at);
                m_sums.push_back(checksum(m_buffer.data() + at, size, m_sums.size()));
            }
        }
        if (!m_buffer.empty() && m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            throw Failure{};
        m_buffer.clear();
    }

    AtomicOutputFile &m_file;
    std::string m_buffer;
    uint64_t m_position = 0;
    bool m_summing = false;
    std::vector<uint64_t> m_sums;
};

// Bytes kept aside in an unnamed file beside the new one until they can
// take their place in it (the texts of one kind, in the order read).
class Spool
{
public:
    explicit Spool(const std::string &dir)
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
        m_buffer.reserve(kBuffer);
    }
    ~Spool()
    {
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
        if (m_buffer.size() + size > kBuffer)
            flush();
        if (size >= kBuffer)
            write(bytes, size);
        else
            m_buffer.append(bytes, size);
        return at;
    }
    uint64_t size() const { return m_size; }
    // Everything kept, onto the output.
    void copyTo(Output &out)
    {
        flush();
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
    static constexpr size_t kBuffer = size_t(1) << 20;
    void flush()
    {
        write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void write(const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw Failure{};
            p += w;
            n -= size_t(w);
        }
    }

    int m_fd = -1;
    std::string m_buffer;
    uint64_t m_size = 0;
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
    char in[4];
    size_t n = 0;
    if (c < 0x80) {
        in[n++] = char(c);
    } else if (c < 0x800) {
        in[n++] = char(0xC0 | (c >> 6));
        in[n++] = char(0x80 | (c & 0x3F));
    } else {
        in[n++] = char(0xE0 | (c >> 12));
        in[n++] = char(0x80 | ((c >> 6) & 0x3F));
        in[n++] = char(0x80 | (c & 0x3F));
    }
    char out[4];
    const size_t m = foldUtf8(in, n, out);
    const auto *b = reinterpret_cast<const unsigned char *>(out);
    if (m == 0)
        return 0;
    if (m == 1)
        return b[0];
    if (m == 2)
        return uint32_t(b[0] & 0x1F) << 6 | uint32_t(b[1] & 0x3F);
    return uint32_t(b[0] & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | uint32_t(b[2] & 0x3F);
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
    explicit TextKeeper(const CharCode &code) : m_code(code) {}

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
    // The folded form of a text (bytes as stored).
    std::string_view fold(const char *bytes, size_t size)
    {
        m_folded.resize(size);
        return std::string_view(m_folded.data(), foldUtf8(bytes, size, m_folded.data()));
    }

private:
    const CharCode &m_code;
    std::string m_coded;
    std::string m_folded;
};

// Everything the file holds of each row, in rowid order, but the texts'
// bytes: those go to the output (answers) and spools as they are read.
struct Rows
{
    std::vector<int64_t> rowids;
    std::vector<int64_t> p;
    std::vector<uint8_t> pKind;
    std::vector<TextRef> refs[4]; // Q, A, Fold(Q), Fold(A); offsets within their own bytes
    std::vector<TextRef> hits;    // offsets within the hit texts
    bool usable[3] = {true, true, true}; // P, Q, A
};

struct Writing
{
    Database db;
    // A delta: the base's code, the rows it holds (a JSON array of rowids)
    // and the base rows it hides.
    const CharCode *code = nullptr;
    QByteArray rowids;
    const std::vector<int64_t> *hidden = nullptr;
    const std::atomic_bool *cancel = nullptr;
    std::function<void(double)> progress;
    std::string dir;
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

// The characters of a sample of the texts (every eighth of a number of
// rowid ranges), for the code.
CharCode sampleCode(Writing &w, int64_t low, int64_t high)
{
    CharCode::Counts counts;
    if (high >= low) {
        const uint64_t span = uint64_t(high - low) + 1;
        const uint64_t step = std::max<uint64_t>(1, span / kSampleRanges);
        Statement st = w.db.prepare(QStringLiteral("SELECT Q, A FROM \"Main\" WHERE rowid BETWEEN ? AND ?"));
        for (uint64_t from = 0; from < span; from += step * kSampleEvery) {
            st.reset();
            st.bind(1, qint64(uint64_t(low) + from));
            st.bind(2, qint64(uint64_t(low) + std::min(span - 1, from + step - 1)));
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
        }
    }
    return closedCode(counts);
}

// The texts' destinations while the rows are read: the answers' bytes go
// onto the output, the questions', the folded texts' and the hit texts'
// into spools until the answers are all written.
struct Sinks
{
    explicit Sinks(const std::string &dir) : questions(dir), foldedQuestions(dir), foldedAnswers(dir), hitTexts(dir) {}
    Spool questions;
    Spool foldedQuestions;
    Spool foldedAnswers;
    Spool hitTexts;
};

// Keeps the rows a statement gives (rowid, P, Q, A, Q2).
class RowReader
{
public:
    RowReader(Writing &w, const CharCode &code, Rows &rows, Output &out, Sinks &sinks, size_t expected)
        : m_w(w), m_keeper(code), m_rows(rows), m_out(out), m_sinks(sinks), m_textsFrom(out.position()),
          m_expected(std::max<size_t>(1, expected))
    {
    }
    // Every row the statement gives; how many.
    size_t readAll(Statement &st)
    {
        size_t n = 0;
        while (st.step()) {
            keep(st);
            ++n;
        }
        return n;
    }

private:
    void keep(Statement &st)
    {
        sqlite3_stmt *s = st.handle();
        m_rows.rowids.push_back(sqlite3_column_int64(s, 0));
        switch (sqlite3_column_type(s, 1)) {
        case SQLITE_NULL:
            m_rows.p.push_back(0);
            m_rows.pKind.push_back(kPNull);
            break;
        case SQLITE_INTEGER:
            m_rows.p.push_back(sqlite3_column_int64(s, 1));
            m_rows.pKind.push_back(kPInteger);
            break;
        default:
            m_rows.p.push_back(0);
            m_rows.pKind.push_back(kPNull);
            m_rows.usable[0] = false;
            break;
        }
        for (int c = 0; c < 2; ++c)
            keepText(s, c);
        const QByteArray fields = hitFields(st.value(1), st.value(4));
        TextRef hit{};
        hit.size = uint32_t(fields.size());
        hit.likeSize = hit.size;
        hit.offset = m_sinks.hitTexts.put(fields.constData(), size_t(fields.size()));
        m_rows.hits.push_back(hit);
        if (m_rows.rowids.size() % 4096 == 0) {
            checkCancel(m_w);
            if (m_w.progress)
                m_w.progress(0.05 + 0.85 * std::min(1.0, double(m_rows.rowids.size()) / double(m_expected)));
        }
    }
    // Q (c 0) or A (c 1) of the row and its folded form.
    void keepText(sqlite3_stmt *s, int c)
    {
        TextRef exact{};
        TextRef folded{};
        const int type = sqlite3_column_type(s, 2 + c);
        if (type != SQLITE_TEXT) {
            exact.isNull = folded.isNull = 1;
            if (type != SQLITE_NULL)
                m_rows.usable[1 + c] = false;
        } else {
            const std::string_view text = columnText(s, 2 + c);
            const Kept kept = m_keeper.keep(text.data(), text.size());
            exact = kept.ref;
            if (c == 0) {
                exact.offset = m_sinks.questions.put(kept.data, kept.ref.size);
            } else {
                exact.offset = m_out.position() - m_textsFrom;
                m_out.put(kept.data, kept.ref.size);
            }
            folded = exact;
            if (foldChangesUtf8(text.data(), text.size())) {
                const std::string_view f = m_keeper.fold(text.data(), text.size());
                const Kept fk = m_keeper.keep(f.data(), f.size());
                folded = fk.ref;
                folded.offset = (c == 0 ? m_sinks.foldedQuestions : m_sinks.foldedAnswers).put(fk.data, fk.ref.size);
                folded.pad[0] = 1; // bytes of its own: placed after the exact texts later
            }
        }
        m_rows.refs[c].push_back(exact);
        m_rows.refs[2 + c].push_back(folded);
    }

    Writing &m_w;
    TextKeeper m_keeper;
    Rows &m_rows;
    Output &m_out;
    Sinks &m_sinks;
    uint64_t m_textsFrom;
    size_t m_expected;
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

const QString kRowColumns = QStringLiteral("SELECT rowid, P, Q, A, Q2 FROM \"Main\" ");

// Reads every row, in the order the file keeps them when the index on P
// finds a subject's rows: subject by subject in the pre-order (rowid order
// within), then the rows of no subject; else in rowid order. The index is
// read first (it is small): it says which rows are filed under a subject
// of the tree and how many, and a subject's rows found by it are counted
// against that.
void readRows(Writing &w, const CharCode &code, const Tree &tree, Rows &rows, Output &out, Sinks &sinks)
{
    if (w.code) {
        RowReader reader(w, code, rows, out, sinks, 1);
        Statement some = w.db.prepare(kRowColumns
                                      + QStringLiteral("WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY rowid"));
        some.bind(1, QString::fromLatin1(w.rowids));
        reader.readAll(some);
        return;
    }
    const QString index = indexOnP(w.db);
    if (index.isEmpty()) {
        Statement count = w.db.prepare(QStringLiteral("SELECT count(*) FROM \"Main\""));
        const size_t expected = count.step() ? size_t(count.int64(0)) : 0;
        RowReader reader(w, code, rows, out, sinks, expected);
        Statement all = w.db.prepare(kRowColumns + QStringLiteral("ORDER BY rowid"));
        reader.readAll(all);
        return;
    }
    std::vector<size_t> filed(tree.forest, 0);
    std::vector<int64_t> unfiled;
    size_t expected = 0;
    {
        Statement scan = w.db.prepare(QStringLiteral("SELECT rowid, P, typeof(P) = 'integer' FROM \"Main\" INDEXED BY ")
                                      + quoted(index));
        while (scan.step()) {
            ++expected;
            const auto found = scan.int64(2) != 0 ? tree.position.find(scan.int64(1)) : tree.position.end();
            if (found != tree.position.end())
                ++filed[found->second];
            else
                unfiled.push_back(scan.int64(0));
        }
    }
    std::sort(unfiled.begin(), unfiled.end());
    RowReader reader(w, code, rows, out, sinks, expected);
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
        size_t k = tree.forest;
        if (rows.pKind[r] == kPInteger) {
            const auto found = tree.position.find(rows.p[r]);
            if (found != tree.position.end())
                k = found->second;
        }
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

    Sinks sinks(w.dir);
    Spool &questions = sinks.questions;
    Spool &foldedQuestions = sinks.foldedQuestions;
    Spool &foldedAnswers = sinks.foldedAnswers;
    Rows rows;
    // The texts: answers as read, then questions, then the folded forms.
    const uint64_t textsFrom = out.position();
    readRows(w, code, tree, rows, out, sinks);
    if (rows.rowids.size() > UINT32_MAX)
        throw Failure{};
    const uint64_t answersSize = out.position() - textsFrom;
    questions.copyTo(out);
    foldedQuestions.copyTo(out);
    foldedAnswers.copyTo(out);
    h.texts = out.area(textsFrom);
    out.align();
    uint64_t from = out.position();
    sinks.hitTexts.copyTo(out);
    h.hitTexts = out.area(from);
    out.align();
    checkCancel(w);

    // The references, placed: each kind's bytes begin where its spool went.
    const uint64_t questionsAt = answersSize;
    const uint64_t foldedAt[2] = {questionsAt + questions.size(), questionsAt + questions.size() + foldedQuestions.size()};
    for (size_t r = 0; r < rows.rowids.size(); ++r) {
        TextRef &q = rows.refs[0][r];
        if (!q.isNull)
            q.offset += questionsAt;
        for (int c = 0; c < 2; ++c) {
            TextRef &f = rows.refs[2 + c][r];
            if (f.isNull)
                continue;
            if (f.pad[0]) {
                f.offset += foldedAt[c];
                f.pad[0] = 0;
            } else {
                f.offset = rows.refs[c][r].offset;
            }
        }
    }

    h.rows = rows.rowids.size();
    h.flags = (rows.usable[0] ? uint32_t(kPUsable) : 0u) | (rows.usable[1] ? uint32_t(kQUsable) : 0u)
        | (rows.usable[2] ? uint32_t(kAUsable) : 0u);
    const std::vector<uint32_t> order = fileOrder(rows, tree);
    from = out.position();
    putInOrder(out, rows.rowids, order);
    h.rowids = out.area(from);
    {
        // Each row's place in rowid order, and the row at each place.
        std::vector<uint32_t> byRank(order.size());
        for (size_t f = 0; f < order.size(); ++f)
            byRank[f] = uint32_t(f);
        std::sort(byRank.begin(), byRank.end(),
                  [&](uint32_t x, uint32_t y) { return rows.rowids[order[x]] < rows.rowids[order[y]]; });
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
    Area *textAreas[4] = {&h.q, &h.a, &h.qFolded, &h.aFolded};
    for (int c = 0; c < 4; ++c) {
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

// The file from the database as the stamp describes it, into `file` (not
// committed); `base`: the base file's header, for a delta.
bool writeFile(Writing &w, const QString &dbFile, AtomicOutputFile &file, const Stamp &stamp, const Header *base)
{
    w.db.open(dbFile, Database::Mode::ReadOnly);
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
    Output out(file);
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
    return file.commit() ? SearchFileWrite::Written : SearchFileWrite::Failed;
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
    return file.commit() ? SearchFileWrite::Written : SearchFileWrite::Failed;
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
