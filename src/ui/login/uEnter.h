#pragma once
// The entry window: a full-screen picture with a small enter picture that
// lets a reader in, and a hidden panel where an administrator logs in.
// Its creation opens the database and the appearance tables; each showing
// applies the entry window's look from the graphics store.
#include <QDialog>
#include <QVariant>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

namespace qakb::ui {
class PictureBox;
}

class TfEnter : public QDialog
{
    Q_OBJECT
public:
    explicit TfEnter(TDM *dm, QWidget *parent = nullptr);

    // Controls (each also carries its name as objectName).
    QWidget *RzPanel1;
    qakb::ui::PictureBox *Image1;
    qakb::ui::PictureBox *Image2;
    QWidget *LoginPanel;
    QLabel *RzLabel1;
    QLabel *RzLabel2;
    QLineEdit *UserEdit;
    QLineEdit *PassEdit;
    QPushButton *AdvGlowButton1;
    QAction *OpenPanel;
    QAction *ClosePanel;

    // Puts the picture of the named appearance entry into a picture control.
    // Returns false when there is no such entry (the control is untouched).
    // An empty picture clears the control; bytes that do not decode as JPEG
    // bring back the control's built-in picture (reported once on stderr).
    bool LoadPic(qakb::ui::PictureBox *image, const QString &name);

    // False when the creation step could not open the database: the program
    // must not go on then, and neither entering nor a login does anything.
    bool databaseReady() const { return m_databaseReady; }

    // Handlers.
    void FormCreate();
    void FormShow();
    void Image2Click();
    void AdvGlowButton1Click();
    void OpenPanelExecute();
    void ClosePanelExecute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    // A field of the current appearance entry; nothing when the field is
    // missing or empty.
    std::optional<QVariant> graphicField(const QString &field);
    void applyColor1();
    void applyImage2Bounds();
    // Before the first login of an administrator, who may write: the
    // database is read page by page on a worker thread (a box shows the
    // work when it takes more than a moment). False when it is damaged
    // (said in a message) or the check was cancelled.
    bool checkDatabaseForWriting();

    TDM *m_dm;
    bool m_databaseReady = false;
    bool m_databaseChecked = false;
};

// The program's entry window while it exists.
extern TfEnter *fEnter;
