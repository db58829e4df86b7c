#include "ui/output/OutputMessages.h"

#include "core/SystemError.h"

namespace qakb::ui {

QString outputNameMessage(const OutputName &name, const QString &chosen)
{
    switch (name.problem) {
    case OutputNameProblem::Folder:
        return QStringLiteral("«%1» یک پوشه است. لطفا نام یک فایل را وارد نمایید.").arg(chosen);
    case OutputNameProblem::NoName:
    case OutputNameProblem::OnlyDots:
        return QStringLiteral("«%1» نام فایل نیست. لطفا نام یک فایل را وارد نمایید.").arg(chosen);
    case OutputNameProblem::None:
        break;
    }
    return QString();
}

QString writeFailedMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("فایل «\u2066%1\u2069» ذخیره نشد.\n%2").arg(path, persianSystemErrorFor(reason));
}

} // namespace qakb::ui
