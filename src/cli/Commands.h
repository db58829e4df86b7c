#pragma once
#include <QStringList>

namespace qakb::cli {

// Runs one command line (without the program name); returns the exit status.
int run(QStringList args);

} // namespace qakb::cli
