#pragma once
// The "تاریخچه تغییرات" window: the recorded changes of the knowledge base,
// newest first, filtered by a text (description or author) and, when asked,
// by the subject selected in the main tree; the rows the selected change
// touched, before it and now; and "بازگردانی", which takes the selected
// change back when nothing later depends on it (else it says what conflicts
// and changes nothing). Usable from the keyboard: the list has the focus,
// Ctrl+F goes to the filter, Alt+B restores, Escape closes.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TDM;

class TfHistory : public QDialog
{
    Q_OBJECT
public:
    explicit TfHistory(TDM *dm, QWidget *parent = nullptr);

    // Shows the changes with `subject` as the subject of the filter, modally.
    void openFromMain(qint64 subject);
    // Reads the list again with the filter as it stands.
    void reload();

    // Controls (each also carries its name as objectName).
    QLineEdit *FilterEdit;
    QCheckBox *SubjectOnlyCheck;
    QTreeWidget *ChangeList;
    QTreeWidget *RowList;
    QLabel *CountLabel;
    QPushButton *RestoreButton;
    QPushButton *CloseButton;

    void RestoreButtonClick();

Q_SIGNALS:
    // A restore changed the knowledge base.
    void knowledgeBaseChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void showRows();
    qint64 selectedChange() const;

    TDM *m_dm;
    qint64 m_subject = 0;
};

namespace qakb::ui {
// Applies the history's limits (Files/History.ini) as an administrator's
// session ends; a failure is only logged: the program is closing.
void pruneHistoryOnExit(TDM &dm);
} // namespace qakb::ui
