#pragma once
// qakb-cli-core links Qt Core only (no Qt Gui), so that a command that reads
// starts at once. The commands that draw run in qakb-cli-draw, which
// qakb-cli-core hands the whole command line to: the program beside it, in
// build/bin as in the libexec folder of an installation.
#include <QByteArrayList>
#include <QStringList>

namespace qakb::cli {

// Where qakb-cli-draw is looked for by a qakb-cli-core in binDir.
QStringList drawProgramCandidates(const QString &binDir);

// The command line qakb-cli-draw gets for args (without the program name):
// the same, with "--data defaultFolder" in front when no --data was given,
// so that both programs default to the same folder. (Started by the qakb-cli
// front, qakb-cli-core always has --data: the front's folder by default.)
// The arguments are passed on byte for byte, as they were given.
QByteArrayList drawProgramArguments(const QByteArrayList &args, const QByteArray &defaultFolder);

// Replaces this process with qakb-cli-draw, so that its output and exit status
// are the command's own. Needs the application object (for the program's
// folder). Returns only when the program cannot be started, after saying why
// on standard error; the status is then 1.
int handOverToDrawing(int argc, char **argv);

} // namespace qakb::cli
