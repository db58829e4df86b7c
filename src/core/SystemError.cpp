#include "SystemError.h"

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

QString persianSystemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("فضای خالی دیسک تمام شده است");
    case EDQUOT:
        return QStringLiteral("سهمیه فضای شما روی دیسک تمام شده است");
    case EACCES:
    case EPERM:
        return QStringLiteral("اجازه نوشتن یا خواندن در این محل را ندارید");
    case EROFS:
        return QStringLiteral("این دیسک فقط خواندنی است");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("چنین پوشه‌ای وجود ندارد");
    case EISDIR:
        return QStringLiteral("این نام، نام یک پوشه است");
    case ENAMETOOLONG:
        return QStringLiteral("نام فایل بیش از حد بلند است");
    case EIO:
        return QStringLiteral("دیسک در خواندن یا نوشتن خطا داد");
    case EFBIG:
        return QStringLiteral("فایل از بیشترین اندازه مجاز بزرگ‌تر می‌شود");
    default:
        return QStringLiteral("\u2066%1\u2069").arg(systemErrorText(code));
    }
}

QString persianSystemErrorFor(const QString &reason)
{
    static const int known[] = {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, ENOENT, ENOTDIR,
                                EISDIR, ENAMETOOLONG, EIO, EFBIG};
    for (int code : known) {
        if (reason == systemErrorText(code))
            return persianSystemErrorText(code);
    }
    return QStringLiteral("\u2066%1\u2069").arg(reason);
}

bool isSmallRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() <= maxBytes;
}

} // namespace qakb
