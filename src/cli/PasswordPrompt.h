#pragma once
// Reading a new password for the command line: on a terminal it is asked for
// twice with the echo off; from a pipe or a file the first line is taken.
#include <QString>

namespace qakb::cli {

// The new password; throws DataError when it is empty, only white space, or
// the two entries on a terminal differ.
QString readNewPassword(const QString &user);

} // namespace qakb::cli
