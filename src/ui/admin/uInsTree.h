#pragma once
// The subject insertion dialog: a title box and "درج" / "صرفنظر". The opener
// says where the new subject goes (InsType); the dialog writes the subject and
// reports its id, and the title box keeps its text between uses.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

class TfInsTree : public QDialog
{
    Q_OBJECT
public:
    enum class Place
    {
        Root,  // at the root
        Child, // under the subject selected in the main tree
    };

    explicit TfInsTree(TDM *dm, QWidget *parent = nullptr);

    // Shows the dialog modally for a place; parentId is the subject selected
    // in the main tree (0 when there is none). The new subject's SubID, or 0
    // when nothing was inserted.
    qint64 insertSubject(Place place, qint64 parentId);
    // The title the last inserted subject was given; empty when the last use
    // inserted nothing.
    QString insertedTitle() const { return m_insertedTitle; }

    Place InsType = Place::Root;

    // Handlers.
    void AdvGlowButton1Click(); // insert
    void AdvGlowButton2Click(); // cancel

    QLabel *RzLabel1;
    QLineEdit *InsertEdit;
    QPushButton *AdvGlowButton1;
    QPushButton *AdvGlowButton2;

private:
    TDM *m_dm;
    qint64 m_parent = 0;
    qint64 m_inserted = 0;
    QString m_insertedTitle;
};

extern TfInsTree *fInsTree;
