#pragma once
// The search window: the search text with its operator buttons, the place and
// the scope of the search, the list of hits and the full view of one hit.
#include "core/rich/RichText.h"
#include "core/search/SearchMarks.h"

#include <QDialog>
#include <QTextCursor>
#include <QVector>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShortcut;
class QTextBrowser;
class QToolButton;
class TDM;
class TMoveForm;

namespace qakb::ui {
class PageControl;
class QuestionGrid;
class AnswerViewMenu;
class SaveDialog;
} // namespace qakb::ui

class TfSearch : public QDialog
{
    Q_OBJECT
public:
    // The picker chooses the branch; the answer view uses the given text
    // styles (the main window's, which follow the reader's fonts).
    TfSearch(TDM *dm, TMoveForm *picker, const qakb::rich::StyleSheet *styles, QWidget *parent = nullptr);
    ~TfSearch() override;

    // The creation step: binds the hit list to tbQASearch. Runs after the
    // main window's creation step.
    void FormCreate();
    // The main window's search command: the window opens on the hit list.
    void openFromMain();

    // Handlers.
    void RzBitBtn4Click();   // "+"
    void RzBitBtn6Click();   // "×"
    void RzBitBtn7Click();   // "-"
    void RzBitBtn5Click();   // the search
    void RzRadioButton1Click();
    void RzRadioButton2Click();
    void RzPageControl1Change();
    void DBGrid1DblClick();
    void RzToolbarButton1Click(); // last hit
    void RzToolbarButton2Click(); // next hit
    void RzToolbarButton3Click(); // previous hit
    void RzToolbarButton4Click(); // first hit
    // Enter typed in the search box or the place box runs the search (and
    // does nothing while a search runs); true when the key was taken.
    bool SearchEditKeyPress(QKeyEvent *event);

    // Appends the ids of the subject and of every subject below it to Par, in
    // the picker's tree order (pre-order, siblings by ItemOrder then SubID).
    // Leaves SubHTable, and so the picker's tree, on that subject.
    void TreeChild(qint64 subId);
    // Composes the answer document of the current hit into RichViewEdit1.
    void AddRV();

    // The branch picker's confirmation: the branch option shows the subject's
    // title and later searches start their branch there.
    void setBranchRoot(qint64 subId, const QString &title);

    // The answer document last composed into the full view.
    const qakb::rich::Document &fullDocument() const { return m_document; }

    // Spelling and marks: the spelling check box is kept in Files/Search.ini;
    // the words of the last search are marked in the full view, over the
    // document (copy, RTF and print never see the marks).
    qakb::SearchSpelling spelling() const;
    // The marks now drawn in the full view, in document order.
    int markCount() const { return int(m_markCursors.size()); }
    // The mark last moved to, from 0; -1 before the first move.
    int currentMark() const { return m_currentMark; }
    // Moves to the next or the previous mark (F3, Shift+F3) and scrolls it
    // into view; at either end the mark stays where it is.
    void nextMark();
    void previousMark();

    // Comma-separated subject ids of the branch of the last branch search.
    QString Par;

    // Controls, named as their objectNames.
    QWidget *RzPanel1;
    QLabel *Label2;
    QLineEdit *SearchEdit;
    QPushButton *RzBitBtn4, *RzBitBtn6, *RzBitBtn7;
    QGroupBox *RzGroupBox2;
    QComboBox *ComboBox1;
    QGroupBox *RzGroupBox1;
    QRadioButton *RzRadioButton1, *RzRadioButton2;
    QPushButton *RzBitBtn5;
    QLabel *Image1;
    QLabel *CountLabel;
    qakb::ui::PageControl *RzPageControl1;
    QWidget *SearchListTab, *SearchViewTab;
    qakb::ui::QuestionGrid *DBGrid1;
    QTextBrowser *RichViewEdit1;
    QWidget *RzPanel2;
    QToolButton *RzToolbarButton4, *RzToolbarButton3, *RzToolbarButton2, *RzToolbarButton1;
    qakb::ui::AnswerViewMenu *PopupMenu2;
    qakb::ui::SaveDialog *RzSaveDialog1;
    QCheckBox *FoldLettersBox;
    QToolButton *PrevMarkButton, *NextMarkButton;
    QShortcut *NextMarkKey, *PrevMarkKey;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTopPanel();
    void buildPages();
    // A small flat button of the navigation bar, its hint also its
    // accessible name.
    static QToolButton *barButton(QWidget *parent, const char *name, const QString &hint, const QString &glyph);
    void appendOperator(QChar op);
    // After the picker closed without a choice: back to the branch confirmed
    // before, or to all subjects when there is none.
    void keepScopeAfterCancel();
    // The subject the branch of a search starts at; 0 when there is none.
    qint64 branchRoot();
    enum class Move { First, Prior, Next, Last };
    void moveHit(Move move);
    // Spelling and marks (uSearchMarks.cpp).
    void buildSpellingBox();
    void buildMarkButtons();
    QString spellingIniPath() const;
    void readSpelling();
    void saveSpelling(bool folded);
    void markFields(const QString &question, const QString &answer);
    void showMarks();
    void goToMark(int index);

    TDM *m_dm;
    TMoveForm *m_picker;
    const qakb::rich::StyleSheet *m_styles;
    qakb::rich::Document m_document;
    qint64 m_branchRoot = 0;    // the branch searches use; 0 for none
    qint64 m_lastBranch = 0;    // the subject last confirmed in the picker
    bool m_branchConfirmed = false; // the picker confirmed a subject while it was open
    bool m_branchJustChecked = false;
    bool m_searching = false;   // a search is under way
    qakb::SearchMarks m_marks;  // the words of the search that found the hits
    QVector<QTextCursor> m_markCursors;
    int m_currentMark = -1;
};

extern TfSearch *fSearch;
