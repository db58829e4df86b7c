#pragma once
// A one-off `qakb-cli search` answered without Qt, from the search file the
// reading program leaves beside the database (SearchFile.h), when that file
// still describes the database as it is. This code needs the C and C++
// libraries only (no Qt, no SQLite), so that such a search costs little more
// than starting a process.
//
// tryQuickSearch() looks at the whole command line (argv[0] is the program).
// It answers only a command line it understands completely and a database
// its file describes; then it writes exactly what the full program would
// write and returns the exit status. In every other case it writes nothing
// and returns kNotHandled: the caller hands the command line to the full
// program, which answers (and may write the search file for next time).
namespace qakb::quick {

constexpr int kNotHandled = -1;

int tryQuickSearch(int argc, char **argv);

} // namespace qakb::quick
