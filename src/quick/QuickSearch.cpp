#include "QuickSearch.h"

namespace qakb::quick {

int tryQuickSearch(int, char **)
{
    return kNotHandled;
}

} // namespace qakb::quick
