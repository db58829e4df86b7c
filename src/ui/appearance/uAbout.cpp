#include "ui/appearance/uAbout.h"

#include "data/uDM.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PictureBox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <optional>

using namespace qakb::ui;

TfAbout *fAbout = nullptr;

namespace {

constexpr int kBuiltInWidth = 870;
constexpr int kBuiltInHeight = 210;

// The window's own picture until the entry is applied: a rounded card on a
// white ground, so the outline shows its corners cut away.
QPixmap builtInPicture()
{
    QImage img(kBuiltInWidth, kBuiltInHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kBuiltInHeight);
    g.setColorAt(0, QColor(0x2F, 0x7A, 0x86));
    g.setColorAt(1, QColor(0x1E, 0x4D, 0x5C));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, kBuiltInWidth - 2, kBuiltInHeight - 2), 24, 24);
    p.setPen(QColor(0xF4, 0xEF, 0xE4));
    QFont f = p.font();
    f.setPixelSize(28);
    p.setFont(f);
    p.setLayoutDirection(Qt::RightToLeft);
    p.drawText(QRect(0, 0, kBuiltInWidth, kBuiltInHeight), Qt::AlignCenter,
               QStringLiteral("پایگاه پرسش و پاسخ"));
    p.end();
    return QPixmap::fromImage(img);
}

// The close button's picture: a light disc with a dark cross that fills the
// button and shows on any picture behind it.
QIcon closeIcon(int size)
{
    const qreal ratio = 2; // sharp on high-density screens too
    QPixmap pm(int(size * ratio), int(size * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0.75, 0.75, size - 1.5, size - 1.5);
    p.setPen(QPen(QColor(0x1E, 0x4D, 0x5C), 1.2));
    p.setBrush(QColor(0xF4, 0xEF, 0xE4));
    p.drawEllipse(disc);
    const qreal in = size * 0.32;
    p.setPen(QPen(QColor(0x1E, 0x4D, 0x5C), size * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(in, in), QPointF(size - in, size - in));
    p.drawLine(QPointF(size - in, in), QPointF(in, size - in));
    return QIcon(pm);
}

std::optional<int> entryNumber(TDM *dm, const QString &field)
{
    const QVariant v = dm->tbGraphic->value(field);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (v.isNull() || !ok)
        return std::nullopt;
    return n;
}

} // namespace

TfAbout::TfAbout(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setLayoutDirection(Qt::RightToLeft);
    setFixedSize(kBuiltInWidth, kBuiltInHeight);

    RzFormShape1 = new PictureBox(this);
    RzFormShape1->setObjectName(QStringLiteral("RzFormShape1"));
    RzFormShape1->setGeometry(0, 0, kBuiltInWidth, kBuiltInHeight);
    RzFormShape1->setBuiltInPicture(builtInPicture());
    RzFormShape1->installEventFilter(this);

    RzToolbarButton1 = new QToolButton(this);
    RzToolbarButton1->setObjectName(QStringLiteral("RzToolbarButton1"));
    RzToolbarButton1->setToolTip(QStringLiteral("بستن"));
    RzToolbarButton1->setAccessibleName(QStringLiteral("بستن"));
    RzToolbarButton1->setIcon(closeIcon(18));
    RzToolbarButton1->setIconSize(QSize(18, 18));
    RzToolbarButton1->setAutoRaise(true);
    RzToolbarButton1->setCursor(Qt::PointingHandCursor);
    RzToolbarButton1->setGeometry(8, 8, 23, 22);
    connect(RzToolbarButton1, &QToolButton::clicked, this, &TfAbout::RzToolbarButton1Click);
}

void TfAbout::FormCreate()
{
    reloadLook();
}

void TfAbout::reloadLook()
{
    LoadAboutPic(RzFormShape1, QStringLiteral("About"));
}

void TfAbout::LoadAboutPic(PictureBox *shape, const QString &name)
{
    try {
        if (!m_dm->findGraphic(name))
            return;
        applyLookPicture(shape, m_dm->graphicPicture(), name, "JPEG");
        const auto h = entryNumber(m_dm, QStringLiteral("Height"));
        const auto w = entryNumber(m_dm, QStringLiteral("Width"));
        if (h && w && *h > 0 && *w > 0) {
            setFixedSize(*w, *h);
            shape->setGeometry(0, 0, *w, *h);
        }
        const auto l = entryNumber(m_dm, QStringLiteral("Left"));
        const auto t = entryNumber(m_dm, QStringLiteral("Top"));
        if (l && t)
            RzToolbarButton1->move(*l, *t);
    } catch (const std::exception &) {
        // A store that cannot be read keeps the window as it is.
    }
}

QRegion TfAbout::pictureOutline(const QImage &picture)
{
    if (picture.isNull())
        return QRegion();
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb seeThrough = img.pixel(0, img.height() - 1) & 0x00FFFFFF;
    QVector<QRect> runs;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int x = 0;
        while (x < img.width()) {
            while (x < img.width() && (line[x] & 0x00FFFFFF) == seeThrough)
                ++x;
            const int start = x;
            while (x < img.width() && (line[x] & 0x00FFFFFF) != seeThrough)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    // Rows of runs sorted by y then x are the banded form a region is made of.
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

void TfAbout::applyOutline()
{
    const QRegion outline = pictureOutline(RzFormShape1->picture().toImage());
    // No picture, or a picture of one colour, would leave nothing to see or
    // click: the window stays a plain rectangle then. The close button always
    // stays reachable.
    if (outline.isEmpty()) {
        clearMask();
        return;
    }
    setMask(outline.united(RzToolbarButton1->geometry()));
}

void TfAbout::showEvent(QShowEvent *event)
{
    if (!m_outlineDone) {
        m_outlineDone = true;
        applyOutline();
    }
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfAbout::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    event->ignore(); // other keys do nothing
}

void TfAbout::RzToolbarButton1Click()
{
    reject();
}

bool TfAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != RzFormShape1)
        return QDialog::eventFilter(watched, event);
    // Only mouse events are mouse events: the type is checked before the cast.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_dragging = true;
        m_dragOffset = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
    case QEvent::MouseMove: {
        const auto *m = static_cast<QMouseEvent *>(event);
        if (m_dragging && m->buttons() != Qt::NoButton)
            move(m->globalPosition().toPoint() - m_dragOffset);
        return m_dragging;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}
