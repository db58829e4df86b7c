#include "core/SystemError.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qakb {

QString systemErrorText(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : "Unknown error");
}

namespace {

// The causes a user can act on, in Persian.
struct PersianError
{
    int code;
    const char16_t *text;
};
const PersianError kPersianErrors[] = {
    {ENOSPC, u"فضای خالی دیسک تمام شده است"},
    {EDQUOT, u"سهمیه فضای شما روی دیسک تمام شده است"},
    {EACCES, u"اجازه نوشتن یا خواندن در این محل را ندارید"},
    {EPERM, u"اجازه نوشتن یا خواندن در این محل را ندارید"},
    {EROFS, u"این دیسک فقط خواندنی است"},
    {ENOENT, u"چنین پوشه‌ای وجود ندارد"},
    {ENOTDIR, u"چنین پوشه‌ای وجود ندارد"},
    {EISDIR, u"این نام، نام یک پوشه است"},
    {ENAMETOOLONG, u"نام فایل بیش از حد بلند است"},
    {EIO, u"دیسک در خواندن یا نوشتن خطا داد"},
    {EFBIG, u"فایل از بیشترین اندازه مجاز بزرگ‌تر می‌شود"},
};

QString isolated(const QString &text)
{
    return QStringLiteral("\u2066%1\u2069").arg(text);
}

} // namespace

QString persianSystemErrorText(int code)
{
    for (const PersianError &e : kPersianErrors) {
        if (e.code == code)
            return QString::fromUtf16(e.text);
    }
    return isolated(systemErrorText(code));
}

QString persianSystemErrorFor(const QString &reason)
{
    for (const PersianError &e : kPersianErrors) {
        if (reason == systemErrorText(e.code))
            return QString::fromUtf16(e.text);
    }
    return isolated(reason);
}

bool isSmallRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() <= maxBytes;
}

} // namespace qakb
