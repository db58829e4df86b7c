#pragma once
// The messages the output commands show when a file cannot be written:
// the answer view's "ذخیره rtf", the print preview's PDF, the font dialog and
// the main window's "ذخیره در فایل".
#include "core/OutputFile.h"

#include <QString>

namespace qakb::ui {

// The message for a refused output file name.
QString outputNameMessage(const OutputName &name, const QString &chosen);
// The message for a file that could not be written.
QString writeFailedMessage(const QString &path, const QString &reason);

} // namespace qakb::ui
