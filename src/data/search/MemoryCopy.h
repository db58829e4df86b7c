#pragma once
// The engine's in-memory copy of rowid, P, Q and A of every row (SearchCache),
// with what tells whether it still holds what the table holds: the first
// connection's PRAGMA data_version when it was made (it changes whenever any
// other connection commits) and the largest rowid.
//
// A load reads every eighth chunk of the table first, as stored, makes the
// copy's one-byte code (CharCode) from the characters of those texts, then
// reads the other chunks straight into the code and recodes the first ones:
// the texts are never held twice.
//
// The copy holds its texts in one spelling (SearchCache::spelling()): only the
// copy a search needs is kept, so a search in the other spelling makes it anew.
#include "SearchCache.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qakb {

class SearchPool;
class SearchProgress;
class SnapshotGroup;

class MemoryCopy
{
public:
    struct Info
    {
        bool loaded = false;
        qint64 rows = 0;
        qint64 bytes = 0;    // memory held by the copy
        qint64 textBytes = 0; // bytes of the texts as read
        qint64 texts = 0;    // non-empty texts
        qint64 codedTexts = 0; // of which kept in the one-byte code
        int loads = 0;       // copies made so far
        SearchSpelling spelling = SearchSpelling::Exact; // of the copy held
        double lastLoadMs = 0;
    };

    // Null when there is none.
    const SearchCache *get() const { return m_cache.get(); }
    // True when the copy holds what the table holds now (our connections only read).
    bool isCurrent(SnapshotGroup &group) const;
    // Makes the copy from one snapshot on all workers, its texts in
    // `spelling`; the copy held before is dropped first. False when cancelled.
    bool load(SnapshotGroup &group, SearchPool &pool, SearchProgress &progress, const std::atomic_bool *cancel,
              SearchSpelling spelling = SearchSpelling::Exact);
    void drop();
    // May be called from any thread.
    Info info() const;

private:
    std::unique_ptr<SearchCache> m_cache;
    qint64 m_version = -1;
    qint64 m_maxRowid = 0;
    int m_loads = 0;
    double m_loadMs = 0;
    mutable std::mutex m_infoMutex; // guards m_cache's pointer and the numbers for info()
};

} // namespace qakb
