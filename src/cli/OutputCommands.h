#pragma once
// qakb-cli rtf and export: a question's answer document and a subject's
// questions written to files as the main window writes them (pdf, which
// draws, is in DrawCommands.h).
#include <QStringList>

namespace qakb::cli {

// Each takes its options and OUT (without the command word) and returns the
// exit status: 0 written, 1 refused or failed (nothing written; the reason on
// standard error), 2 a malformed command line.

// rtf --question ROWID OUT: the answer document of that Main row as RTF, in
// the styles of the folder's Files/Font.ini; OUT gets the extension ".rtf".
int rtfCommand(const QString &folder, QStringList args);

// export --subject SUBID OUT: the subject's questions as the .doc text file.
int exportCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
