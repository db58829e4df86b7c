#pragma once
// The main window: the designed page with the subject tree and its search, the
// question list and the answer view, the picture buttons, the information
// pages and, for the administrator, the tool bars and the settings menu.
#include "FontSettings.h"
#include "rich/RichText.h"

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
class TDM;
class TfFont;
class TfSearch;
class TfView;
class TMoveForm;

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
        TfFont *font = nullptr;
    };
    void attachWindows(const Windows &windows) { m_windows = windows; }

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
    // Administrator commands (uMainAdmin.cpp).
    void RzToolbarButton6Click();    // move the question to another subject
    void RzToolbarButton10Click();   // move the subject under another one
    // Output commands (uMainOutput.cpp).
    void RzToolbarButton18Click();   // save the subject's questions to a file
    static constexpr int kExportProgressDelayMs = 300;

    // The answer document last composed into RichView1.
    const qakb::rich::Document &answerDocument() const { return m_answer; }
    const qakb::rich::StyleSheet &styleSheet() const { return RVStyle1; }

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
    // Output: the answer view's context menu and the save dialog shared by
    // "ذخیره rtf" of the answer view and of the question editor and "ذخیره در فایل".
    qakb::ui::AnswerViewMenu *PopupMenu2;
    qakb::ui::SaveDialog *RzSaveDialog1;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    QToolButton *toolButton(QWidget *parent, const QString &name, const QString &hint, int icon);
    void showMatch(bool found);
    // Enables the administrator's tool buttons that have a command and
    // connects them; the others stay disabled.
    void connectAdminCommands();

    TDM *m_dm;
    Windows m_windows;
    qakb::rich::Document m_answer;
};

extern TfMain *fMain;
