#pragma once
// The password change dialog: the logged-in administrator types the current
// password once and the new one twice. The current password is checked the
// way the login checks it (salted hash or legacy digest); the new one is
// stored as a salted hash. Passwords only ever reach SQL as bound parameters.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

class TfPassword : public QDialog
{
    Q_OBJECT
public:
    // The account changed is dm->UserID at the time of confirming.
    explicit TfPassword(TDM *dm, QWidget *parent = nullptr);

    // Controls (each also carries its name as objectName).
    QLabel *RzLabel1;
    QLineEdit *OldPassEdit;
    QFrame *RzSeparator1;
    QLabel *RzLabel2;
    QLineEdit *NewPassEdit1;
    QLabel *RzLabel3;
    QLineEdit *NewPassEdit2;
    QPushButton *RzBitBtn1;

    // Handlers.
    // Confirm: current password, then repetition, then a non-blank new
    // password; the first check that fails is reported and nothing changes.
    // On success the boxes are emptied and the dialog closes accepted.
    void RzBitBtn1Click();
    // Enter in any of the three boxes confirms.
    void OldPassEditKeyPress();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QLineEdit *passwordBox(const char *name);
    // Shows the message, then puts the focus on the box to correct with its
    // text selected, so it can be typed over.
    void refuse(const QString &message, QLineEdit *box);

    TDM *m_dm;
};

// The program's password dialog, made at start-up.
extern TfPassword *fPassword;
