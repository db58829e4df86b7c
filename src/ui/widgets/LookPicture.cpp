#include "ui/widgets/LookPicture.h"

#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPixmap>
#include <QSet>

Q_LOGGING_CATEGORY(lcLook, "qakb.look")

namespace qakb::ui {
namespace {

QSet<QString> &reportedEntries()
{
    static QSet<QString> entries;
    return entries;
}

void reportUndecodable(const QString &entry, const QByteArray &bytes, const char *format)
{
    if (reportedEntries().contains(entry))
        return;
    reportedEntries().insert(entry);
    const QString kind = format ? QString::fromLatin1(format) : QStringLiteral("a picture");
    qCWarning(lcLook).noquote() << QStringLiteral(
        "the picture of appearance entry \"%1\" (%2 bytes) cannot be read as %3; showing the built-in picture")
        .arg(entry).arg(bytes.size()).arg(kind);
}

// Decodes the whole picture; a null pixmap when the bytes hold no picture of
// the given format (no guessing of another format from the content then).
QPixmap decode(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setAutoDetectImageFormat(format == nullptr);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

LookPictureResult applyLookPicture(PictureBox *box, const QByteArray &bytes, const QString &entry,
                                   const char *format)
{
    if (bytes.isEmpty()) {
        box->clearPicture();
        return LookPictureResult::Cleared;
    }
    const QPixmap pixmap = decode(bytes, format);
    if (pixmap.isNull()) {
        box->showBuiltInPicture();
        reportUndecodable(entry, bytes, format);
        return LookPictureResult::BuiltIn;
    }
    box->setPicture(pixmap);
    return LookPictureResult::Applied;
}

LookPictureResult applyLookPicture(PictureButton *button, const QByteArray &bytes, const QString &entry,
                                   const char *format)
{
    if (bytes.isEmpty()) {
        button->clearPicture();
        return LookPictureResult::Cleared;
    }
    const QPixmap pixmap = decode(bytes, format);
    if (pixmap.isNull()) {
        button->showBuiltInPicture();
        reportUndecodable(entry, bytes, format);
        return LookPictureResult::BuiltIn;
    }
    button->setPicture(pixmap);
    button->setHoverPicture(pixmap);
    return LookPictureResult::Applied;
}

void forgetReportedLookPictures()
{
    reportedEntries().clear();
}

} // namespace qakb::ui
