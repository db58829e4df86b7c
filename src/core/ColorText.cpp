#include "core/ColorText.h"

namespace qakb {
namespace {

struct NamedColor {
    const char *name;
    quint32 value;
};

constexpr quint32 kSys = 0xFF000000u;

// The writer takes the first name whose value matches, so the order matters
// only for values with two names (none here).
const NamedColor kNames[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000},
    {"clOlive", 0x008080}, {"clNavy", 0x800000}, {"clPurple", 0x800080},
    {"clTeal", 0x808000}, {"clGray", 0x808080}, {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clScrollBar", kSys | 0}, {"clBackground", kSys | 1}, {"clActiveCaption", kSys | 2},
    {"clInactiveCaption", kSys | 3}, {"clMenu", kSys | 4}, {"clWindow", kSys | 5},
    {"clWindowFrame", kSys | 6}, {"clMenuText", kSys | 7}, {"clWindowText", kSys | 8},
    {"clCaptionText", kSys | 9}, {"clActiveBorder", kSys | 10}, {"clInactiveBorder", kSys | 11},
    {"clAppWorkSpace", kSys | 12}, {"clHighlight", kSys | 13}, {"clHighlightText", kSys | 14},
    {"clBtnFace", kSys | 15}, {"clBtnShadow", kSys | 16}, {"clGrayText", kSys | 17},
    {"clBtnText", kSys | 18}, {"clInactiveCaptionText", kSys | 19}, {"clBtnHighlight", kSys | 20},
    {"cl3DDkShadow", kSys | 21}, {"cl3DLight", kSys | 22}, {"clInfoText", kSys | 23},
    {"clInfoBk", kSys | 24}, {"clHotLight", kSys | 26}, {"clGradientActiveCaption", kSys | 27},
    {"clGradientInactiveCaption", kSys | 28}, {"clMenuHighlight", kSys | 29},
    {"clMenuBar", kSys | 30}, {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
};

} // namespace

int colorNameCount()
{
    return int(sizeof(kNames) / sizeof(kNames[0]));
}

std::optional<quint32> colorFromText(const QString &text)
{
    for (const NamedColor &c : kNames) {
        if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        const QString digits = t.mid(1);
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        v = digits.toLongLong(&ok, 16);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
    } else {
        v = t.toLongLong(&ok, 10);
    }
    // A colour is a 32-bit value; negative decimals are the same bits.
    if (!ok || v < INT32_MIN || v > qint64(UINT32_MAX))
        return std::nullopt;
    return quint32(v);
}

QString colorToText(quint32 value)
{
    for (const NamedColor &c : kNames) {
        if (c.value == value)
            return QLatin1String(c.name);
    }
    return QLatin1Char('$') + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace qakb
