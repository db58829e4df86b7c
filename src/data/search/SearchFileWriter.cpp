#include "SearchFileWriter.h"

#include "PrivateFolder.h"

#include "HitFields.h"

#include "Database.h"
#include "FilterEval.h"
#include "FilterParser.h"
#include "SearchEngine.h"
#include "SubjectHierarchy.h"
#include "search/SearchFile.h"
#include "search/SearchJson.h"
#include "uDM.h"

#include <QFile>

#include <algorithm>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qakb {

using namespace qakb::searchfile;

namespace {

// A file is made from a database nobody has changed for this long: a later
// change then always leaves a later modification time.
constexpr int kSettleSeconds = 2;

// Appends to a file in large pieces, and sums the body's blocks on the way:
// from beginBlocks() on, the buffer is written when it is full only, a
// whole number of blocks.
class Output
{
public:
    explicit Output(int fd) : m_fd(fd) { m_buffer.reserve(kBuffer); }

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
    // What is put from here on is summed in blocks.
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
    bool finish()
    {
        flush();
        return m_ok;
    }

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
        write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void write(const char *p, size_t n)
    {
        while (m_ok && n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_ok = false;
                return;
            }
            p += w;
            n -= size_t(w);
        }
    }

    int m_fd;
    std::string m_buffer;
    uint64_t m_position = 0;
    bool m_summing = false;
    std::vector<uint64_t> m_sums;
    bool m_ok = true;
};

struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// P and Q2 of every row as a hit prints them, in rowid order.
struct HitTexts
{
    std::vector<int64_t> rowids;
    std::string bytes;
    std::vector<TextRef> refs;
};

HitTexts readHitTexts(Database &db)
{
    HitTexts out;
    Statement st = db.prepare(QStringLiteral("SELECT rowid, P, Q2 FROM \"Main\" ORDER BY rowid"));
    while (st.step()) {
        out.rowids.push_back(st.int64(0));
        const QByteArray fields = hitFields(st.value(1), st.value(2));
        TextRef ref{};
        ref.offset = out.bytes.size();
        ref.size = uint32_t(fields.size());
        ref.likeSize = ref.size;
        out.refs.push_back(ref);
        out.bytes.append(fields.constData(), size_t(fields.size()));
    }
    return out;
}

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

// Whether the engine's evaluator takes a filter over this copy: it refuses
// one on a column holding values of another kind.
bool evaluable(const QString &filterText, const QStringList &columns, const SearchCache &cache, int likeLimit)
{
    const SqlFilter filter = parseFilter(filterText, columns);
    return filter.tree && FilterEval::compile(*filter.tree, cache, likeLimit) != nullptr;
}

// The file's contents after its header, from the copy; false when the copy
// and the rows read for the hits are not the same rows.
bool writeBody(Output &out, Header &h, const SearchCache &cache, const HitTexts &hits, Tree &tree)
{
    const size_t rows = cache.rows();
    if (rows > UINT32_MAX)
        return false;
    if (hits.rowids.size() != rows || !std::equal(hits.rowids.begin(), hits.rowids.end(), cache.rowids().begin()))
        return false;
    h.rows = rows;
    if (const CharCode *code = cache.code()) {
        h.codeSize = uint32_t(code->size());
        for (int i = 0; i < code->size(); ++i)
            h.codePoints[i] = code->point(i);
        for (int c = 0; c < 256; ++c)
            h.codeFrequency[c] = code->frequency(uint8_t(c));
    }

    // The rows in the order of their subjects' places in the pre-order, rows
    // of no subject last; rowid order within a place (a counting sort).
    std::vector<size_t> key(rows);
    std::vector<size_t> start(tree.forest + 2, 0);
    for (size_t r = 0; r < rows; ++r) {
        size_t k = tree.forest;
        if (!cache.pIsNull(r)) {
            const auto found = tree.position.find(cache.p(r));
            if (found != tree.position.end())
                k = found->second;
        }
        key[r] = k;
        ++start[k + 1];
    }
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<size_t> order(rows); // file row -> row of the copy
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t r = 0; r < rows; ++r)
            order[next[key[r]]++] = r;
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

    std::vector<int64_t> values(rows);
    for (size_t f = 0; f < rows; ++f)
        values[f] = cache.rowid(order[f]);
    uint64_t from = out.position();
    out.putArray(values);
    h.rowids = out.area(from);
    // The copy's rows are in rowid order: a row of the copy is its place.
    std::vector<uint32_t> places(rows);
    for (size_t f = 0; f < rows; ++f)
        places[f] = uint32_t(order[f]);
    from = out.position();
    out.putArray(places);
    h.rankOf = out.area(from);
    out.align();
    for (size_t f = 0; f < rows; ++f)
        places[order[f]] = uint32_t(f);
    from = out.position();
    out.putArray(places);
    h.byRank = out.area(from);
    out.align();
    std::vector<uint8_t> kind(rows);
    for (size_t f = 0; f < rows; ++f) {
        const size_t r = order[f];
        kind[f] = cache.pIsNull(r) ? kPNull : kPInteger;
        values[f] = cache.pIsNull(r) ? 0 : cache.p(r);
    }
    from = out.position();
    out.putArray(values);
    h.p = out.area(from);
    from = out.position();
    out.putArray(kind);
    h.pKind = out.area(from);
    out.align();

    // Q's texts then A's, each column's one after the other.
    uint64_t offset = 0;
    for (const SearchCache::Column column : {SearchCache::Q, SearchCache::A}) {
        std::vector<TextRef> refs(rows);
        for (size_t f = 0; f < rows; ++f) {
            const CachedText &t = cache.text(column, order[f]);
            TextRef &ref = refs[f];
            ref = TextRef{};
            if (t.isNull()) {
                ref.isNull = 1;
                continue;
            }
            ref.offset = offset;
            ref.size = t.size;
            ref.likeSize = t.likeSize;
            ref.coded = t.coded;
            ref.plain = t.plain;
            offset += t.size;
        }
        from = out.position();
        out.putArray(refs);
        (column == SearchCache::Q ? h.q : h.a) = out.area(from);
    }
    from = out.position();
    for (const SearchCache::Column column : {SearchCache::Q, SearchCache::A}) {
        for (size_t f = 0; f < rows; ++f) {
            const CachedText &t = cache.text(column, order[f]);
            if (!t.isNull())
                out.put(t.data, t.size);
        }
    }
    h.texts = out.area(from);
    out.align();

    std::vector<TextRef> hitRefs(rows);
    offset = 0;
    for (size_t f = 0; f < rows; ++f) {
        hitRefs[f] = hits.refs[order[f]];
        hitRefs[f].offset = offset;
        offset += hitRefs[f].size;
    }
    from = out.position();
    out.putArray(hitRefs);
    h.hits = out.area(from);
    from = out.position();
    for (size_t f = 0; f < rows; ++f) {
        const TextRef &ref = hits.refs[order[f]];
        out.put(hits.bytes.data() + ref.offset, ref.size);
    }
    h.hitTexts = out.area(from);
    out.align();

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
    return true;
}

// Gives the finished unnamed file its name, in place of the one there.
bool name(int fd, const std::string &path)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const std::string fresh = path + ".new";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::linkat(AT_FDCWD, self, AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        // Left by a writer that was stopped between naming and renaming.
        if (errno != EEXIST || attempt == 1 || ::unlink(fresh.c_str()) != 0)
            return false;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace

SearchFileWrite writeSearchFile(const QString &dbFile, const std::atomic_bool *, const std::function<void(double)> &)
{
    // For now through a data module of the folder the database is in.
    QString folder = dbFile;
    folder.chop(int(QStringLiteral("Database/Data.db").size()));
    TDM dm(folder);
    dm.openDatabase(Access::ReadOnly);
    const QByteArray dbName = QFile::encodeName(dbFile);
    const std::string db(dbName.constData(), size_t(dbName.size()));
    const std::string path = db + kSuffix;
    Stamp before;
    if (DatabaseStamp::take(db, before) != DatabaseStamp::Result::Ok)
        return SearchFileWrite::NotNow;
    {
        SearchFileReader present;
        // A file a search refused as damaged is made anew.
        if (present.open(path) && present.header().stamp == before && present.checkAll())
            return SearchFileWrite::Current;
    }
    if (!DatabaseStamp::settled(before, kSettleSeconds))
        return SearchFileWrite::NotNow;

    struct stat dbInfo;
    if (::stat(db.c_str(), &dbInfo) != 0)
        return SearchFileWrite::NotNow;
    const size_t slash = db.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : db.substr(0, slash + 1);
    // Unnamed until complete: a process stopped half way leaves nothing.
    // It holds the texts: it opens to nobody the database does not open to.
    FileCloser file{::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
    if (file.fd < 0 || !shareAccessOf(file.fd, dbInfo))
        return SearchFileWrite::Failed;

    Database &conn = dm.database();
    Tree tree = readTree(SubjectHierarchy::read(conn));
    const HitTexts hits = readHitTexts(conn);
    const QStringList columns = conn.columns(QStringLiteral("Main"));

    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.headerSize = sizeof(Header);
    Output out(file.fd);
    out.put(&h, sizeof h);
    out.beginBlocks();
    bool same = false;
    SearchEngine &engine = dm.searchEngine();
    const int likeLimit = engine.likePatternLimit();
    h.likeLimit = uint32_t(std::max(0, likeLimit));
    const bool loaded = engine.withCopy([&](const SearchCache &cache) {
        if (evaluable(QStringLiteral("(P in(1))"), columns, cache, likeLimit))
            h.flags |= kPUsable;
        if (evaluable(QStringLiteral("(Q Like '%a%')"), columns, cache, likeLimit))
            h.flags |= kQUsable;
        if (evaluable(QStringLiteral("(A Like '%a%')"), columns, cache, likeLimit))
            h.flags |= kAUsable;
        same = writeBody(out, h, cache, hits, tree);
    });
    if (!loaded || !same)
        return SearchFileWrite::NotNow;
    out.align();
    const std::vector<uint64_t> sums = out.endBlocks();
    const uint64_t sumsFrom = out.position();
    out.putArray(sums);
    h.blockSums = out.area(sumsFrom);
    h.blockSumsChecksum = checksum(sums.data(), sums.size() * sizeof(uint64_t));
    if (!out.finish())
        return SearchFileWrite::Failed;
    h.fileSize = out.position();
    h.stamp = before;
    h.checksum = 0;
    h.checksum = checksum(&h, sizeof h);
    if (::pwrite(file.fd, &h, sizeof h, 0) != ssize_t(sizeof h) || ::fdatasync(file.fd) != 0)
        return SearchFileWrite::Failed;

    // Everything above was read between the two stamps: when they agree,
    // nobody changed the database meanwhile.
    Stamp after;
    if (DatabaseStamp::take(db, after) != DatabaseStamp::Result::Ok || after != before)
        return SearchFileWrite::NotNow;
    return name(file.fd, path) ? SearchFileWrite::Written : SearchFileWrite::Failed;
}

} // namespace qakb
