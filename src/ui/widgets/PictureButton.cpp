#include "ui/widgets/PictureButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace qakb::ui {

PictureButton::PictureButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void PictureButton::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    updateGeometry();
    update();
}

void PictureButton::setHoverPicture(const QPixmap &picture)
{
    m_hoverPicture = picture;
    update();
}

void PictureButton::clearPicture()
{
    m_picture = QPixmap();
    update();
}

void PictureButton::setBuiltInPicture(const QPixmap &normal, const QPixmap &hover)
{
    m_builtIn = normal;
    m_builtInHover = hover;
    showBuiltInPicture();
}

void PictureButton::showBuiltInPicture()
{
    m_hoverPicture = m_builtInHover;
    setPicture(m_builtIn);
}

QPixmap PictureButton::currentPicture() const
{
    if (m_hovered && !m_hoverPicture.isNull())
        return m_hoverPicture;
    return m_picture;
}

QSize PictureButton::sizeHint() const
{
    if (!m_picture.isNull())
        return m_picture.deviceIndependentSize().toSize();
    return QSize(32, 32);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());

    const bool sunk = isDown();
    const QPixmap pic = currentPicture();
    if (pic.isNull()) {
        paintPlaceholder(p, rect().adjusted(1, 1, -1, -1).translated(sunk ? 1 : 0, sunk ? 1 : 0));
    } else {
        const QSize size = pic.deviceIndependentSize().toSize();
        QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
        if (sunk) {
            at += QPoint(1, 1);
            p.setOpacity(0.8);
        }
        p.drawPixmap(at, isEnabled() ? pic : disabledPicture(pic));
        p.setOpacity(1.0);
    }

    // The focus frame shows once the user moves the focus with the keyboard.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void PictureButton::paintPlaceholder(QPainter &p, const QRect &r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const qreal radius = qMin(r.width(), r.height()) / 5.0;
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    QColor face = palette().color(group, QPalette::Button);
    if (m_hovered && isEnabled())
        face = face.lighter(108);
    if (!isEnabled())
        p.setOpacity(0.55);
    p.setPen(QPen(palette().color(group, QPalette::Mid), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const QString tip = toolTip().trimmed();
    if (tip.isEmpty())
        return;
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(qMax(6, qMin(r.width(), r.height()) / 2));
    p.setFont(f);
    p.setPen(palette().color(group, QPalette::ButtonText));
    const int len = tip.at(0).isHighSurrogate() && tip.size() > 1 ? 2 : 1;
    p.drawText(r, Qt::AlignCenter, tip.left(len));
}

QPixmap PictureButton::disabledPicture(const QPixmap &picture)
{
    // Grey and faded, so it reads as out of use on any background.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int grey = (qGray(c) + 2 * 0xC0) / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(c) / 2);
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

void PictureButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PictureButton::keyPressEvent(QKeyEvent *event)
{
    // Space is handled by QAbstractButton (press on key down, click on key up).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::focusInEvent(QFocusEvent *event)
{
    update();
    QAbstractButton::focusInEvent(event);
}

void PictureButton::focusOutEvent(QFocusEvent *event)
{
    update();
    QAbstractButton::focusOutEvent(event);
}

bool PictureButton::event(QEvent *event)
{
    // A tooltip change shows at once in the placeholder.
    if (event->type() == QEvent::ToolTipChange)
        update();
    // A hidden button gets no leave event; it is not under the mouse when shown again.
    if (event->type() == QEvent::Hide)
        m_hovered = false;
    // A disabled button does not offer the hand.
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            setCursor(Qt::PointingHandCursor);
        else
            setCursor(Qt::ArrowCursor);
        update();
    }
    return QAbstractButton::event(event);
}

} // namespace qakb::ui
