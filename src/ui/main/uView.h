#pragma once
// The information page viewer: a sizeable window showing one RTF page
// read-only, right-to-left, over a light tiled background.
#include <QDialog>

class QTextBrowser;

class TfView : public QDialog
{
    Q_OBJECT
public:
    explicit TfView(QWidget *parent = nullptr);

    QTextBrowser *RichView1;
    // The room between the page's text and the window's edges.
    static constexpr int kPageMargin = 16;

    // Replaces the shown document with the RTF file, scrolls to its top and
    // sets the caption. A missing or unreadable file leaves the view empty.
    void loadPage(const QString &filePath, const QString &caption);
    // loadPage, then shows the window modally.
    void showPage(const QString &filePath, const QString &caption);
};

// The program's one information page viewer.
extern TfView *fView;
