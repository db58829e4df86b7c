// qakb-cli: the command-line tool's front. Starting a program that loads Qt
// Core costs several times what a one-off search of a prepared folder does,
// so this program links the C and C++ libraries only: it answers the
// searches the quick path can (QuickSearch.h) and hands every other command
// line, unchanged, to qakb-cli-core (CoreHandOver.h), which carries out all
// commands and in turn hands the drawing ones to qakb-cli-draw.
#include "cli/front/CoreHandOver.h"
#include "quick/QuickSearch.h"

#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    using namespace qakb::cli::front;
    // The quick search reads the command line qakb-cli-core would get: with
    // this program's folder as the data folder when none is given.
    const std::string folder = ownFolder(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> args = coreProgramArguments(argc, argv, folder);
    if (argc > 0) {
        std::vector<char *> quick{argv[0]};
        for (std::string &a : args)
            quick.push_back(a.data());
        quick.push_back(nullptr);
        const int status = qakb::quick::tryQuickSearch(int(quick.size() - 1), quick.data());
        if (status != qakb::quick::kNotHandled)
            return status;
    }
    return handOverToCore(folder, std::move(args));
}
