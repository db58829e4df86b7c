#pragma once
// Makes the search file (SearchFile.h) beside a database.
#include <QString>

#include "match/SearchFile.h"

#include <atomic>
#include <functional>
#include <vector>

namespace qakb {

enum class SearchFileWrite {
    Current,   // the file there already describes the database as it is
    Written,
    NotNow,    // the database is being changed, or changed while the file was made
    Failed,    // the folder cannot take it (read-only, full disk...) or the database cannot be read
    Cancelled,
};

// Makes the search file beside dbFile (dbFile + ".search") from the database
// as it is, reading it in one read transaction on a connection of its own,
// streaming (memory bounded by a few hundred MB whatever the base's size).
// Current: the file there already describes the database. The file appears
// whole or not at all, and opens to nobody the database does not open to.
// progress(0..1) may be called from the calling thread.
SearchFileWrite writeSearchFile(const QString &dbFile, const std::atomic_bool *cancel = nullptr,
                                const std::function<void(double)> &progress = {});

// Makes the delta beside dbFile (dbFile + ".search-delta") over the base
// file `base`: the rows of Main whose rowids are listed (those still there),
// coded with the base's code, the whole subject table, and the base rows it
// hides (ascending), stamped with `stamp`. For a caller that holds the
// database's write lock, so that the database is what the stamp describes
// while the rows are read. The file appears whole or not at all.
SearchFileWrite writeSearchDelta(const QString &dbFile, const SearchFileReader &base, const std::vector<int64_t> &rows,
                                 const std::vector<int64_t> &hidden, const searchfile::Stamp &stamp);

} // namespace qakb
