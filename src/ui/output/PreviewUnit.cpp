#include "ui/output/PreviewUnit.h"

#include "core/OutputFile.h"
#include "render/AnswerPages.h"
#include "ui/output/OutputMessages.h"
#include "render/PageLayout.h"
#include "ui/output/PagePreview.h"
#include "ui/widgets/Dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TPreviewForm *PreviewForm = nullptr;

namespace {

const QString kPageWidth = QStringLiteral("عرض صفحه");
const QString kFullPage = QStringLiteral("تمام صفحه");

} // namespace

TPreviewForm::TPreviewForm(const QTextDocument *source, QWidget *parent)
    : QDialog(parent), m_printer(QPrinter::HighResolution), m_source(source->clone())
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("پيش نمايش چاپ"));
    setLayoutDirection(Qt::RightToLeft);
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    resize(624, 546);
    setSizeGripEnabled(true);

    m_printer.setDocName(QStringLiteral("Test"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel1"));
    bar->setFixedHeight(38);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setBrush(QPalette::Window, QBrush(QColor(0xE4, 0xDD, 0xC8), Qt::Dense6Pattern));
    bar->setPalette(barPalette);
    buildBar(bar);
    layout->addWidget(bar);

    rvpp = new PagePreview(this);
    rvpp->setObjectName(QStringLiteral("rvpp"));
    rvpp->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(rvpp, 1);
    connect(rvpp, &PagePreview::previewChanged, this, [this] {
        rvppZoomChanged();
        UpdatePrintPreviewControls();
        showStatus();
    });
    layOutFor(answerPageLayout());
    rvpp->setZoomMode(PagePreview::FitToWidth);
    rvppZoomChanged();
}

TPreviewForm::~TPreviewForm()
{
    // Closing hides the window and takes the focus from the zoom box; the
    // box must not call back into a window that is being destroyed.
    cmbZoom->disconnect(this);
    cmbZoom->lineEdit()->removeEventFilter(this);
    cmbZoom->removeEventFilter(this);
    rvpp->disconnect(this);
    const QSignalBlocker quiet(rvpp);
    rvpp->setPages(nullptr);
    if (PreviewForm == this)
        PreviewForm = nullptr;
}

// The pages of the document for the printer's paper: shown, printed and
// saved alike.
void TPreviewForm::layOutFor(const QPageLayout &layout)
{
    m_printer.setPageLayout(layout);
    m_pages = std::make_unique<AnswerPages>(m_source.get(), layout);
    rvpp->setPages(m_pages.get());
    rvpp->setCurrentPage(1);
    showStatus();
    UpdatePrintPreviewControls();
}

void TPreviewForm::buildBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    // The bar reads from left to right: zoom, page buttons, print, status at the right end.
    bar->setLayoutDirection(Qt::LeftToRight);

    cmbZoom = new QComboBox(bar);
    cmbZoom->setObjectName(QStringLiteral("cmbZoom"));
    cmbZoom->setEditable(true);
    cmbZoom->setInsertPolicy(QComboBox::NoInsert);
    cmbZoom->setMaxVisibleItems(20);
    cmbZoom->addItems({QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"), QStringLiteral("75%"),
                       QStringLiteral("50%"), QStringLiteral("25%"), QStringLiteral("10%"), kPageWidth, kFullPage});
    cmbZoom->setMinimumWidth(100);
    cmbZoom->setToolTip(QStringLiteral("بزرگنمايى"));
    cmbZoom->lineEdit()->installEventFilter(this);
    cmbZoom->installEventFilter(this);
    connect(cmbZoom, &QComboBox::activated, this, [this] { UpdateZoom(); });
    row->addWidget(cmbZoom);

    auto button = [this, bar, row](const char *name, const QString &hint, QStyle::StandardPixmap icon, int tag) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setProperty("tag", tag);
        row->addWidget(b);
        if (tag > 0)
            connect(b, &QToolButton::clicked, this, [this, tag] { btnPrintFirstClick(tag); });
        return b;
    };
    btnPrintFirst = button("btnPrintFirst", QStringLiteral("صفحه اول"), QStyle::SP_MediaSkipBackward, 1);
    btnPrintPrior = button("btnPrintPrior", QStringLiteral("صفحه قبل"), QStyle::SP_MediaSeekBackward, 2);
    btnPrintNext = button("btnPrintNext", QStringLiteral("صفحه بعد"), QStyle::SP_MediaSeekForward, 3);
    btnPrintLast = button("btnPrintLast", QStringLiteral("صفحه آخر"), QStyle::SP_MediaSkipForward, 4);
    RzBitBtn1 = button("RzBitBtn1", QStringLiteral("چاپ"), QStyle::SP_DialogOkButton, 0);
    RzBitBtn1->setText(QStringLiteral("چاپ"));
    RzBitBtn1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(RzBitBtn1, &QToolButton::clicked, this, &TPreviewForm::RzBitBtn1Click);
    btnSavePdf = button("btnSavePdf", QStringLiteral("ذخیره PDF"), QStyle::SP_DialogSaveButton, 0);
    btnSavePdf->setText(QStringLiteral("ذخیره PDF"));
    btnSavePdf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(btnSavePdf, &QToolButton::clicked, this, &TPreviewForm::btnSavePdfClick);
    row->addStretch(1);

    lblPrintPreviewStatus = new QLabel(QStringLiteral("صفحه"), bar);
    lblPrintPreviewStatus->setObjectName(QStringLiteral("lblPrintPreviewStatus"));
    lblPrintPreviewStatus->setAlignment(Qt::AlignCenter);
    lblPrintPreviewStatus->setMinimumWidth(80);
    row->addWidget(lblPrintPreviewStatus);
}

void TPreviewForm::printDocument(QWidget *owner, const QTextDocument *source)
{
    if (!source)
        return;
    auto *form = new TPreviewForm(source, owner);
    PreviewForm = form;
    form->exec();
    delete form;
}

int TPreviewForm::pageCount() const
{
    return rvpp->pageCount();
}

int TPreviewForm::currentPage() const
{
    return rvpp->currentPage();
}

void TPreviewForm::showStatus()
{
    lblPrintPreviewStatus->setText(QStringLiteral("%1 از %2").arg(currentPage()).arg(pageCount()));
}

void TPreviewForm::btnPrintFirstClick(int tag)
{
    switch (tag) {
    case 1: rvpp->setCurrentPage(1); break;
    case 2: rvpp->setCurrentPage(qMax(1, currentPage() - 1)); break;
    case 3: rvpp->setCurrentPage(qMin(pageCount(), currentPage() + 1)); break;
    case 4: rvpp->setCurrentPage(pageCount()); break;
    default: break;
    }
    UpdatePrintPreviewControls();
    showStatus();
}

void TPreviewForm::UpdatePrintPreviewControls()
{
    const bool first = currentPage() <= 1;
    const bool last = currentPage() >= pageCount();
    btnPrintFirst->setEnabled(!first);
    btnPrintPrior->setEnabled(!first);
    btnPrintNext->setEnabled(!last);
    btnPrintLast->setEnabled(!last);
}

void TPreviewForm::UpdateZoom()
{
    if (m_inUpdateZoom)
        return;
    m_inUpdateZoom = true;
    m_shownZoom = -1; // whatever happens, the box then shows the zoom in force
    const QString text = cmbZoom->currentText().trimmed();
    if (text == kPageWidth) {
        rvpp->setZoomMode(PagePreview::FitToWidth);
    } else if (text == kFullPage) {
        rvpp->setZoomMode(PagePreview::FitInView);
    } else {
        QString number = text;
        if (number.endsWith(QLatin1Char('%')))
            number.chop(1);
        bool ok = false;
        int percent = number.toInt(&ok);
        if (!ok)
            percent = 0;
        if (percent < 10 || percent > 500) {
            Dialogs::error(this, QStringLiteral("لطفا عددى بين 10 تا 500 وارد نماييد."), QStringLiteral("بزرگنمايى"));
        } else {
            rvpp->setZoomFactor(percent / 100.0);
        }
    }
    rvppZoomChanged();
    m_inUpdateZoom = false;
}

void TPreviewForm::rvppZoomChanged()
{
    const int percent = qRound(rvpp->zoomFactor() * 100);
    if (percent == m_shownZoom)
        return;
    m_shownZoom = percent;
    cmbZoom->setEditText(QString::number(percent) + QLatin1Char('%'));
}

bool TPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cmbZoom->lineEdit() || watched == cmbZoom) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                UpdateZoom();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && watched == cmbZoom->lineEdit()) {
            const auto *focus = static_cast<QFocusEvent *>(event);
            // Opening the item list is no leaving.
            if (focus->reason() != Qt::PopupFocusReason)
                UpdateZoom();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPreviewForm::RzBitBtn1Click()
{
    const int count = pageCount();
    if (!Dialogs::print(this, &m_printer, 1, count))
        return;
    int from = 0, to = 0;
    if (m_printer.printRange() == QPrinter::PageRange) {
        from = m_printer.fromPage();
        to = m_printer.toPage();
    }
    m_printer.setDocName(QStringLiteral("Test"));
    // Paper chosen in the dialog: the preview shows the pages as printed.
    if (!m_printer.pageLayout().isEquivalentTo(m_pages->pageLayout()))
        layOutFor(m_printer.pageLayout());
    paintPages(*m_pages, &m_printer, from, to);
    if (m_printer.printerState() == QPrinter::Error)
        Dialogs::error(this, QStringLiteral("چاپ انجام نشد."));
}

void TPreviewForm::btnSavePdfClick()
{
    const QString chosen = Dialogs::saveFileName(this, QString(), QString(), QStringLiteral("PDF (*.pdf)"));
    if (chosen.isEmpty())
        return;
    const OutputName name = outputFileName(chosen, QStringLiteral(".pdf"));
    if (!name.ok()) {
        Dialogs::error(this, outputNameMessage(name, chosen));
        return;
    }
    QString reason;
    if (!writePdf(*m_pages, name.path, &reason))
        Dialogs::error(this, writeFailedMessage(name.path, reason));
}
