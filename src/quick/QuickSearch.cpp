#include "quick/QuickSearch.h"

#include "match/DataFolderFiles.h"
#include "match/SearchJson.h"
#include "match/SearchPool.h"
#include "match/SearchText.h"
#include "match/FoldUtf8.h"
#include "match/SearchEval.h"
#include "match/Utf8.h"

#include <algorithm>
#include <charconv>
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
#include <unistd.h>

namespace qakb::quick {

namespace {

using searchtext::Operator;


struct Request
{
    std::string folder;
    std::string text;
    int place = 0;
    int64_t branch = 0; // 0: all subjects
    bool countOnly = false;
    bool folded = false; // --fold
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
// search: --data DIR search [--fold] [--place N] [--branch ID] [--count] [--] TEXT.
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
            r.folded = true;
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

std::string folded(std::string_view utf8)
{
    std::string out(utf8);
    out.resize(foldUtf8(out.data(), out.size(), out.data()));
    return out;
}

bool isFile(const std::string &path, bool directory)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : true);
}

// The search text's condition on one field: the terms in chains of And (an
// Or between two chains), as the filter's precedence has it (Not before And
// before Or); the same condition filterLines() writes.
SearchCond fieldGroup(SearchCond::Column column, const searchtext::Parts &parts, bool folded)
{
    std::vector<SearchCond> chains(1);
    for (size_t i = 0; i < parts.terms.size(); ++i) {
        const Operator before = i == 0 ? Operator::And : parts.operators[i - 1];
        if (before == Operator::Or)
            chains.emplace_back();
        std::string pattern = "%";
        pattern += parts.terms[i];
        pattern += '%';
        chains.back().children.push_back(
            SearchCond::like(column, std::move(pattern), before == Operator::AndNot, folded));
    }
    return SearchCond::group(SearchCond::Or, std::move(chains));
}

SearchCond searchCondition(const searchtext::Parts &parts, int place, const std::vector<int64_t> &branch, bool folded)
{
    std::vector<SearchCond> fields;
    if (place != 1)
        fields.push_back(fieldGroup(SearchCond::Q, parts, folded));
    if (place != 0)
        fields.push_back(fieldGroup(SearchCond::A, parts, folded));
    SearchCond cond = SearchCond::group(SearchCond::Or, std::move(fields));
    if (branch.empty())
        return cond;
    SearchCond in;
    in.kind = SearchCond::In;
    in.column = SearchCond::P;
    for (int64_t id : branch)
        in.values.push_back(SearchCond::Value::integer(id));
    std::vector<SearchCond> both;
    both.push_back(std::move(cond));
    both.push_back(std::move(in));
    return SearchCond::group(SearchCond::And, std::move(both));
}

// Standard output through one buffer used again and again, written in
// pieces of about kPiece bytes. A listing of many hits goes to a pipe more
// quickly in a few large writes than in many small ones (every write may
// wake the reader), and copying a hit's fields costs less than handing the
// system a piece for each; a buffer of fresh pages would cost more than the
// copy (every page a process takes from the system costs here).
class Output
{
public:
    Output()
    {
        m_buffer.reserve(kPiece + 4096);
        // Into a pipe, every pipe-full costs a switch to the reader and back:
        // a larger pipe takes a long listing in fewer of them. Nothing is
        // lost when the system refuses.
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
            ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
    }
    // What is appended here is written by the next flush(), or before when
    // a piece is full (see spill()).
    std::string &text() { return m_buffer; }
    // Writes the buffer when it holds a piece.
    void spill()
    {
        if (m_buffer.size() >= kPiece)
            flush();
    }
    // False when standard output refused what was written.
    bool flush()
    {
        const char *at = m_buffer.data();
        size_t left = m_buffer.size();
        while (m_ok && left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, at, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                break;
            }
            at += n;
            left -= size_t(n);
        }
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr size_t kPiece = size_t(256) << 10;
    static constexpr int kPipeSize = 1 << 20;
    std::string m_buffer;
    bool m_ok = true;
};

// A hit as the listing prints it (searchjson::appendHit()), with its rowid
// written straight into the buffer.
void appendHit(std::string &out, bool first, std::string_view fields, int64_t rowid)
{
    searchjson::appendHitStart(out, first);
    out += fields;
    static constexpr std::string_view kBeforeRowid = ",\n            \"rowid\": ";
    static constexpr std::string_view kAfterRowid = "\n        }";
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, rowid);
    out += kBeforeRowid;
    out.append(digits, size_t(end.ptr - digits));
    out += kAfterRowid;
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
    // A folder that names a server is searched there, not in a file left beside it.
    if (isFile(folder + "Files/Server.ini", false))
        return kNotHandled;
    // A folder left half made is refused by the program, with its own message.
    for (const char *f : kDataFolderFiles) {
        if (!isFile(folder + f, false))
            return kNotHandled;
    }
    SearchLayers layers;
    if (openSearchLayers(db, layers) != SearchFileState::Current)
        return kNotHandled;

    std::string text;
    if (r.folded) {
        // The program refuses a term that folds to nothing, with its message.
        for (std::string_view term : searchtext::split(r.text).terms) {
            if (!term.empty() && folded(term).empty())
                return kNotHandled;
        }
        text = folded(r.text);
    } else {
        text = searchtext::normalizeLetters(r.text);
    }
    const searchtext::Parts parts = searchtext::split(text);
    std::string ids;
    std::vector<int64_t> branch;
    if (r.branch != 0) {
        // No such subject: the program says so.
        if (searchBranchIds(layers, r.branch, branch) != SearchBranch::Found)
            return kNotHandled;
        for (size_t i = 0; i < branch.size(); ++i) {
            if (i > 0)
                ids += ',';
            ids += std::to_string(branch[i]);
        }
    }
    const SearchCond cond = searchCondition(parts, r.place, branch, r.folded);
    // Null when the file cannot answer it (a column holding values of
    // another kind, a pattern the database refuses...).
    const std::unique_ptr<SearchEval> eval =
        SearchEval::compile(&cond, layers, SearchDeclared(), int(layers.base->header().likeLimit));
    if (!eval)
        return kNotHandled;
    SearchHits hits;
    // Threads are started as the search's work repays them.
    SearchPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
    if (eval->select(pool, pool.workers(), hits) != SearchEval::Result::Done)
        return kNotHandled;
    const size_t count = hits.count;

    // Nothing is written before this point: every refusal above is the
    // full program's to give.
    Output out;
    std::string &json = out.text();
    searchjson::appendHead(json, count);
    const std::vector<std::string> lines = searchtext::filterLines(text, r.place, ids, r.folded);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line;
        searchjson::appendString(line, lines[i]);
        searchjson::appendLine(json, i == 0, line);
    }
    if (!r.countOnly) {
        searchjson::appendHitsStart(json);
        bool first = true;
        hits.forEach(layers, [&](const SearchFileReader &file, uint32_t row) {
            // Every hit was found sound by hitAt().
            std::string_view fields;
            file.hit(row, fields);
            appendHit(json, first, fields, file.rowid(row));
            out.spill();
            first = false;
        });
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
