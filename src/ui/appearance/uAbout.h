#pragma once
// The about window: one picture without border or title bar, shaped to the
// picture's outline, with a small close button. Picture, size and the close
// button's place come from the appearance entry "About".
#include <QDialog>
#include <QPoint>

class QToolButton;
class TDM;

namespace qakb::ui {
class PictureBox;
}

class TfAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfAbout(TDM *dm, QWidget *parent = nullptr);

    // The creation step: applies the entry "About".
    void FormCreate();
    // Applies the entry "About" again, after the design dialog changed it.
    void reloadLook();
    // Applies an entry to the window: picture, window size, close button place.
    // A missing entry keeps everything; a value that cannot be read keeps
    // what it would have changed.
    void LoadAboutPic(qakb::ui::PictureBox *shape, const QString &name);

    // The outline computed from a picture: every pixel whose colour differs
    // from the bottom-left pixel's, as horizontal runs. Empty for an empty
    // picture or a picture of one colour.
    static QRegion pictureOutline(const QImage &picture);

    qakb::ui::PictureBox *RzFormShape1;
    QToolButton *RzToolbarButton1;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RzToolbarButton1Click();
    void applyOutline();

    TDM *m_dm;
    bool m_outlineDone = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

extern TfAbout *fAbout;
