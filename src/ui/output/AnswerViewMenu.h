#pragma once
// The context menu of a view that shows an answer document: "کپی" copies the
// selection as plain text, "ذخیره rtf" saves the whole document as RTF through
// the save dialog it is given, "چاپ" opens the print preview. The document and
// its style sheet are read from their owner each time a command runs, so the
// commands always act on what the view shows.
#include "core/rich/RichText.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QTextBrowser;
class QWidget;

namespace qakb::ui {

// A save-file dialog object: its filter offers RTF files, and it remembers the
// folder of the last chosen file for as long as it lives. One object may be
// shared by several commands of a window (and windows it opens).
class SaveDialog : public QObject
{
    Q_OBJECT
public:
    explicit SaveDialog(QObject *parent = nullptr) : QObject(parent) {}
    // The chosen file name; empty when cancelled.
    QString execute(QWidget *parent);
    QString filter() const { return QStringLiteral("Rich Text Format (*.rtf)"); }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

// Writes the document as RTF; a failure is shown in an error box. True when written.
bool saveDocumentRtf(QWidget *parent, const QString &path, const rich::Document &doc, const rich::StyleSheet &styles);

// The plain text of a view's selection with CR LF paragraph ends; empty when
// nothing is selected.
QString selectedPlainText(const QTextBrowser *view);

class AnswerViewMenu : public QObject
{
    Q_OBJECT
public:
    using DocumentSource = std::function<const rich::Document &()>;
    using StyleSource = std::function<const rich::StyleSheet &()>;

    // Installs the menu on view (and becomes its child). window parents the
    // dialogs; dialog is the save dialog "ذخیره rtf" uses.
    AnswerViewMenu(QTextBrowser *view, DocumentSource document, StyleSource styles, SaveDialog *dialog,
                   QWidget *window);

    void N5Click();   // copy
    void rtf1Click(); // save as RTF
    void N6Click();   // print preview

    QMenu *PopupMenu2;
    QAction *N5, *rtf1, *N6;

private:
    QTextBrowser *m_view;
    DocumentSource m_document;
    StyleSource m_styles;
    SaveDialog *m_dialog;
    QWidget *m_window;
};

} // namespace qakb::ui
