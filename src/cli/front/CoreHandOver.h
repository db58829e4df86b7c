#pragma once
// The front's hand-over to qakb-cli-core, the Qt program that carries out
// every command the quick search leaves (see FrontMain.cpp). Qt-free: this
// code links the C++ library only.
#include <string>
#include <vector>

namespace qakb::cli::front {

// The folder of the running program, resolved, with a trailing slash (the
// form qakb-cli-core gives its own folder); argv0 is the fallback when the
// system cannot say which file is running. Empty when neither tells.
std::string ownFolder(const char *argv0);

// Where qakb-cli-core is looked for, in this order, by a front in binFolder
// (with its trailing slash): beside it (a build folder), then the libexec
// folder of an installation, given relative to bin/.
std::vector<std::string> coreProgramCandidates(const std::string &binFolder, const std::string &libexecFromBin);

// The arguments qakb-cli-core gets for the front's args (without the program
// name): the same, byte for byte, with "--data defaultFolder" in front when
// no --data was given, so that the data folder stays the front's folder.
std::vector<std::string> coreProgramArguments(int argc, char **argv, const std::string &defaultFolder);

// Replaces this process with qakb-cli-core in `folder` (ownFolder()) or the
// libexec folder next to it, giving it `args` (coreProgramArguments()), so
// that its output and exit status are the command's own. Returns only when
// it cannot be found or started, after saying why on standard error; the
// status is then 1.
int handOverToCore(const std::string &folder, std::vector<std::string> args);

} // namespace qakb::cli::front
