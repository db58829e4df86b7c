#include "ui/widgets/AppStyle.h"

#include <QLabel>
#include <QPainter>
#include <QStyleOption>

namespace qakb::ui {

AppStyle::AppStyle() = default;

AppStyle::AppStyle(QStyle *base) : QProxyStyle(base) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return 200;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element != PE_PanelTipLabel) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(0xC0, 0xB6, 0x81), 1));
    painter->setBrush(option->palette.color(QPalette::ToolTipBase));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter->restore();
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    if (element == CE_PushButtonLabel && drawButtonLabel(option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

// A right-to-left button with a picture and a caption: the base style aligns
// the caption "right" and then mirrors that alignment for the right-to-left
// text, so the caption lands against the button's left edge. Here the picture
// and the caption are measured as one group and centred, the picture on the
// leading (right) side, the caption centred in its own measured box so no
// mirroring can move it.
bool AppStyle::drawButtonLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button || button->direction != Qt::RightToLeft || button->icon.isNull() || button->text.isEmpty()
        || (button->features & QStyleOptionButton::HasMenu))
        return false;

    int flags = Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, button, widget))
        flags |= Qt::TextHideMnemonic;

    QRect area = button->rect;
    if (button->state & (State_On | State_Sunken))
        area.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                       proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget));

    QIcon::Mode mode = (button->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (button->state & State_HasFocus))
        mode = QIcon::Active;
    const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : qreal(1);
    const QPixmap pixmap = button->icon.pixmap(button->iconSize, dpr, mode, state);
    const QSize iconSize = pixmap.deviceIndependentSize().toSize();

    const int textWidth = button->fontMetrics.boundingRect(area, flags, button->text).width();
    const int groupWidth = qMin(area.width(), iconSize.width() + kIconSpacing + textWidth);
    const int left = area.x() + (area.width() - groupWidth) / 2;
    const QRect iconRect(left + groupWidth - iconSize.width(), area.y() + (area.height() - iconSize.height()) / 2,
                         iconSize.width(), iconSize.height());
    const QRect textRect(left, area.y(), qMax(0, groupWidth - iconSize.width() - kIconSpacing), area.height());

    painter->drawPixmap(iconRect, pixmap);
    proxy()->drawItemText(painter, textRect, flags, button->palette, button->state & State_Enabled, button->text,
                          QPalette::ButtonText);
    return true;
}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (widget->inherits("QTipLabel"))
        static_cast<QLabel *>(widget)->setAlignment(Qt::AlignCenter);
}

} // namespace qakb::ui
