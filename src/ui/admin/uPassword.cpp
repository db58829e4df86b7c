#include "ui/admin/uPassword.h"

#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QHideEvent>
#include <QShowEvent>

using qakb::ui::Dialogs;

namespace {

const QString kWrongCurrent = QStringLiteral("کلمه عبور قبلي صحيح نمي باشد");
const QString kWrongRepeat = QStringLiteral("تكرار كلمه عبور صحيح نمي باشد");
const QString kBlankNew = QStringLiteral("کلمه عبور جديد نمي تواند خالي باشد");
const QString kChanged = QStringLiteral("کلمه عبور تغيير يافت");

// The boxes show every character as '#' and turn cream while focused.
const QString kPassStyle = QStringLiteral(
    "QLineEdit { lineedit-password-character: 35; } QLineEdit:focus { background-color: #FFFBF0; }");

// A pale stone tile with a faint grain, repeated behind the controls.
QPixmap backgroundTile()
{
    QPixmap tile(32, 32);
    tile.fill(QColor(0xEE, 0xEB, 0xE3));
    QPainter p(&tile);
    p.setPen(QColor(0xE3, 0xDF, 0xD4));
    for (int i = 0; i < 32; i += 8) {
        p.drawPoint(i + 2, (i * 3) % 32);
        p.drawPoint((i * 5 + 7) % 32, i + 4);
        p.drawLine(i, 31 - i / 2, i + 3, 31 - i / 2);
    }
    return tile;
}

// A green tick for the confirm button.
QIcon tickIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1F, 0x7A, 0x2E), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {{3, 8.5}, {6.5, 12}, {13, 4}};
    p.drawPolyline(points, 3);
    return QIcon(pm);
}

} // namespace

TfPassword *fPassword = nullptr;

TfPassword::TfPassword(TDM *dm, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_dm(dm)
{
    setObjectName(QStringLiteral("fPassword"));
    setWindowTitle(QStringLiteral("تغيير کلمه عبور"));
    setLayoutDirection(Qt::RightToLeft);
    setFixedSize(227, 169);

    RzLabel1 = new QLabel(QStringLiteral("کلمه عبور قبلي"), this);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    OldPassEdit = passwordBox("OldPassEdit");
    RzLabel1->setBuddy(OldPassEdit);

    RzSeparator1 = new QFrame(this);
    RzSeparator1->setObjectName(QStringLiteral("RzSeparator1"));
    RzSeparator1->setFrameShape(QFrame::HLine);
    RzSeparator1->setFrameShadow(QFrame::Sunken);

    RzLabel2 = new QLabel(QStringLiteral("کلمه عبور جديد"), this);
    RzLabel2->setObjectName(QStringLiteral("RzLabel2"));
    NewPassEdit1 = passwordBox("NewPassEdit1");
    RzLabel2->setBuddy(NewPassEdit1);

    RzLabel3 = new QLabel(QStringLiteral("تکرار"), this);
    RzLabel3->setObjectName(QStringLiteral("RzLabel3"));
    NewPassEdit2 = passwordBox("NewPassEdit2");
    RzLabel3->setBuddy(NewPassEdit2);

    // The picture sits on the leading side, which is the right in this window.
    RzBitBtn1 = new QPushButton(tickIcon(), QStringLiteral("تائيد"), this);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setMinimumWidth(80);
    RzBitBtn1->setCursor(Qt::PointingHandCursor);
    // Enter in the boxes is handled by OldPassEditKeyPress; the button must
    // not also become the dialog's default button and confirm a second time.
    RzBitBtn1->setAutoDefault(false);
    RzBitBtn1->setDefault(false);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TfPassword::RzBitBtn1Click);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(RzLabel1, 0, 0);
    grid->addWidget(OldPassEdit, 0, 1);
    grid->addWidget(RzSeparator1, 1, 0, 1, 2);
    grid->addWidget(RzLabel2, 2, 0);
    grid->addWidget(NewPassEdit1, 2, 1);
    grid->addWidget(RzLabel3, 3, 0);
    grid->addWidget(NewPassEdit2, 3, 1);
    grid->addWidget(RzBitBtn1, 4, 0, 1, 2, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);

    setTabOrder(OldPassEdit, NewPassEdit1);
    setTabOrder(NewPassEdit1, NewPassEdit2);
    setTabOrder(NewPassEdit2, RzBitBtn1);
}

QLineEdit *TfPassword::passwordBox(const char *name)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(kPassStyle);
    connect(box, &QLineEdit::returnPressed, this, &TfPassword::OldPassEditKeyPress);
    return box;
}

void TfPassword::paintEvent(QPaintEvent *event)
{
    static const QPixmap tile = backgroundTile();
    QPainter p(this);
    p.drawTiledPixmap(rect(), tile);
    QDialog::paintEvent(event);
}

void TfPassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Centred on the screen, not on the window that opened it.
    if (QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    OldPassEdit->setFocus(Qt::OtherFocusReason);
}

void TfPassword::hideEvent(QHideEvent *event)
{
    // However the dialog closes, no password stays behind in its boxes.
    if (!event->spontaneous()) {
        for (QLineEdit *box : {OldPassEdit, NewPassEdit1, NewPassEdit2})
            box->clear();
    }
    QDialog::hideEvent(event);
}

void TfPassword::OldPassEditKeyPress()
{
    RzBitBtn1Click();
}

void TfPassword::refuse(const QString &message, QLineEdit *box)
{
    Dialogs::information(this, message);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

void TfPassword::RzBitBtn1Click()
{
    qakb::ui::guarded(this, [this] {
        const int userId = m_dm->UserID;
        if (!m_dm->checkUserPassword(userId, OldPassEdit->text())) {
            refuse(kWrongCurrent, OldPassEdit);
            return;
        }
        const QString password = NewPassEdit1->text();
        if (password != NewPassEdit2->text()) {
            refuse(kWrongRepeat, NewPassEdit2);
            return;
        }
        // A blank password would leave the administrator mode unguarded.
        if (password.trimmed().isEmpty()) {
            refuse(kBlankNew, NewPassEdit1);
            return;
        }
        // The account may have gone since the check: then nothing was written.
        if (!m_dm->setPassword(userId, password)) {
            refuse(kWrongCurrent, OldPassEdit);
            return;
        }
        OldPassEdit->clear();
        NewPassEdit1->clear();
        NewPassEdit2->clear();
        Dialogs::information(this, kChanged);
        accept();
    });
}
