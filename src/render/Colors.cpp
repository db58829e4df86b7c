#include "render/Colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace qakb::ui {
namespace {

constexpr quint32 kNone = 0x1FFFFFFFu;
constexpr quint32 kDefault = 0x20000000u;

struct SystemRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette role that plays the part of each system colour index.
SystemRole systemRole(quint32 index)
{
    constexpr QPalette::ColorGroup A = QPalette::Active;
    switch (index) {
    case 0: return {A, QPalette::Button};            // clScrollBar
    case 1: return {A, QPalette::Dark};              // clBackground
    case 2: return {A, QPalette::Highlight};         // clActiveCaption
    case 3: return {A, QPalette::Midlight};          // clInactiveCaption
    case 4: return {A, QPalette::Window};            // clMenu
    case 5: return {A, QPalette::Base};              // clWindow
    case 6: return {A, QPalette::Shadow};            // clWindowFrame
    case 7: return {A, QPalette::WindowText};        // clMenuText
    case 8: return {A, QPalette::Text};              // clWindowText
    case 9: return {A, QPalette::HighlightedText};   // clCaptionText
    case 10: return {A, QPalette::Button};           // clActiveBorder
    case 11: return {A, QPalette::Button};           // clInactiveBorder
    case 12: return {A, QPalette::Mid};              // clAppWorkSpace
    case 13: return {A, QPalette::Highlight};        // clHighlight
    case 14: return {A, QPalette::HighlightedText};  // clHighlightText
    case 15: return {A, QPalette::Button};           // clBtnFace
    case 16: return {A, QPalette::Dark};             // clBtnShadow
    case 17: return {QPalette::Disabled, QPalette::Text}; // clGrayText
    case 18: return {A, QPalette::ButtonText};       // clBtnText
    case 19: return {QPalette::Inactive, QPalette::WindowText}; // clInactiveCaptionText
    case 20: return {A, QPalette::Light};            // clBtnHighlight
    case 21: return {A, QPalette::Shadow};           // cl3DDkShadow
    case 22: return {A, QPalette::Midlight};         // cl3DLight
    case 23: return {A, QPalette::ToolTipText};      // clInfoText
    case 24: return {A, QPalette::ToolTipBase};      // clInfoBk
    case 26: return {A, QPalette::Link};             // clHotLight
    case 27: return {A, QPalette::Highlight};        // clGradientActiveCaption
    case 28: return {A, QPalette::AlternateBase};    // clGradientInactiveCaption
    case 29: return {A, QPalette::Highlight};        // clMenuHighlight
    case 30: return {A, QPalette::Window};           // clMenuBar
    default: return {A, QPalette::WindowText};
    }
}

} // namespace

QColor colorFromValue(quint32 value)
{
    if (value == kNone)
        return QColor(Qt::transparent);
    if (value == kDefault)
        return QColor();
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const SystemRole r = systemRole(value & 0x00FFFFFFu);
        return QGuiApplication::palette().color(r.group, r.role);
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 colorToValue(const QColor &color)
{
    if (!color.isValid())
        return kDefault;
    if (color.alpha() == 0)
        return kNone;
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

} // namespace qakb::ui
