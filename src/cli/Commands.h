#pragma once
#include <QStringList>

namespace qakb::cli {

// True when the command line's command draws or decodes pictures (init and
// generate draw the catalogue's pictures, look decodes one, pdf draws pages)
// and so needs a GUI application; the others run on a core application.
bool needsPictures(const QStringList &args);

// Runs one command line (without the program name); returns the exit status.
int run(QStringList args);

} // namespace qakb::cli
