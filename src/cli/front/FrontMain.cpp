// qakb-cli: the command-line tool's front. Starting a program that loads Qt
// Core costs several times what a one-off search of a prepared folder does,
// so this program links SQLite and the C++ library only: it answers the
// searches the quick path can (QuickSearch.h) and hands every other command
// line, unchanged, to qakb-cli-core (CoreHandOver.h), which carries out all
// commands and in turn hands the drawing ones to qakb-cli-draw.
#include "CoreHandOver.h"
#include "QuickSearch.h"

int main(int argc, char **argv)
{
    const int status = qakb::quick::tryQuickSearch(argc, argv);
    if (status != qakb::quick::kNotHandled)
        return status;
    return qakb::cli::front::handOverToCore(argc, argv);
}
