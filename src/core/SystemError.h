#pragma once
// What the system said when a file could not be made, written or read: the
// text of errno in English for the command line and the logs, and in Persian
// for the windows.
#include <QString>

namespace qakb {

// The system's own text for an error number ("No space left on device").
QString systemErrorText(int code);

// The same in Persian for the common causes a user can act on (a full disk,
// no permission, a read-only disk, a missing folder); others are given in
// the system's words inside a left-to-right isolate.
QString persianSystemErrorText(int code);

// A reason a file could not be written, as the writers give it (the
// system's English text, or another English text), in Persian where it is
// one of the system's texts that persianSystemErrorText() knows.
QString persianSystemErrorFor(const QString &reason);

// Whether a file the program reads whole from its data folder (an INI file,
// an information page, a password file) can be read so: a regular file (a
// link to one counts) of at most maxBytes. A pipe would make the reading wait
// for ever and a device (/dev/zero) never end, so they are treated as files
// that cannot be read.
bool isSmallRegularFile(const QString &path, qint64 maxBytes);

// The most a settings file or information page may hold.
constexpr qint64 kSideFileLimit = qint64(16) << 20;

} // namespace qakb
