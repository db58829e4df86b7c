#pragma once
// The main window: the designed page with the subject tree and its search, the
// question list and the answer view, the picture buttons, the information
// pages and, for the administrator, the tool bars and the settings menu.
#include "core/FontSettings.h"
#include "core/rich/RichText.h"

#include <QColor>
#include <QDialog>

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTextBrowser;
class QToolButton;
class QWidget;
class QAction;
class TfHistory;
class TDM;
class TfAbout;
class TfDesign;
class TfFont;
class TfSearch;
class TfView;
class TfInsertFile;
class TMoveForm;
class TfInsTree;
class TfPassword;
class TfQAEdit;

namespace qakb::ui {
class PageControl;
class PictureBox;
class PictureButton;
class QuestionGrid;
class SubjectTree;
class AnswerViewMenu;
class SaveDialog;
} // namespace qakb::ui

class TfMain : public QDialog
{
    Q_OBJECT
public:
    explicit TfMain(TDM *dm, QWidget *parent = nullptr);
    ~TfMain() override;

    // The windows the main window opens. They are made after it (the
    // start-up order), so start-up hands them over once they exist; a window
    // not handed over leaves its command doing nothing.
    struct Windows
    {
        TfSearch *search = nullptr;
        TfView *view = nullptr;
        TMoveForm *picker = nullptr;
        TfInsTree *inserter = nullptr;
        TfPassword *password = nullptr;
        TfInsertFile *importer = nullptr;
        TfQAEdit *editor = nullptr;
        TfAbout *about = nullptr;
        TfDesign *design = nullptr;
        TfFont *font = nullptr;
    };
    // The main window applies the fonts the font dialog confirms.
    void attachWindows(const Windows &windows);

    // The creation step: fonts, datasets, the look, the administrator's
    // controls. Throws on a data error; what ran before the error stays.
    void FormCreate();

    // Look routines: each finds its entry afresh in the graphics store.
    void LoadJpegPic(qakb::ui::PictureBox *box, const QString &name);
    void LoadIconPic(qakb::ui::PictureButton *button);
    void SetIcon(qakb::ui::PictureButton *button, const QString &name);
    void SetSubject();
    void SetQlist();
    // Gives a tree the full right-to-left layout.
    static void SetWinControlBiDi(QWidget *control);

    // Applies reading fonts to the answer styles, the list and the tree.
    void applyFontSettings(const qakb::FontSettings &settings);
    // The font dialog's confirmed fonts: applied, and the answer shown again in them.
    void fontsConfirmed(const qakb::FontSettings &settings);

    // Handlers.
    void dxDBTreeView1Change();
    void tbMainAfterScroll();
    void AdvGlowButton6Click();      // subject search
    void RzToolbarButton1Click();    // next match
    void RzToolbarButton2Click();    // previous match
    void QlistPageCtrlChange();
    void DBGrid1DblClick();
    void RzToolbarButton14Click();   // next question
    void RzToolbarButton15Click();   // previous question
    void RzToolbarButton16Click();   // back to the list
    void openInfoPage(const QString &file, const QString &caption);
    // Administrator commands on questions (uMainAdmin.cpp).
    void RzToolbarButton6Click();    // move the question to another subject
    void N11Click();                 // change the password
    // Backups (uMainBackup.cpp).
    void BackupItemClick();          // a backup now
    void RestoreItemClick();         // restore a backup; the program then closes
    // The change history (uMainHistory.cpp).
    void UndoItemClick();            // Ctrl+Z: take back this administrator's last command
    void HistoryItemClick();         // the "تاریخچه تغییرات" window
    // How long a backup runs before its progress box shows.
    int progressDelayMs = 300;
    // Administrator commands on the subject tree (uMainTree.cpp).
    void N20Click();                 // insert at the root
    void N21Click();                 // insert under the selected subject
    void RzToolbarButton7Click();    // move to the root
    void RzToolbarButton8Click();    // delete the branch
    void RzToolbarButton9Click();    // rename in place
    void RzToolbarButton10Click();   // move under another subject
    void RzToolbarButton11Click();   // move up
    void RzToolbarButton12Click();   // move down
    // Import from text files (uMainImport.cpp).
    void RzToolbarButton17Click();   // open the import window
    void showSavedQuestions();       // the list, its tabs and count after questions were saved
    // Question commands (uMainQuestions.cpp).
    void RzToolbarButton3Click();    // new question
    void RzToolbarButton4Click();    // delete the question
    void RzToolbarButton5Click();    // edit the question
    void RzToolbarButton13Click();   // show the question in the editor's view page
    // Appearance commands (uMainAppearance.cpp): the about window and the
    // design menu. Each N..Click opens the design dialog on its page for the
    // menu entry that ran it (its hint names the appearance entry).
    void AdvGlowButton1Click();      // about window
    void N23Click(QAction *entry);   // icon page
    void N31Click(QAction *entry);   // main background page
    void N32Click(QAction *entry);   // subject area page
    void N33Click(QAction *entry);   // question area page
    void N35Click(QAction *entry);   // login page
    void N36Click(QAction *entry);   // about window page
    // The main window's colour from a colour text (the design dialog's save).
    void setWindowColour(const QString &colourText);
    // Output commands (uMainOutput.cpp).
    void RzToolbarButton18Click();   // save the subject's questions to a file
    static constexpr int kExportProgressDelayMs = 300;

    // The answer document last composed into RichView1.
    const qakb::rich::Document &answerDocument() const { return m_answer; }
    const qakb::rich::StyleSheet &styleSheet() const { return RVStyle1; }
    // The save dialog of the window's "ذخیره rtf" and "ذخیره در فایل", which
    // windows it opens share.
    qakb::ui::SaveDialog *saveDialog() const { return RzSaveDialog1; }

    QColor DBGridColor;
    QColor SelectColor;
    QColor KeywordColor;
    qakb::rich::StyleSheet RVStyle1;

    // Controls, named as their objectNames.
    QMenuBar *MainMenu1;
    QMenu *N7;
    QWidget *RzPanel1;
    qakb::ui::PictureBox *ImageMain;
    qakb::ui::PictureButton *AdvGlowButton1, *AdvGlowButton2, *AdvGlowButton3, *AdvGlowButton4, *AdvGlowButton5,
        *AdvGlowButton6, *AdvGlowButton7, *AdvGlowButton8;
    QToolButton *RzMenuButton1;
    QMenu *PopupMenu1;
    QAction *N1, *N2, *N4;
    QWidget *TreeSearchPanel;
    QLineEdit *SearchEdit;
    QToolButton *RzToolbarButton1, *RzToolbarButton2;
    qakb::ui::PageControl *SubjectPageCtrl;
    QWidget *TabSubject, *TabKeyword;
    qakb::ui::SubjectTree *dxDBTreeView1;
    qakb::ui::PageControl *QlistPageCtrl;
    QWidget *TabList, *TabView, *TabNull;
    QLabel *CountLabel;
    qakb::ui::QuestionGrid *DBGrid1;
    QTextBrowser *RichView1;
    QWidget *RzPanel3;
    QToolButton *RzToolbarButton13, *RzToolbarButton14, *RzToolbarButton15, *RzToolbarButton16;
    qakb::ui::PictureBox *ImageNull;
    QWidget *ToolsPanel, *TreePanel;
    QMenu *PopupMenu3 = nullptr;
    QAction *N20 = nullptr, *N21 = nullptr;
    // Output: the answer view's context menu and the save dialog shared by
    // "ذخیره rtf" of the answer view and of the question editor and "ذخیره در فایل".
    qakb::ui::AnswerViewMenu *PopupMenu2;
    qakb::ui::SaveDialog *RzSaveDialog1;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanel();
    void buildControls();
    void buildMenus();
    QToolButton *toolButton(QWidget *parent, const QString &name, const QString &hint, int icon);
    void showMatch(bool found);
    // Enables the administrator's tool buttons that have a command and
    // connects them; the others stay disabled.
    void connectAdminCommands();
    // Shows or hides the list and view tabs for tbMain's rows and writes the
    // count label; returns the number of rows.
    int showQuestionCount();
    // After a command changed the questions of the list (add, edit, move,
    // delete): the count, the tabs and the page shown for its rows now; the
    // cursor stays where the command left it.
    void showChangedQuestions();
    void buildTreeInsertMenu(QToolButton *button);
    // The subject selected in the main tree; 0 when there is none.
    qint64 selectedSubject() const;
    void insertSubject(bool underSelected);
    void renameSubject(qint64 id, const QString &title);
    void moveAmongSiblings(bool up);
    // The "گرافیک" submenu of the settings menu and the about button (uMainAppearance.cpp).
    void buildDesignMenu();

    // After the history took a change back: the tree and the list read again.
    void showRestoredChange();

    TDM *m_dm;
    Windows m_windows;
    TfHistory *m_historyWindow = nullptr; // made on first use
    qakb::rich::Document m_answer;
};

extern TfMain *fMain;
