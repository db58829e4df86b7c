#pragma once
// The question editor: an edit page with the question and answer boxes for a
// new or the current question of the main list, and a view page showing the
// current question as the answer document. The command that opens the window
// chooses the page; the user cannot switch. Only "ذخیره" writes: every other
// way out cancels the pending insert or edit of the question cursor.
//
// The boxes show the cursor's record: they are filled when the window opens
// and written into the record by the save, so typing costs the data nothing.
#include "core/rich/RichText.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTextBrowser;
class TDM;

namespace qakb::ui {
class PageControl;
class SaveDialog;
}

class TfQAEdit : public QDialog
{
    Q_OBJECT
public:
    // styles: the text styles of the answer document (the main window's).
    TfQAEdit(TDM *dm, const qakb::rich::StyleSheet *styles, QWidget *parent = nullptr);
    ~TfQAEdit() override;

    // Opening commands; each shows the window modally on its page.
    // A new question under the subject selected in the main tree.
    void openNew();
    // The current question of the list; nothing when the list is empty.
    void openEdit();
    // The current question as the answer document; the cursor is not touched.
    void openView();

    // Routines.
    void FormCreate();           // hides the tabs of the pages
    void FormShow();             // the view page composes its document
    void AddRV();                // the answer document of the current question
    void AdvGlowButton2Click();  // save
    void AdvGlowButton1Click();  // cancel
    void FormClose();            // discards a pending insert or edit

    // The answer document last composed into RichView1.
    const qakb::rich::Document &answerDocument() const { return m_answer; }

    // Gives the view page its context menu (copy, save as RTF, print); "ذخیره rtf"
    // saves through dialog, which the opener shares so that one folder is
    // remembered for all its saves. Called once, after the window is made.
    void attachSaveDialog(qakb::ui::SaveDialog *dialog);

    // The view page's document view.
    QTextBrowser *RichView1;

    // Controls, named as their objectNames.
    qakb::ui::PageControl *RzPageControl1;
    QWidget *TabEdit, *TabQView;
    QSplitter *RzSplitter1;
    QWidget *RzPanel1, *RzPanel2, *RzPanel3;
    QLabel *RzLabel1, *RzLabel2;
    QPlainTextEdit *RzDBMemo1, *RzDBMemo2;
    QPushButton *AdvGlowButton2, *AdvGlowButton1;

public Q_SLOTS:
    void done(int result) override;
    // Escape, the close box and "صرفنظر": with typed changes the user is
    // asked first, and No keeps the window open.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildEditPage();
    void buildViewPage();
    // Fills the boxes from the cursor's record (empty for a new one).
    void loadBoxes();
    // Writes the boxes into the pending record and posts it, after checking
    // that the subject (and, when editing, the question) still exists.
    // Returns false, with the record still pending, when nothing was written.
    bool saveRecord();
    // The boxes hold other text than they were opened with.
    bool textChanged() const;

    TDM *m_dm;
    const qakb::rich::StyleSheet *m_styles;
    qakb::rich::Document m_answer;
    // What the open edit is for: the subject chosen at opening and, when
    // editing, the question's row. 0 when not editing.
    qint64 m_subject = 0;
    qint64 m_editRow = 0;
    // The boxes' texts as the window opened them.
    QString m_openedQuestion, m_openedAnswer;
    bool m_firstShow = true;
};

// The program's one question editor.
extern TfQAEdit *fQAEdit;
