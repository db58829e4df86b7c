#include "ui/login/uEnter.h"

#include "core/ColorText.h"
#include "data/history/History.h"
#include "data/uDM.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/WorkProgress.h"
#include "data/PrivateFolder.h"

#include <QAction>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QShowEvent>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

using qakb::ui::Dialogs;
using qakb::ui::PictureBox;

TfEnter *fEnter = nullptr;

namespace {

// Enter or Return on a focused button that is not the dialog's default
// presses it, as Space does.
class PressOnEnter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                static_cast<QPushButton *>(watched)->click();
                return true;
            }
        }
        return false;
    }
};

// The login panel: a soft vertical gradient inside a rounded, flat border.
class GradientPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0.0, QColor(0xF7, 0xF8, 0xFA));
        g.setColorAt(1.0, QColor(0xC9, 0xD3, 0xDD));
        p.setPen(QPen(QColor(0x70, 0x80, 0x90), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
};

// The window's colour until the look is applied: 10592673 (RGB #A1A1A1).
constexpr quint32 kDesignColor = 10592673;

// The enter picture of the window's design: a gold disc with a dark ring and
// an arrow pointing left (forward in a right-to-left window), on a transparent
// background, so that it shows on any login picture.
QPixmap builtInEnterPicture(const QSize &size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = qMin(size.width(), size.height()) - 2.0;
    const QRectF disc((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    QRadialGradient g(disc.center() - QPointF(d * 0.2, d * 0.25), d);
    g.setColorAt(0, QColor(0xE6, 0xCE, 0x93));
    g.setColorAt(1, QColor(0xA8, 0x83, 0x3C));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x1E, 0x4D, 0x5C), 1.5));
    p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
    const QPointF m = disc.center();
    const qreal s = d * 0.22;
    p.setPen(QPen(QColor(0x1E, 0x4D, 0x5C), d * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(m + QPointF(s * 1.1, 0), m - QPointF(s, 0));
    p.drawLine(m - QPointF(s, 0), m + QPointF(-s * 0.1, -s * 0.9));
    p.drawLine(m - QPointF(s, 0), m + QPointF(-s * 0.1, s * 0.9));
    return pm;
}

// Edit boxes turn cream while they have the focus.
const QString kEditStyle = QStringLiteral("QLineEdit:focus { background-color: #FFFBF0; }");
// The password box shows every character as '#'.
const QString kPassStyle = QStringLiteral(
    "QLineEdit { lineedit-password-character: 35; } QLineEdit:focus { background-color: #FFFBF0; }");

} // namespace

TfEnter::TfEnter(TDM *dm, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_dm(dm)
{
    setObjectName(QStringLiteral("fEnter"));
    setLayoutDirection(Qt::RightToLeft);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qakb::ui::colorFromValue(kDesignColor));
    setPalette(pal);
    resize(654, 559);

    buildControls();
    FormCreate();
}

void TfEnter::buildControls()
{
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The panel keeps its size and stays centred however large the window is.
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFixedSize(600, 520);
    outer->addWidget(RzPanel1, 0, 0, Qt::AlignCenter);

    Image1 = new PictureBox(RzPanel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 600, 520);

    Image2 = new PictureBox(RzPanel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(284, 414, 31, 33);
    Image2->setBuiltInPicture(builtInEnterPicture(Image2->size()));
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setFocusPolicy(Qt::TabFocus);
    connect(Image2, &PictureBox::clicked, this, &TfEnter::Image2Click);

    LoginPanel = new GradientPanel(RzPanel1);
    LoginPanel->setObjectName(QStringLiteral("LoginPanel"));
    // Centred over the emblem of the built-in login picture: the program's
    // name below it and the enter picture stay in sight.
    LoginPanel->setGeometry(198, 84, 204, 113);
    LoginPanel->hide();

    RzLabel1 = new QLabel(QStringLiteral("نام کاربری"), LoginPanel);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    RzLabel2 = new QLabel(QStringLiteral("کلمه عبور"), LoginPanel);
    RzLabel2->setObjectName(QStringLiteral("RzLabel2"));

    UserEdit = new QLineEdit(QStringLiteral("modir"), LoginPanel);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    UserEdit->setStyleSheet(kEditStyle);
    RzLabel1->setBuddy(UserEdit);

    PassEdit = new QLineEdit(LoginPanel);
    PassEdit->setObjectName(QStringLiteral("PassEdit"));
    PassEdit->setEchoMode(QLineEdit::Password);
    PassEdit->setStyleSheet(kPassStyle);
    RzLabel2->setBuddy(PassEdit);

    AdvGlowButton1 = new QPushButton(QStringLiteral("ورود"), LoginPanel);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setCursor(Qt::PointingHandCursor);
    // Enter in the boxes is handled by returnPressed below; the button must not
    // also become the dialog's default button.
    AdvGlowButton1->setAutoDefault(false);
    AdvGlowButton1->setDefault(false);
    AdvGlowButton1->installEventFilter(new PressOnEnter(AdvGlowButton1));

    auto *grid = new QGridLayout(LoginPanel);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(RzLabel1, 0, 0);
    grid->addWidget(UserEdit, 0, 1);
    grid->addWidget(RzLabel2, 1, 0);
    grid->addWidget(PassEdit, 1, 1);
    grid->addWidget(AdvGlowButton1, 2, 0, 1, 2, Qt::AlignCenter);

    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfEnter::AdvGlowButton1Click);
    connect(UserEdit, &QLineEdit::returnPressed, this, &TfEnter::AdvGlowButton1Click);
    connect(PassEdit, &QLineEdit::returnPressed, this, &TfEnter::AdvGlowButton1Click);

    OpenPanel = new QAction(this);
    OpenPanel->setObjectName(QStringLiteral("OpenPanel"));
    OpenPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    addAction(OpenPanel);
    connect(OpenPanel, &QAction::triggered, this, &TfEnter::OpenPanelExecute);

    ClosePanel = new QAction(this);
    ClosePanel->setObjectName(QStringLiteral("ClosePanel"));
    ClosePanel->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    addAction(ClosePanel);
    connect(ClosePanel, &QAction::triggered, this, &TfEnter::ClosePanelExecute);
}

void TfEnter::FormCreate()
{
    // A database that is refused or cannot be opened is reported here, with
    // the file and what to do; start-up then ends without showing the window.
    try {
        m_dm->openDatabase(qakb::Access::ReadWrite);
        m_dm->tbPic->open();
        m_dm->tbGraphic->open();
        m_databaseReady = true;
    } catch (const qakb::RefusedError &e) {
        Dialogs::error(this, e.persianMessage());
    } catch (const qakb::DataError &e) {
        if (e.isConnectionLost())
            Dialogs::error(this, qakb::ui::lostServerText(e));
        else
            Dialogs::error(this, QStringLiteral("پایگاه داده «\u2066%1\u2069» باز نشد: \u2066%2\u2069")
                                     .arg(m_dm->databaseFile(), e.message()));
    } catch (const std::exception &e) {
        // The path and the engine's words read left to right, each isolated.
        Dialogs::error(this, QStringLiteral("پایگاه داده «\u2066%1\u2069» باز نشد: \u2066%2\u2069")
                                 .arg(m_dm->databaseFile(), QString::fromUtf8(e.what())));
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfEnter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfEnter::FormShow()
{
    if (!m_databaseReady)
        return;
    // The look never stops the window from opening: whatever cannot be read
    // leaves the built-in look in place. A database that failed to open has
    // already been reported by the creation step.
    try {
        if (LoadPic(Image1, QStringLiteral("Login")))
            applyColor1();
        if (LoadPic(Image2, QStringLiteral("LoginBtn")))
            applyImage2Bounds();
    } catch (const std::exception &) {
    }
}

bool TfEnter::LoadPic(PictureBox *image, const QString &name)
{
    if (!m_dm->findGraphic(name))
        return false;
    qakb::ui::applyLookPicture(image, m_dm->graphicPicture(), name, "JPEG");
    return true;
}

std::optional<QVariant> TfEnter::graphicField(const QString &field)
{
    qakb::Dataset *g = m_dm->tbGraphic;
    if (!g->isOpen() || g->isEmpty() || !g->fieldNames().contains(field, Qt::CaseInsensitive))
        return std::nullopt;
    const QVariant v = g->value(field);
    if (v.isNull())
        return std::nullopt;
    return v;
}

void TfEnter::applyColor1()
{
    const auto text = graphicField(QStringLiteral("Color1"));
    if (!text)
        return;
    const auto value = qakb::colorFromText(text->toString());
    if (!value)
        return;
    const QColor color = qakb::ui::colorFromValue(*value);
    if (!color.isValid() || color.alpha() == 0)
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TfEnter::applyImage2Bounds()
{
    QRect r = Image2->geometry();
    auto number = [this](const QString &field, int current) {
        const auto v = graphicField(field);
        bool ok = false;
        const int n = v ? v->toInt(&ok) : 0;
        return ok ? n : current;
    };
    const int height = number(QStringLiteral("Height"), r.height());
    const int width = number(QStringLiteral("Width"), r.width());
    const int left = number(QStringLiteral("Left"), r.left());
    const int top = number(QStringLiteral("Top"), r.top());
    Image2->setGeometry(left, top, qMax(0, width), qMax(0, height));
}

void TfEnter::Image2Click()
{
    if (!m_databaseReady)
        return;
    m_dm->AdminUser = false;
    accept();
}

bool TfEnter::checkDatabaseForWriting()
{
    if (m_databaseChecked || m_dm->usesServer()) // a server keeps its own pages sound
        return true;
    const QString file = m_dm->databaseFile();
    const QString folder = m_dm->dataFolder();
    std::atomic_bool cancel{false};
    std::atomic_bool done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            qakb::removeStaleBuildsAround(folder);
            qakb::checkIntactFile(file, &cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    {
        qakb::ui::WorkProgress progress(this, QStringLiteral("ورود مدیر"),
                                        QStringLiteral("بررسی سلامت پایگاه داده…"));
        while (!done) {
            if (!progress.step(0, 0))
                cancel = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    worker.join();
    if (!failure) {
        m_databaseChecked = true;
        return true;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const qakb::CancelledError &) {
    } catch (const qakb::RefusedError &e) {
        Dialogs::error(this, e.persianMessage());
    } catch (const std::exception &e) {
        Dialogs::error(this, QStringLiteral("پایگاه داده بررسی نشد: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

void TfEnter::AdvGlowButton1Click()
{
    if (!m_databaseReady || !checkDatabaseForWriting())
        return;
    qakb::ui::guarded(this, [this] {
        const std::optional<int> id = m_dm->verifyPassword(UserEdit->text(), PassEdit->text());
        if (id) {
            m_dm->UserID = *id;
            m_dm->AdminUser = true;
            qakb::history::setAuthor(UserEdit->text());
            accept();
        } else {
            Dialogs::information(this, QStringLiteral("كاربر موردنظر يافت نشد"));
        }
    });
}

void TfEnter::OpenPanelExecute()
{
    LoginPanel->show();
    LoginPanel->raise();
    PassEdit->setFocus(Qt::ShortcutFocusReason);
}

void TfEnter::ClosePanelExecute()
{
    LoginPanel->hide();
}
