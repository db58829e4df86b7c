#pragma once
// The design dialog: one page per kind of appearance entry, opened by the
// main window's design menu on the page of the chosen entry and filled from
// the store. "ذخیره" checks and writes the page through the look save core
// and closes; "صرفنظر" and the close box write nothing. The opener re-applies
// what was saved to the windows that show it.
#include "look/LookEditor.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

namespace qakb::ui {
class PageControl;
}

class TfDesign : public QDialog
{
    Q_OBJECT
public:
    explicit TfDesign(TDM *dm, QWidget *parent = nullptr);

    // Hides the tab of every page.
    void FormCreate();

    // Opens the dialog modally on the page for the entry `actName`, with the
    // caption of the menu entry. Returns the saved page's boxes when "ذخیره"
    // stored them, nothing otherwise.
    std::optional<qakb::LookForm> openPage(qakb::LookPage page, const QString &actName, const QString &caption);

    QString ActName;

    // Controls, named as their objectNames; the boxes are found by name.
    qakb::ui::PageControl *RzPageControl1;
    QWidget *TabIcon, *TabMainBack, *TabTree, *TabQList, *TabLogin, *TabAbout;
    QWidget *IconPanel;
    QWidget *RzPanel2;
    QPushButton *AdvGlowButton1; // صرفنظر
    QPushButton *AdvGlowButton2; // ذخیره
    QLabel *MissingLabel;        // says which entry of the page is missing

    QLineEdit *box(const QString &control) const { return m_edits.value(control); }
    QCheckBox *check(const QString &control) const { return m_checks.value(control); }

    // Handlers.
    void IconChBoxClick();
    void BackgroundEditButtonClick(QLineEdit *edit); // JPEG chooser
    void IconPicEditButtonClick(QLineEdit *edit);    // PNG chooser
    void MainColorEditButtonClick(QLineEdit *edit);  // colour chooser
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();

private:
    QWidget *buildPage(qakb::LookPage page, const char *name);
    void addSwatch(QLineEdit *edit);
    QWidget *pageOf(qakb::LookPage page) const;
    qakb::LookForm formOfPage() const;
    void fill(const qakb::LookForm &form);

    TDM *m_dm;
    qakb::LookPage m_page = qakb::LookPage::Icon;
    QHash<QString, QLineEdit *> m_edits;
    QHash<QString, QCheckBox *> m_checks;
    QColor m_lastColour = Qt::white;
    std::optional<qakb::LookForm> m_saved;
};

extern TfDesign *fDesign;
