#include "QuickSearch.h"

#include "CharCode.h"
#include "DataFolderFiles.h"
#include "FastLike.h"
#include "SearchFile.h"
#include "SearchJson.h"
#include "SearchText.h"
#include "match/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qakb::quick {

namespace {

using searchfile::TextRef;
using searchtext::Operator;

// Rows a worker takes at a time.
constexpr size_t kRowsPerTake = 512;
// Text bytes below which another thread does not pay for itself.
constexpr uint64_t kBytesPerThread = uint64_t(2) << 20;

struct Request
{
    std::string folder;
    std::string text;
    int place = 0;
    int64_t branch = 0; // 0: all subjects
    bool countOnly = false;
};

// A decimal number of at most 18 digits.
bool parseNumber(const char *s, int64_t &out)
{
    const size_t n = std::strlen(s);
    if (n == 0 || n > 18)
        return false;
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// The command line as the full program reads it, when it is a plain
// search: --data DIR search [--place N] [--branch ID] [--count] [--] TEXT.
// Anything else, or anything the full program would refuse, is left to it.
bool parseRequest(int argc, char **argv, Request &r)
{
    if (argc < 4 || std::strcmp(argv[1], "--data") != 0 || argv[2][0] == '\0' || std::strcmp(argv[3], "search") != 0)
        return false;
    r.folder = argv[2];
    std::vector<const char *> positional;
    const char *place = nullptr;
    const char *branch = nullptr;
    for (int i = 4; i < argc; ++i) {
        const char *a = argv[i];
        // The full program takes "--data" from anywhere on the line.
        if (std::strcmp(a, "--data") == 0)
            return false;
        if (std::strcmp(a, "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                if (std::strcmp(argv[j], "--data") == 0)
                    return false;
                positional.push_back(argv[j]);
            }
            break;
        }
        if (std::strcmp(a, "--place") == 0 || std::strcmp(a, "--branch") == 0) {
            if (i + 1 >= argc)
                return false;
            (a[2] == 'p' ? place : branch) = argv[++i];
        } else if (std::strcmp(a, "--count") == 0) {
            r.countOnly = true;
        } else if (std::strcmp(a, "--fold") == 0) {
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1 || positional[0][0] == '\0')
        return false;
    r.text = positional[0];
    if (place) {
        if (place[0] < '0' || place[0] > '2' || place[1] != '\0')
            return false;
        r.place = place[0] - '0';
    }
    if (branch && (!parseNumber(branch, r.branch) || r.branch <= 0))
        return false;
    return true;
}

// Well-formed UTF-8 with no control character: the text as the full
// program receives it, byte for byte.
bool plainText(std::string_view s)
{
    for (const char ch : s) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F)
            return false;
    }
    return utf8::isValid(s.data(), s.size());
}

bool isFile(const std::string &path, bool directory)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : true);
}

// One term's LIKE pattern, for texts kept as stored and for coded ones.
struct Term
{
    LikePattern utf8;
    CodedPattern coded;
    bool negated = false;
    Term(const std::string &pattern, const CharCode &code, bool neg)
        : utf8(pattern.data(), pattern.size()), coded(pattern.data(), pattern.size(), code), negated(neg)
    {
    }
};

// The search over the file: the terms in chains of And (an Or between two
// chains), as the filter's precedence has it (Not before And before Or).
class Evaluator
{
public:
    Evaluator(const SearchFileReader &file, const searchtext::Parts &parts, int place)
        : m_file(file), m_place(place)
    {
        m_chains.emplace_back();
        for (size_t i = 0; i < parts.terms.size(); ++i) {
            const Operator before = i == 0 ? Operator::And : parts.operators[i - 1];
            if (before == Operator::Or)
                m_chains.emplace_back();
            std::string pattern = "%";
            pattern += parts.terms[i];
            pattern += '%';
            m_terms.push_back(std::make_unique<Term>(pattern, file.code(), before == Operator::AndNot));
            m_chains.back().push_back(m_terms.back().get());
        }
    }

    // 1: the field's group holds, 0: it does not or is NULL; -1: damaged.
    int field(const TextRef *at) const
    {
        if (!at)
            return -1;
        const TextRef &ref = *at;
        if (ref.isNull)
            return 0; // every Like on NULL is NULL, and so is the group
        const char *data = nullptr;
        if (!m_file.bytes(ref, data))
            return -1;
        for (const auto &chain : m_chains) {
            bool all = true;
            for (const Term *t : chain) {
                const bool m = ref.coded ? t->coded.matches(data, ref.size)
                                         : t->utf8.matchesWhole(data, ref.likeSize, ref.plain != 0);
                if (m == t->negated) {
                    all = false;
                    break;
                }
            }
            if (all)
                return 1;
        }
        return 0;
    }

    int row(size_t r) const
    {
        int q = 0;
        if (m_place != 1) {
            q = field(m_file.text(0, r));
            if (q != 0)
                return q;
        }
        return m_place != 0 ? field(m_file.text(1, r)) : 0;
    }

private:
    const SearchFileReader &m_file;
    int m_place;
    std::vector<std::unique_ptr<Term>> m_terms;
    std::vector<std::vector<const Term *>> m_chains;
};

// Marks, by their place in rowid order, the rows among `candidates` (all rows
// when null) the search selects, and counts them; false when the file
// turned out damaged. Each row marked has been checked for the listing.
bool selectRows(const SearchFileReader &file, const Evaluator &eval, const std::vector<uint32_t> *candidates,
                std::vector<uint64_t> &marks, size_t &count)
{
    count = 0;
    const size_t n = candidates ? candidates->size() : file.rows();
    if (n == 0)
        return true;
    // How much text the search reads, roughly.
    const uint64_t bytes = candidates ? uint64_t(n) * 2048 : file.header().texts.size;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t takes = (n + kRowsPerTake - 1) / kRowsPerTake;
    const unsigned threads =
        unsigned(std::min<uint64_t>({hardware, std::max<uint64_t>(1, bytes / kBytesPerThread), takes}));
    std::atomic<size_t> next{0};
    std::atomic<size_t> total{0};
    std::atomic<bool> damaged{false};
    auto work = [&] {
        size_t mine = 0;
        for (;;) {
            const size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= takes || damaged.load(std::memory_order_relaxed))
                break;
            const size_t end = std::min(n, (t + 1) * kRowsPerTake);
            for (size_t i = t * kRowsPerTake; i < end; ++i) {
                const uint32_t r = candidates ? (*candidates)[i] : uint32_t(i);
                const int hit = eval.row(r);
                uint32_t place = 0;
                if (hit < 0 || (hit > 0 && !file.hitAt(r, place))) {
                    damaged = true;
                    break;
                }
                if (hit) {
                    __atomic_fetch_or(&marks[place / 64], uint64_t(1) << (place % 64), __ATOMIC_RELAXED);
                    ++mine;
                }
            }
        }
        total.fetch_add(mine, std::memory_order_relaxed);
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back(work);
    } catch (...) {
        // Fewer threads: the ones started and this one do the work.
    }
    work();
    for (std::thread &t : pool)
        t.join();
    count = total.load();
    return !damaged;
}

// Standard output as pieces gathered for writev(): what the listing makes
// itself (the JSON around the hits) in one small buffer used again and again,
// what a hit prints straight from the search file. Every page a process
// takes from the system costs here, more than a write does; and the hits'
// texts are never copied in this process.
class Output
{
public:
    Output()
    {
        m_own.reserve(kOwnBytes + 4096);
        m_pieces.reserve(kMaxPieces);
        m_iov.reserve(kMaxPieces);
        // Into a pipe, every pipe-full costs a switch to the reader and back:
        // a larger pipe takes a long listing in fewer of them. Nothing is
        // lost when the system refuses.
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
            ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
    }
    // The JSON this process makes: appended to text(), taken as a piece by
    // the next borrowed() or flush().
    std::string &text() { return m_own; }
    // Bytes that stay where they are until the next flush.
    void borrowed(std::string_view bytes)
    {
        own();
        m_pieces.push_back({bytes.data(), 0, bytes.size()});
        spill();
    }
    // False when standard output refused what was written.
    bool flush()
    {
        own();
        std::vector<iovec> &iov = m_iov;
        iov.clear();
        for (const Piece &p : m_pieces)
            iov.push_back({const_cast<char *>(p.at ? p.at : m_own.data() + p.offset), p.size});
        size_t first = 0;
        while (m_ok && first < iov.size()) {
            const ssize_t n = ::writev(STDOUT_FILENO, iov.data() + first, int(iov.size() - first));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                break;
            }
            // Past what was written; a piece written in part keeps its rest.
            size_t left = size_t(n);
            while (first < iov.size() && left >= iov[first].iov_len)
                left -= iov[first++].iov_len;
            if (left > 0) {
                iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
        }
        m_pieces.clear();
        m_own.clear();
        m_taken = 0;
        return m_ok;
    }

private:
    struct Piece
    {
        const char *at; // null: in m_own at offset
        size_t offset;
        size_t size;
    };
    // What was appended to text() since the last piece becomes one.
    void own()
    {
        if (m_own.size() == m_taken)
            return;
        m_pieces.push_back({nullptr, m_taken, m_own.size() - m_taken});
        m_taken = m_own.size();
    }
    void spill()
    {
        if (m_pieces.size() + 2 >= kMaxPieces || m_own.size() >= kOwnBytes)
            flush();
    }

    static constexpr size_t kMaxPieces = 1024; // IOV_MAX
    static constexpr size_t kOwnBytes = size_t(32) << 10;
    static constexpr int kPipeSize = 1 << 20;
    std::string m_own;
    size_t m_taken = 0; // bytes of m_own already in a piece
    std::vector<Piece> m_pieces;
    std::vector<iovec> m_iov;
    bool m_ok = true;
};

// The rows filed under one of the branch's subjects, when they are not one
// run of rows; false when the file is damaged.
bool branchRows(const SearchFileReader &file, const int64_t *ids, size_t count, std::vector<uint32_t> &rows)
{
    std::vector<int64_t> sorted(ids, ids + count);
    std::sort(sorted.begin(), sorted.end());
    const int64_t low = sorted.front();
    const int64_t high = sorted.back();
    const int64_t *p = nullptr;
    const uint8_t *kind = nullptr;
    if (!file.parents(p, kind))
        return false;
    for (size_t r = 0, n = file.rows(); r < n; ++r) {
        if (kind[r] == searchfile::kPInteger && p[r] >= low && p[r] <= high
            && std::binary_search(sorted.begin(), sorted.end(), p[r]))
            rows.push_back(uint32_t(r));
    }
    return true;
}

int search(const Request &r)
{
    if (!plainText(r.text))
        return kNotHandled;
    if (!searchtext::measure(r.text).withinLimits())
        return kNotHandled; // the program refuses it, with its message

    // The folder as the program opens it.
    std::string folder = r.folder;
    if (folder.back() != '/')
        folder += '/';
    const std::string db = folder + "Database/Data.db";
    if (!isFile(folder + "Files", true))
        return kNotHandled;
    // A folder left half made is refused by the program, with its own message.
    for (const char *f : kDataFolderFiles) {
        if (!isFile(folder + f, false))
            return kNotHandled;
    }
    searchfile::Stamp now;
    if (DatabaseStamp::take(db, now) != DatabaseStamp::Result::Ok)
        return kNotHandled;
    SearchFileReader file;
    if (!file.open(db + searchfile::kSuffix) || file.header().stamp != now)
        return kNotHandled;
    const uint32_t flags = file.header().flags;
    if ((r.place != 1 && !(flags & searchfile::kQUsable)) || (r.place != 0 && !(flags & searchfile::kAUsable))
        || (r.branch != 0 && !(flags & searchfile::kPUsable)) || file.rows() > UINT32_MAX)
        return kNotHandled;

    const std::string text = searchtext::normalizeLetters(r.text);
    const searchtext::Parts parts = searchtext::split(text);
    for (std::string_view term : parts.terms) {
        if (term.size() + 2 > file.header().likeLimit)
            return kNotHandled; // the database refuses such a pattern
    }
    std::string ids;
    std::vector<uint32_t> candidates;
    if (r.branch != 0) {
        const int64_t *branch = nullptr;
        size_t count = 0;
        uint64_t rowFirst = 0;
        uint64_t rowCount = 0;
        if (!file.branch(r.branch, branch, count, rowFirst, rowCount))
            return kNotHandled; // no such subject: the program says so
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                ids += ',';
            ids += std::to_string(branch[i]);
        }
        if (rowCount == searchfile::kNoRun) {
            if (!branchRows(file, branch, count, candidates))
                return kNotHandled;
        } else {
            candidates.resize(size_t(rowCount));
            for (size_t i = 0; i < candidates.size(); ++i)
                candidates[i] = uint32_t(rowFirst + i);
        }
    }

    const Evaluator eval(file, parts, r.place);
    std::vector<uint64_t> marks(file.rows() / 64 + 1, 0);
    size_t count = 0;
    if (!selectRows(file, eval, r.branch != 0 ? &candidates : nullptr, marks, count))
        return kNotHandled;

    // Nothing is written before this point: every refusal above is the
    // full program's to give.
    Output out;
    std::string &json = out.text();
    searchjson::appendHead(json, count);
    const std::vector<std::string> lines = searchtext::filterLines(text, r.place, ids, false);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line;
        searchjson::appendString(line, lines[i]);
        searchjson::appendLine(json, i == 0, line);
    }
    if (!r.countOnly) {
        searchjson::appendHitsStart(json);
        bool first = true;
        for (size_t w = 0; w < marks.size(); ++w) {
            for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
                // Every row marked was found sound by hitAt().
                const uint32_t row = file.byRank(uint32_t(w * 64 + size_t(__builtin_ctzll(bits))));
                std::string_view fields;
                file.hit(row, fields);
                searchjson::appendHitStart(json, first);
                out.borrowed(fields);
                searchjson::appendHitEnd(json, file.rowid(row));
                first = false;
            }
        }
    }
    searchjson::appendEnd(json);
    out.flush();
    return 0;
}

} // namespace

int tryQuickSearch(int argc, char **argv)
{
    // For tests and comparisons: every search goes to the full program.
    if (const char *off = std::getenv("QAKB_NO_QUICK_SEARCH"); off && *off)
        return kNotHandled;
    Request request;
    if (!parseRequest(argc, argv, request))
        return kNotHandled;
    try {
        return search(request);
    } catch (const std::bad_alloc &) {
        return kNotHandled; // the full program tries with its own means
    }
}

} // namespace qakb::quick
