#pragma once
// The application's style: the platform style with balloon hints (centred
// text on a light rounded panel, shown 200 ms after the pointer rests) and
// push buttons whose picture and caption sit together in the middle in either
// direction. Done in the style rather than with a style sheet, which would
// override the colours the look gives to controls.
#include <QProxyStyle>

namespace qakb::ui {

class AppStyle : public QProxyStyle
{
public:
    AppStyle();
    explicit AppStyle(QStyle *base);

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    // Room between a button's picture and its caption.
    static constexpr int kIconSpacing = 4;

private:
    bool drawButtonLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
};

} // namespace qakb::ui
