#pragma once
// qakb-cli look NAME --set FIELD=VALUE... [--picture FILE]: changing an
// appearance entry from a terminal through the design dialog's save.
#include <QStringList>

namespace qakb::cli {

// args: NAME followed by the options. Opens the page that edits the entry as
// the design dialog does, puts each value into the box of its field and the
// file into the entry's picture box, and saves the page: the same checks, the
// same single transaction. Prints the entry's stored fields as JSON.
// A refused save prints the reason on standard error and returns 1, writing
// nothing; a malformed command line (an unknown field, no change) returns 2.
int lookSetCommand(const QString &folder, QStringList args);

} // namespace qakb::cli
