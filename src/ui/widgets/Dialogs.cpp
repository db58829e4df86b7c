#include "ui/widgets/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QQueue>
#include <QScreen>
#include <QStandardPaths>

namespace qakb::ui {

namespace {

struct TestState
{
    bool on = false;
    QQueue<bool> confirms;
    QQueue<QString> fileNames;
    QQueue<QColor> colors;
    QQueue<Dialogs::PrintChoice> prints;
    QStringList shown;
};

// The folder of the last file chosen in any file dialog of the program.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

TestState &state()
{
    static TestState s;
    return s;
}

QString boxTitle(const QString &title)
{
    return title.isEmpty() ? programTitle() : title;
}

QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, bool selectable = false)
{
    // A dialog centres itself on its parent even while the parent is hidden
    // (the entry window before it is shown sits at the screen's corner): such
    // a box takes no parent and centres on the screen.
    QWidget *owner = parent && parent->window()->isVisible() ? parent : nullptr;
    QMessageBox box(icon, boxTitle(title), text, buttons, owner);
    box.setLayoutDirection(Qt::RightToLeft);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    if (selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
    auto clicked = box.standardButton(box.clickedButton());
    return clicked == QMessageBox::NoButton ? QMessageBox::Cancel : clicked;
}

QString nextFileName()
{
    TestState &s = state();
    return s.fileNames.isEmpty() ? QString() : s.fileNames.dequeue();
}

// Remembers the folder of a chosen file; passes the name on.
QString chosen(const QString &file)
{
    if (!file.isEmpty())
        lastFolder() = QFileInfo(file).absolutePath();
    return file;
}

} // namespace

QString programTitle()
{
    return QStringLiteral("پایگاه پرسش و پاسخ");
}

QString Dialogs::startDirectory(const QString &dir)
{
    if (!dir.isEmpty() && !QFileInfo(dir).isRelative())
        return dir;
    QString folder = lastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
    }
    return dir.isEmpty() ? folder : QDir(folder).filePath(dir);
}

void Dialogs::forgetLastFolder()
{
    lastFolder().clear();
}

void Dialogs::information(QWidget *parent, const QString &text, const QString &title)
{
    if (state().on) {
        state().shown << text;
        return;
    }
    showBox(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Dialogs::informationToCopy(QWidget *parent, const QString &text, const QString &title)
{
    if (state().on) {
        state().shown << text;
        return;
    }
    showBox(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok, true);
}

void Dialogs::error(QWidget *parent, const QString &text, const QString &title)
{
    if (state().on) {
        state().shown << text;
        return;
    }
    showBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool Dialogs::confirm(QWidget *parent, const QString &text)
{
    TestState &s = state();
    if (s.on) {
        s.shown << text;
        return s.confirms.isEmpty() ? false : s.confirms.dequeue();
    }
    return showBox(parent, QMessageBox::Warning, QString(), text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
        == QMessageBox::Yes;
}

QString Dialogs::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (state().on)
        return chosen(nextFileName());
    return chosen(QFileDialog::getOpenFileName(parent, caption, startDirectory(dir), filter));
}

QString Dialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (state().on)
        return chosen(nextFileName());
    return chosen(QFileDialog::getSaveFileName(parent, caption, startDirectory(dir), filter));
}

QString Dialogs::openPictureFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    if (state().on)
        return chosen(nextFileName());
    QFileDialog dialog(parent, caption, startDirectory(dir), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the preview needs Qt's own dialog
    auto *preview = new QLabel(&dialog);
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // Decode at the preview's size: a large picture stays cheap to show.
        if (size.isValid())
            reader.setScaledSize(size.scaled(preview->size(), Qt::KeepAspectRatio).boundedTo(size));
        const QImage img = reader.read();
        preview->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return chosen(dialog.selectedFiles().constFirst());
}

std::optional<QColor> Dialogs::color(QWidget *parent, const QColor &initial)
{
    TestState &s = state();
    if (s.on) {
        if (s.colors.isEmpty())
            return std::nullopt;
        return s.colors.dequeue();
    }
    const QColor c = QColorDialog::getColor(initial, parent);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

bool Dialogs::print(QWidget *parent, QPrinter *printer, int minPage, int maxPage)
{
    printer->setFromTo(minPage, maxPage);
    TestState &s = state();
    if (s.on) {
        if (s.prints.isEmpty())
            return false;
        const PrintChoice c = s.prints.dequeue();
        printer->setPrintRange(c.allPages ? QPrinter::AllPages : QPrinter::PageRange);
        if (c.allPages)
            printer->setFromTo(0, 0);
        else
            printer->setFromTo(c.fromPage, c.toPage);
        printer->setCopyCount(c.copies);
        printer->setCollateCopies(c.collate);
        return true;
    }
    QPrintDialog dialog(printer, parent);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setMinMax(minPage, maxPage);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

void Dialogs::queuePrint(const PrintChoice &choice)
{
    state().prints.enqueue(choice);
}

void Dialogs::setTestMode(bool on)
{
    TestState &s = state();
    s.on = on;
    s.prints.clear();
    s.confirms.clear();
    s.fileNames.clear();
    s.colors.clear();
    s.shown.clear();
}

bool Dialogs::testMode()
{
    return state().on;
}

void Dialogs::queueConfirm(bool yes)
{
    state().confirms.enqueue(yes);
}

void Dialogs::queueFileName(const QString &name)
{
    state().fileNames.enqueue(name);
}

void Dialogs::queueColor(const QColor &c)
{
    state().colors.enqueue(c);
}

QStringList Dialogs::shownTexts()
{
    return state().shown;
}

void Dialogs::clearShownTexts()
{
    state().shown.clear();
}

QString lostServerText(const qakb::DataError &e)
{
    return QStringLiteral("ارتباط با سرور پایگاه داده برقرار نیست یا قطع شد. این کار انجام نشد و چیزی از آن نیمه‌کاره "
                          "ذخیره نشد. پس از برگشتن سرور دوباره امتحان کنید؛ برنامه خودش دوباره وصل می‌شود.")
        + QLatin1Char('\n') + QStringLiteral("\u2066%1\u2069").arg(e.message());
}

QString dataErrorText(const qakb::DataError &e)
{
    if (e.isDamage())
        return damagedDatabaseText(e);
    if (e.isConnectionLost())
        return lostServerText(e);
    return e.message();
}

QString damagedDatabaseText(const qakb::DataError &e)
{
    return QStringLiteral("پایگاه داده آسیب دیده است و برنامه نمی‌تواند با آن کار کند. آن را از نسخه پشتیبان "
                          "برگردانید.")
        + QLatin1Char('\n') + e.message();
}

} // namespace qakb::ui
