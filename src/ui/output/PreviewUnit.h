#pragma once
// The print preview: the pages of an answer document as they will be printed,
// zoomed and paged through, printed through the system print dialog or saved
// as a PDF file. A preview window lives only while its print command runs.
#include <QDialog>
#include <QPrinter>
#include <memory>

class QComboBox;
class QLabel;
class PagePreview;
class QTextDocument;
class QToolButton;

namespace qakb::ui {
class AnswerPages;
}

class TPreviewForm : public QDialog
{
    Q_OBJECT
public:
    // source is copied; the preview shows the copy's pages.
    explicit TPreviewForm(const QTextDocument *source, QWidget *parent = nullptr);
    ~TPreviewForm() override;

    // The print command of a view: a preview of the document, shown modally
    // and destroyed when closed.
    static void printDocument(QWidget *owner, const QTextDocument *source);

    int pageCount() const;
    int currentPage() const;

    void btnPrintFirstClick(int tag);   // 1 first, 2 previous, 3 next, 4 last page
    void UpdatePrintPreviewControls();
    void UpdateZoom();
    void rvppZoomChanged();
    void RzBitBtn1Click();              // print
    void btnSavePdfClick();             // save the pages as PDF

    QPrinter *printer() { return &m_printer; }
    // The pages shown, printed and saved.
    const qakb::ui::AnswerPages &pages() const { return *m_pages; }

    QComboBox *cmbZoom;
    QToolButton *btnPrintFirst, *btnPrintPrior, *btnPrintNext, *btnPrintLast, *RzBitBtn1, *btnSavePdf;
    QLabel *lblPrintPreviewStatus;
    PagePreview *rvpp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBar(QWidget *bar);
    void showStatus();
    void layOutFor(const QPageLayout &layout);

    QPrinter m_printer;
    std::unique_ptr<QTextDocument> m_source;
    std::unique_ptr<qakb::ui::AnswerPages> m_pages;
    int m_shownZoom = -1;
    bool m_inUpdateZoom = false;
};

// The preview window while a print command runs; null otherwise.
extern TPreviewForm *PreviewForm;
