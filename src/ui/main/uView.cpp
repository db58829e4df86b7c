#include "ui/main/uView.h"

#include "core/SystemError.h"

#include "core/rtf/RtfReader.h"
#include "render/RichTextRender.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextOption>
#include <QVBoxLayout>

TfView *fView = nullptr;

TfView::TfView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fView"));
    setLayoutDirection(Qt::RightToLeft);
    setSizeGripEnabled(true);
    resize(657, 424);

    RichView1 = new QTextBrowser(this);
    RichView1->setObjectName(QStringLiteral("RichView1"));
    RichView1->setReadOnly(true);
    RichView1->setOpenLinks(false);
    RichView1->setFrameShape(QFrame::NoFrame);
    RichView1->setLayoutDirection(Qt::RightToLeft);
    QPalette pal = RichView1->palette();
    pal.setBrush(QPalette::Base, QBrush(qakb::ui::paperTile()));
    RichView1->setPalette(pal);

    QTextDocument *doc = RichView1->document();
    doc->setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    doc->setDocumentMargin(kPageMargin);
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    doc->setDefaultTextOption(option);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RichView1);
}

void TfView::loadPage(const QString &filePath, const QString &caption)
{
    RichView1->clear();
    QFile file(filePath);
    if (qakb::isSmallRegularFile(filePath, qakb::kSideFileLimit) && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        qakb::ui::renderRichText(qakb::rtf::read(bytes), {}, RichView1->document());
    }
    RichView1->moveCursor(QTextCursor::Start);
    RichView1->verticalScrollBar()->setValue(0);
    RichView1->horizontalScrollBar()->setValue(RichView1->horizontalScrollBar()->minimum());
    setWindowTitle(caption);
}

void TfView::showPage(const QString &filePath, const QString &caption)
{
    loadPage(filePath, caption);
    exec();
}
