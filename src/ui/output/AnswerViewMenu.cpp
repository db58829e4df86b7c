#include "ui/output/AnswerViewMenu.h"

#include "core/OutputFile.h"
#include "core/rtf/RtfWriter.h"
#include "ui/output/OutputMessages.h"
#include "ui/output/PreviewUnit.h"
#include "ui/widgets/Dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace qakb::ui {

QString SaveDialog::execute(QWidget *parent)
{
    const QString name = Dialogs::saveFileName(parent, QString(), m_folder, filter());
    if (!name.isEmpty())
        m_folder = QFileInfo(name).absolutePath();
    return name;
}

bool saveDocumentRtf(QWidget *parent, const QString &path, const rich::Document &doc, const rich::StyleSheet &styles)
{
    QString reason;
    if (writeWholeFile(path, rtf::write(doc, styles), &reason))
        return true;
    Dialogs::error(parent, writeFailedMessage(path, reason));
    return false;
}

QString selectedPlainText(const QTextBrowser *view)
{
    const QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection())
        return QString();
    QString text = cursor.selection().toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

AnswerViewMenu::AnswerViewMenu(QTextBrowser *view, DocumentSource document, StyleSource styles, SaveDialog *dialog,
                               QWidget *window)
    : QObject(view), m_view(view), m_document(std::move(document)), m_styles(std::move(styles)), m_dialog(dialog),
      m_window(window)
{
    setObjectName(QStringLiteral("AnswerViewMenu"));
    PopupMenu2 = new QMenu(view);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->setLayoutDirection(Qt::RightToLeft);
    N5 = PopupMenu2->addAction(QStringLiteral("کپی"));
    N5->setObjectName(QStringLiteral("N5"));
    rtf1 = PopupMenu2->addAction(QStringLiteral("ذخیره rtf"));
    rtf1->setObjectName(QStringLiteral("rtf1"));
    N6 = PopupMenu2->addAction(QStringLiteral("چاپ"));
    N6->setObjectName(QStringLiteral("N6"));
    connect(N5, &QAction::triggered, this, &AnswerViewMenu::N5Click);
    connect(rtf1, &QAction::triggered, this, &AnswerViewMenu::rtf1Click);
    connect(N6, &QAction::triggered, this, &AnswerViewMenu::N6Click);

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(m_view->viewport()->mapToGlobal(pos)); });
}

void AnswerViewMenu::N5Click()
{
    QGuiApplication::clipboard()->setText(selectedPlainText(m_view));
}

void AnswerViewMenu::rtf1Click()
{
    if (!m_dialog)
        return;
    const QString chosen = m_dialog->execute(m_window);
    if (chosen.isEmpty())
        return;
    const OutputName name = outputFileName(chosen, QStringLiteral(".rtf"));
    if (!name.ok()) {
        Dialogs::error(m_window, outputNameMessage(name, chosen));
        return;
    }
    saveDocumentRtf(m_window, name.path, m_document(), m_styles());
}

void AnswerViewMenu::N6Click()
{
    TPreviewForm::printDocument(m_window, m_view->document());
}

} // namespace qakb::ui
