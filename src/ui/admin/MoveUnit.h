#pragma once
// The branch picker: the whole subject tree, a find by part of a title, and a
// confirmation that hands the chosen subject back to the opener. ActType says
// what the choice is for; moving a subject refuses the subject itself and
// every subject below it, and keeps the dialog open for another choice.
#include <QDialog>

#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDM;

namespace qakb::ui {
class SubjectTree;
}

class TMoveForm : public QDialog
{
    Q_OBJECT
public:
    enum class PickAction
    {
        Search,  // the branch of a search
        MoveQA,  // the subject a question moves to
        MoveTree // the new parent of a subject
    };

    explicit TMoveForm(TDM *dm, QWidget *parent = nullptr);
    ~TMoveForm() override;

    // The creation step: the tree reads right to left and shows SubHTable.
    // Runs after the main window's creation step.
    void FormCreate();

    // Shows the picker modally for an action; the chosen subject, or nothing
    // when the user cancelled. movingSubject is the subject a MoveTree moves.
    std::optional<qint64> pick(PickAction action, qint64 movingSubject = 0);
    qint64 chosenSubject() const { return m_chosen; }
    QString chosenTitle() const { return m_chosenTitle; }

    // What the choice is for, and the subject being moved; pick() sets both.
    PickAction ActType = PickAction::Search;
    qint64 MovingSubject = 0;

    // Handlers.
    bool TreeSearchEditKeyPress(QKeyEvent *event); // Enter finds; true when taken
    void RzToolbarButton1Click(); // find the first match
    void RzToolbarButton2Click(); // previous match
    void RzToolbarButton3Click(); // next match
    void RzBitBtn2Click();        // confirm
    void RzBitBtn1Click();        // cancel

    // Controls, named as their objectNames.
    QLabel *RzLabel1;
    qakb::ui::SubjectTree *dxDBTreeView2;
    QLineEdit *TreeSearchEdit;
    QToolButton *RzToolbarButton1, *RzToolbarButton2, *RzToolbarButton3;
    QPushButton *RzBitBtn2, *RzBitBtn1;

Q_SIGNALS:
    // A subject was confirmed (the dialog has just been accepted).
    void subjectChosen(qint64 subId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tree in the look's colour of the main tree, with text that reads on it.
    void applyTreeColours();
    // Moves DM->SubHTable (and so the tree) to the subject of the match at m_match.
    void showMatch();
    void notFound();
    // True when `chosen` is `subject` or lies somewhere below it.
    bool isSameOrBelow(qint64 chosen, qint64 subject);

    TDM *m_dm;
    qint64 m_chosen = 0;
    QString m_chosenTitle;
    int m_match = -1; // row of DM->QryTreeSearch's result shown last; -1 before any find
};

extern TMoveForm *MoveForm;
