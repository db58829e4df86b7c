#pragma once
// The import window: reads a text file of marked questions and answers into
// the staging table tbRec, lets the administrator review and correct the
// staged pairs, and saves them into Main under the subject selected in the
// main tree, or deletes them.
//
// Reading, saving all and emptying are each one transaction. A reading runs
// on the window's thread in chunks with a progress box and a cancel; a
// cancelled or failed reading keeps the pairs it staged (or, when it staged
// none, the pairs that were staged before it). Saving moves a pair into Main
// and removes it from tbRec in one transaction; saving all either saves every
// staged pair or, cancelled or failed, none of them.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TDM;

namespace qakb::ui {
class QuestionGrid;
}

class TfInsertFile : public QDialog
{
    Q_OBJECT
public:
    explicit TfInsertFile(TDM *dm, QWidget *parent = nullptr);
    ~TfInsertFile() override;

    // The creation step: opens tbRec and binds the grid and the two boxes.
    void FormCreate();
    // Runs whenever the window closes: the staged pairs are discarded.
    void FormClose();

    // Handlers.
    void AdvGlowButton1Click();   // read a file
    void RzToolbarButton1Click(); // save the current pair
    void RzToolbarButton2Click(); // save all pairs
    void RzToolbarButton3Click(); // delete the current pair
    void RzToolbarButton4Click(); // delete all pairs

    // Moves the current staged pair into Main. Throws on a data error.
    void SaveQA();
    // Removes every staged pair.
    void EmptyRecTable();

    // The subject the pairs are saved under: the main tree's current subject
    // when the window was opened, 0 for none.
    qint64 targetSubject() const { return m_subject; }

    // Long work: how long before the progress box shows, how often it is
    // updated, and the size of the chunks a file is read in.
    int progressDelayMs = 300;
    int progressIntervalMs = 50;
    qint64 readChunkBytes = 4 << 20;

    // Controls, named as their objectNames.
    QWidget *RzPanel1;
    QLabel *RzLabel1, *RzLabel2, *RzLabel3, *RzLabel4;
    QLabel *TargetLabel; // the subject the pairs are saved under, as its path
    QLineEdit *QEdit, *AEdit;
    QPushButton *AdvGlowButton1;
    qakb::ui::QuestionGrid *DBGrid1;
    QPlainTextEdit *RzDBMemo1, *RzDBMemo2;
    QToolButton *RzToolbarButton1, *RzToolbarButton2, *RzToolbarButton3, *RzToolbarButton4;

Q_SIGNALS:
    // Pairs were written to Main (the main list shows them once it refreshes).
    void questionsSaved();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void showTarget();
    QWidget *buildMemos();
    QWidget *buildToolStrip();
    // The two boxes follow the current staged pair; edits are written back
    // to the pair they were made on.
    void loadMemos();
    void postMemos();
    void refreshStaging();
    // Runs one reading of `file` into tbRec and reports its outcome.
    void readFile(const QString &file);

    TDM *m_dm;
    qint64 m_boundRow = 0; // the staged pair the boxes show
    qint64 m_subject = 0;
    bool m_busy = false;
    bool m_loading = false;
    QString m_lastDir;
};

extern TfInsertFile *fInsertFile;
