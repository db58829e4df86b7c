#include "Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QQueue>

namespace qakb::ui {

namespace {

struct TestState
{
    bool on = false;
    QQueue<bool> confirms;
    QQueue<QString> fileNames;
    QQueue<QColor> colors;
    QStringList shown;
};

TestState &state()
{
    static TestState s;
    return s;
}

QString boxTitle(const QString &title)
{
    if (!title.isEmpty())
        return title;
    return QApplication::applicationDisplayName();
}

QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, bool selectable = false)
{
    QMessageBox box(icon, boxTitle(title), text, buttons, parent);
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

} // namespace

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

void Dialogs::error(QWidget *parent, const QString &text)
{
    if (state().on) {
        state().shown << text;
        return;
    }
    showBox(parent, QMessageBox::Critical, QString(), text, QMessageBox::Ok, QMessageBox::Ok);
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
        return nextFileName();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Dialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (state().on)
        return nextFileName();
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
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

void Dialogs::setTestMode(bool on)
{
    TestState &s = state();
    s.on = on;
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

QString damagedDatabaseText(const qakb::DataError &e)
{
    return QStringLiteral("پایگاه داده آسیب دیده است و برنامه نمی‌تواند با آن کار کند. آن را از نسخه پشتیبان "
                          "برگردانید.")
        + QLatin1Char('\n') + e.message();
}

} // namespace qakb::ui
