// The main window's backup commands of the settings menu.
#include "ui/main/uMain.h"

#include "ui/BackupWork.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"

using namespace qakb;
using namespace qakb::ui;

namespace {

// Backups and restores are of the data folder's own file; a server's
// database is backed up with the server's tools.
bool refusedOnServer(QWidget *parent, TDM *dm)
{
    if (!dm->usesServer())
        return false;
    Dialogs::error(parent, QStringLiteral("پایگاه داده روی سرور است؛ پشتیبان‌گیری و بازیابی آن با ابزارهای خود سرور "
                                          "(pg_dump) انجام می‌شود، یا با «qakb-cli copy» به یک پوشه داده. چیزی "
                                          "تغییر نکرد."));
    return true;
}

} // namespace

void TfMain::BackupItemClick()
{
    if (refusedOnServer(this, m_dm))
        return;
    const BackupOutcome out = runBackup(this, m_dm->dataFolder(), progressDelayMs);
    if (out.ok())
        Dialogs::information(this, QStringLiteral("نسخه پشتیبان ساخته شد:\n\u2066%1\u2069").arg(out.file));
    else if (!out.cancelled)
        Dialogs::error(this, QStringLiteral("پشتیبان‌گیری انجام نشد:\n%1").arg(out.error));
}

void TfMain::RestoreItemClick()
{
    if (refusedOnServer(this, m_dm))
        return;
    const SqliteBackupStore store(m_dm->dataFolder());
    const QString file =
        Dialogs::openFileName(this, QStringLiteral("بازیابی از پشتیبان"), store.backupFolder(),
                              QStringLiteral("پایگاه داده (*.db);;همه فایل‌ها (*)"));
    if (file.isEmpty())
        return;
    if (!Dialogs::confirm(this, QStringLiteral("پایگاه داده با نسخه پشتیبان «\u2066%1\u2069» جایگزین شود؟\n"
                                               "پیش از آن از وضع کنونی پشتیبان گرفته می‌شود. پس از بازیابی برنامه "
                                               "بسته می‌شود و باید دوباره اجرا شود.")
                                    .arg(file)))
        return;
    if (!prepareRestore(this, m_dm->dataFolder(), file, progressDelayMs))
        return;
    // The checked copy takes the database's place once the program's
    // connection is closed, after this window's run ends.
    close();
}
