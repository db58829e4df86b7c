#pragma once
// A picture control: shows its picture at the picture's natural size, drawn
// from the control's top-left corner and cut off at its edges (never scaled).
// Without a picture it draws nothing, so what lies behind shows through.
#include <QPixmap>
#include <QWidget>

namespace qakb::ui {

class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QPixmap &picture);
    void clearPicture();
    QPixmap picture() const { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }

    // The picture the window's design gives the control (none unless set).
    // Setting it also shows it; showBuiltInPicture() goes back to it later,
    // for instance when a stored picture cannot be read.
    void setBuiltInPicture(const QPixmap &picture);
    QPixmap builtInPicture() const { return m_builtIn; }
    void showBuiltInPicture();

    QSize sizeHint() const override;

Q_SIGNALS:
    // A left click, or Space / Enter while the control has the keyboard focus.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPixmap m_picture;
    QPixmap m_builtIn;
    bool m_pressed = false;
};

} // namespace qakb::ui
