#pragma once
// Makes the search file (SearchFile.h) beside the database after a search
// that could not use it, so that the next one-off search can.
class TDM;

namespace qakb::cli {

enum class SearchFileUpdate {
    Current, // the file there describes the database as it is
    Written,
    NotNow,  // the database changed lately, is being changed, or changed while the file was made
    Failed,  // the folder cannot take it (read-only, full disk...)
};

// Writes the file when the one there is missing or out of date and the
// database has been left alone for a few seconds. The file appears whole or
// not at all: it is written unnamed and named when complete; its
// permissions are the database's. Reads the whole table (the engine's copy
// of the texts and P and Q2 of every row).
SearchFileUpdate updateSearchFile(TDM &dm);

} // namespace qakb::cli
