#pragma once
// The branch picker: the whole subject tree, a find by part of a title, and a
// confirmation whose effect the opener chooses through ActType ("Search",
// "MoveQA" or "MoveTree").
#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qakb::ui {
class SubjectTree;
}

class TMoveForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMoveForm(QWidget *parent = nullptr);
    ~TMoveForm() override;

    // The creation step: the tree reads right to left and shows DM->SubHTable.
    // Runs after the main window's creation step.
    void FormCreate();

    // What confirming does; set by the opener before the dialog is shown.
    QString ActType;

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves DM->SubHTable (and so the tree) to the subject of the match at m_match.
    void showMatch();
    void notFound();
    // True when `chosen` is `subject` or lies somewhere below it.
    static bool isSameOrBelow(qint64 chosen, qint64 subject);

    int m_match = -1; // row of DM->QryTreeSearch's result shown last; -1 before any find
};

extern TMoveForm *MoveForm;
