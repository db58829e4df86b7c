#pragma once
// The search file a search reads: the base file beside the database and,
// when there is one, the delta beside it that holds the rows changed since
// the base was made (a small search file of the same format, coded with the
// base's code). A row of the base whose rowid the delta lists as hidden has
// been changed or deleted since: the delta's row, if any, stands for it.
//
// No Qt, no SQLite.
#include "match/SearchFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qakb {

struct SearchLayers
{
    std::unique_ptr<SearchFileReader> base;
    std::unique_ptr<SearchFileReader> delta; // may be null
    // Rowids of base rows the delta replaces or deletes, ascending (inside
    // the delta's mapping; empty without a delta).
    const int64_t *hidden = nullptr;
    size_t hiddenCount = 0;

    bool isOpen() const { return base != nullptr; }
    // The layer whose subject and branch tables are the current ones.
    const SearchFileReader &tables() const { return delta ? *delta : *base; }
    void clear()
    {
        delta.reset();
        base.reset();
        hidden = nullptr;
        hiddenCount = 0;
    }
};

enum class SearchFileState {
    Current,  // the file describes the database as it is: mapped into `out`
    Stale,    // there is a file, made from another state of the database
    Missing,  // no file, or none this build reads
    Changing, // the database is being written (a journal holds changes), or cannot be read
    Damaged,  // the file is there but its header or layout is broken
};

// The delta's name beside the database file.
constexpr const char *kSearchDeltaSuffix = ".search-delta";

// Maps the search file beside `dbFile` into `out` when it describes the
// database as it is now; `out` is left empty otherwise. The delta counts
// when it is one (kDelta), made over this base (its baseChecksum is the
// base header's checksum) and sound: its stamp then says whether the pair
// is current, the base's is not looked at. Any other delta is left out (a
// writer removes it).
SearchFileState openSearchLayers(const std::string &dbFile, SearchLayers &out);
// The same against a stamp of the database taken by the caller.
SearchFileState openSearchLayers(const std::string &dbFile, const searchfile::Stamp &now, SearchLayers &out);

// Whether the delta file at `path` belongs to `base` (and is sound as far as
// its header and layout go).
bool openSearchDelta(const std::string &path, const SearchFileReader &base, SearchFileReader &delta);

} // namespace qakb
