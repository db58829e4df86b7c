#include "SearchCache.h"

#include "FastLike.h"
#include "core/search/Fold.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace qakb {

namespace {

// Texts are packed into blocks of this size; a text larger than a quarter of
// it gets a block of its own.
constexpr size_t kBlockSize = size_t(256) << 10;

const char kEmpty[1] = {0};

} // namespace

char *SearchCache::Part::store(Arena &arena, const void *bytes, size_t size)
{
    char *at;
    if (size > kBlockSize / 4) {
        m_blocks.emplace_back(new char[size]);
        m_allocated += size;
        at = m_blocks.back().get();
    } else {
        if (size > arena.left) {
            m_blocks.emplace_back(new char[kBlockSize]);
            m_allocated += kBlockSize;
            arena.next = m_blocks.back().get();
            arena.left = kBlockSize;
        }
        at = arena.next;
        arena.next += size;
        arena.left -= size;
    }
    std::memcpy(at, bytes, size);
    m_bytes += size;
    return at;
}

CachedText SearchCache::Part::keepText(int arena, const char *bytes, size_t size, bool fold, const CharCode *code)
{
    CachedText text;
    m_readBytes += size;
    if (fold && size > 0) {
        // Folding never makes a text longer.
        m_folded.resize(size);
        size = foldUtf8(bytes, size, m_folded.data());
        bytes = m_folded.data();
    }
    if (code && size > 0) {
        m_scratch.resize(size);
        size_t coded = 0;
        if (code->encode(bytes, size, m_scratch.data(), coded)) {
            text.data = store(m_arenas[arena], m_scratch.data(), coded);
            text.size = quint32(coded);
            text.likeSize = quint32(coded);
            text.coded = 1;
            return text;
        }
    }
    text.data = size == 0 ? kEmpty : store(m_arenas[arena], bytes, size); // also a text that folded to nothing
    text.size = quint32(size);
    text.likeSize = quint32(LikePattern::textLength(text.data, size));
    text.plain = LikePattern::isPlain(text.data, text.likeSize);
    return text;
}

int SearchCache::Part::read(sqlite3_stmt *stmt, bool utf8Database, SearchSpelling spelling, const CharCode *code)
{
    const bool fold = spelling == SearchSpelling::Folded;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        m_rowid.push_back(sqlite3_column_int64(stmt, 0));
        switch (sqlite3_column_type(stmt, 1)) {
        case SQLITE_NULL:
            m_p.push_back(0);
            m_pNull.push_back(1);
            break;
        case SQLITE_INTEGER:
            m_p.push_back(sqlite3_column_int64(stmt, 1));
            m_pNull.push_back(0);
            break;
        default:
            m_p.push_back(0);
            m_pNull.push_back(0);
            m_usable[P] = false;
            break;
        }
        for (int c = 2; c <= 3; ++c) {
            CachedText text;
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_TEXT) {
                const void *bytes = utf8Database ? sqlite3_column_blob(stmt, c) : sqlite3_column_text(stmt, c);
                size_t size = size_t(sqlite3_column_bytes(stmt, c));
                if (!bytes && size > 0)
                    return SQLITE_NOMEM;
                text = keepText(c - 2, static_cast<const char *>(bytes), size, fold, code);
            } else if (type != SQLITE_NULL) {
                m_usable[c == 2 ? Q : A] = false;
            }
            (c == 2 ? m_q : m_a).push_back(text);
        }
    }
    return rc;
}

void SearchCache::Part::countChars(CharCode::Counts &counts) const
{
    for (const std::vector<CachedText> *texts : {&m_q, &m_a}) {
        for (const CachedText &text : *texts) {
            // Texts the code cannot hold whatever the table add nothing.
            if (text.size > 0 && text.plain && text.likeSize == text.size)
                counts.add(text.data, text.size);
        }
    }
}

void SearchCache::Part::recode(const CharCode &code)
{
    std::vector<std::unique_ptr<char[]>> read = std::move(m_blocks);
    m_blocks.clear();
    m_arenas[0] = m_arenas[1] = Arena();
    m_bytes = 0;
    m_allocated = 0;
    std::string coded;
    for (int c = 0; c < 2; ++c) {
        for (CachedText &text : c == 0 ? m_q : m_a) {
            if (text.size == 0)
                continue; // NULL or the shared empty text
            size_t size = 0;
            coded.resize(text.size);
            if (code.encode(text.data, text.size, coded.data(), size)) {
                text.data = store(m_arenas[c], coded.data(), size);
                text.size = quint32(size);
                text.likeSize = quint32(size);
                text.coded = 1;
            } else {
                text.data = store(m_arenas[c], text.data, text.size);
            }
        }
    }
}

SearchCache::SearchCache(std::vector<Part> parts, SearchSpelling spelling, std::shared_ptr<const CharCode> code)
    : m_spelling(spelling), m_code(std::move(code))
{
    size_t rows = 0;
    for (const Part &part : parts)
        rows += part.m_rowid.size();
    m_rowid.reserve(rows);
    m_p.reserve(rows);
    m_pNull.reserve(rows);
    m_q.reserve(rows);
    m_a.reserve(rows);
    m_work.reserve(rows + 1);
    m_work.push_back(0);
    for (Part &part : parts) {
        m_rowid.insert(m_rowid.end(), part.m_rowid.begin(), part.m_rowid.end());
        m_p.insert(m_p.end(), part.m_p.begin(), part.m_p.end());
        m_pNull.insert(m_pNull.end(), part.m_pNull.begin(), part.m_pNull.end());
        m_q.insert(m_q.end(), part.m_q.begin(), part.m_q.end());
        m_a.insert(m_a.end(), part.m_a.begin(), part.m_a.end());
        for (int c = 0; c < ColumnCount; ++c)
            m_usable[c] = m_usable[c] && part.m_usable[c];
        for (auto &block : part.m_blocks)
            m_blocks.push_back(std::move(block));
        m_memory += part.m_allocated;
        m_textBytes += part.m_readBytes;
    }
    // A row costs a little even without text.
    for (size_t i = 0; i < rows; ++i) {
        m_work.push_back(m_work.back() + 64 + m_q[i].size + m_a[i].size);
        for (const CachedText *text : {&m_q[i], &m_a[i]}) {
            m_texts += text->size > 0;
            m_codedTexts += text->coded;
        }
    }
    m_memory += rows * (2 * sizeof(qint64) + sizeof(quint8) + 2 * sizeof(CachedText) + sizeof(quint64));

    if (m_usable[P]) {
        std::vector<std::pair<qint64, quint32>> byP;
        byP.reserve(rows);
        for (size_t i = 0; i < rows; ++i) {
            if (!m_pNull[i])
                byP.emplace_back(m_p[i], quint32(i));
        }
        std::sort(byP.begin(), byP.end());
        m_pRows.reserve(byP.size());
        for (size_t i = 0; i < byP.size(); ++i) {
            if (i == 0 || byP[i].first != byP[i - 1].first) {
                m_pValues.push_back(byP[i].first);
                m_pStarts.push_back(quint32(i));
            }
            m_pRows.push_back(byP[i].second);
        }
        m_pStarts.push_back(quint32(byP.size()));
        m_memory += m_pRows.size() * sizeof(quint32) + m_pValues.size() * (sizeof(qint64) + sizeof(quint32));
    }
}

SearchCache::Like::Like(const SearchCache &cache, const char *pattern, size_t size)
    : m_utf8(pattern, size),
      m_coded(pattern, LikePattern::textLength(pattern, size), cache.m_code ? *cache.m_code : CharCode())
{
}

void SearchCache::rowsWithP(qint64 value, std::vector<quint32> &out) const
{
    const auto it = std::lower_bound(m_pValues.begin(), m_pValues.end(), value);
    if (it == m_pValues.end() || *it != value)
        return;
    const size_t i = size_t(it - m_pValues.begin());
    out.insert(out.end(), m_pRows.begin() + m_pStarts[i], m_pRows.begin() + m_pStarts[i + 1]);
}

size_t SearchCache::rowAtWork(quint64 work) const
{
    return size_t(std::lower_bound(m_work.begin(), m_work.end(), work) - m_work.begin());
}

} // namespace qakb
