#pragma once
// The three information pages a new data folder is born with.
#include <QByteArray>
#include <QStringList>

namespace qakb::seed {

// File names under Files/: "Markaz.rtf", "Site.rtf", "Pasokh.rtf".
QStringList infoPageNames();
// The RTF bytes of one page; empty for an unknown name.
QByteArray infoPageRtf(const QString &fileName);

} // namespace qakb::seed
