#include "ui/StartFolder.h"

#include "seed/DataFolder.h"
#include "data/ServerAddress.h"
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace qakb::ui {

namespace {

QString withSlash(const QString &dir)
{
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool carriesData(const QString &dir)
{
    return QFileInfo(QDir(dir).filePath(QStringLiteral("Database"))).isDir();
}

} // namespace

QString applicationId()
{
    return QStringLiteral(QAKB_APP_ID);
}

bool isInstalledProgram(const QString &programDir)
{
    const QDir bin(programDir);
    return QFileInfo::exists(
        bin.filePath(QStringLiteral("../share/applications/") + applicationId() + QStringLiteral(".desktop")));
}

StartFolder chooseStartFolder(const QString &givenDir, const QString &programDir, const QString &userDataDir)
{
    if (!givenDir.isEmpty())
        return {withSlash(givenDir), StartFolder::Kind::Given};
    if (!carriesData(programDir) && isInstalledProgram(programDir) && !userDataDir.isEmpty())
        return {withSlash(userDataDir), StartFolder::Kind::User};
    return {withSlash(programDir), StartFolder::Kind::Program};
}

QString firstStartText(const QString &folder, const QString &password)
{
    // The password stands alone on its line, so that the right-to-left
    // paragraph cannot reorder it.
    return QStringLiteral("پوشه داده‌های برنامه با پایگاه نمونه ساخته شد:\n%1\n\n"
                          "نام کاربری مدیر: modir\n"
                          "کلمه عبور مدیر:\n%2\n\n"
                          "این کلمه عبور فقط همین یک بار نشان داده می‌شود و جایی نوشته نمی‌شود؛ "
                          "آن را یادداشت کنید و پس از ورود (Ctrl+Alt+A) عوض کنید.")
        .arg(QDir::toNativeSeparators(folder), password);
}

bool checkServerNamed(const QString &serverUrl, const QString &folder, QWidget *parent)
{
    try {
        chooseServer(serverUrl, folder);
    } catch (const ServerAddressError &e) {
        Dialogs::error(parent, e.persianMessage());
        return false;
    }
    return true;
}

bool prepareStartFolder(const StartFolder &folder, QWidget *parent)
{
    if (folder.kind != StartFolder::Kind::User
        || QFileInfo::exists(QDir(folder.path).filePath(QStringLiteral("Database/Data.db"))))
        return true;
    seed::InitResult made;
    try {
        seed::InitOptions options;
        options.sample = true;
        made = seed::initDataFolder(folder.path, options);
    } catch (const DataError &e) {
        Dialogs::error(parent, QStringLiteral("پوشه داده‌های برنامه «%1» ساخته نشد: %2")
                                   .arg(QDir::toNativeSeparators(folder.path), e.message()));
        return false;
    } catch (const std::exception &e) {
        Dialogs::error(parent, QStringLiteral("پوشه داده‌های برنامه «%1» ساخته نشد: %2")
                                   .arg(QDir::toNativeSeparators(folder.path), QString::fromUtf8(e.what())));
        return false;
    }
    Dialogs::informationToCopy(parent, firstStartText(folder.path, made.generatedPassword));
    return true;
}

} // namespace qakb::ui
