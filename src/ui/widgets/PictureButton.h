#pragma once
// A picture button: a normal and a hover picture drawn centred on a
// transparent background, a slight sink while pressed, a hand cursor, keyboard
// focus with a focus frame and Space / Enter activation. Before a picture is
// set it shows a neutral rounded placeholder with the tooltip's first letter.
// A disabled button draws its picture grey and faded and shows no hand.
#include <QAbstractButton>
#include <QPixmap>

namespace qakb::ui {

class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PictureButton(QWidget *parent = nullptr);

    void setPicture(const QPixmap &picture);
    void setHoverPicture(const QPixmap &picture);
    // Clears the normal picture only; the hover picture stays.
    void clearPicture();
    QPixmap picture() const { return m_picture; }
    QPixmap hoverPicture() const { return m_hoverPicture; }

    // The normal and hover pictures the window's design gives the button
    // (none unless set: the placeholder). Setting them also shows them;
    // showBuiltInPicture() goes back to both later, for instance when a
    // stored picture cannot be read.
    void setBuiltInPicture(const QPixmap &normal, const QPixmap &hover = QPixmap());
    void showBuiltInPicture();

    // True while the mouse is over the button.
    bool isHovered() const { return m_hovered; }
    // The picture the button shows in its present state; null when it shows
    // the placeholder.
    QPixmap currentPicture() const;

    QSize sizeHint() const override;

    // The picture as a disabled button draws it.
    static QPixmap disabledPicture(const QPixmap &picture);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void paintPlaceholder(QPainter &p, const QRect &r);

    QPixmap m_picture;
    QPixmap m_hoverPicture;
    QPixmap m_builtIn;
    QPixmap m_builtInHover;
    bool m_hovered = false;
};

} // namespace qakb::ui
