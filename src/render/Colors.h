#pragma once
// Colour values (0x00BBGGRR, system colours 0xFF0000nn, clNone, clDefault) as
// Qt colours. System colours follow the application palette, so the look
// follows the desktop theme as it would on the original platform.
#include <QColor>

namespace qakb::ui {

// clNone gives Qt::transparent; clDefault gives an invalid colour, which
// callers read as "keep the default colour".
QColor colorFromValue(quint32 value);

// The colour value of a Qt colour: its RGB as 0x00BBGGRR, clNone for a fully
// transparent colour and clDefault for an invalid one.
quint32 colorToValue(const QColor &color);

} // namespace qakb::ui
