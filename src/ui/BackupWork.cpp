#include "ui/BackupWork.h"

#include "data/KnowledgeBase.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/WorkProgress.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace qakb::ui {

namespace {

PreparedRestore &pending()
{
    static PreparedRestore restore;
    return restore;
}

// Runs work(progress) on a worker thread; the window repaints, and after
// delayMs shows a progress box whose cancel button stops the work.
template<class Work>
std::exception_ptr runOnWorker(QWidget *parent, const QString &title, const QString &label, int delayMs, Work work)
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic_bool cancel{false};
    std::atomic_bool finished{false};
    std::exception_ptr failure;
    const BackupProgress progress = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
        return !cancel.load();
    };
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });
    {
        WorkProgress box(parent, title, label, delayMs);
        while (!finished) {
            if (!box.step(done, total))
                cancel = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    worker.join();
    return failure;
}

// The reason a backup or restore failed, for a box.
QString failureText(const std::exception_ptr &failure, bool *cancelled)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackupCancelled &) {
        *cancelled = true;
    } catch (const RefusedError &e) {
        return e.persianMessage();
    } catch (const DatabaseInUse &e) {
        return QStringLiteral("پایگاه داده در برنامه یا دستور دیگری باز است؛ آن را ببندید و دوباره امتحان کنید.\n")
               + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

BackupOutcome runBackup(QWidget *parent, const QString &dataFolder, int delayMs)
{
    BackupOutcome out;
    const std::exception_ptr failure =
        runOnWorker(parent, QStringLiteral("پشتیبان‌گیری"), QStringLiteral("در حال پشتیبان‌گیری از پایگاه داده ..."),
                    delayMs, [&](const BackupProgress &progress) {
                        out.file = SqliteBackupStore(dataFolder).backup({}, progress);
                    });
    if (failure) {
        out.file.clear();
        out.error = failureText(failure, &out.cancelled);
    }
    return out;
}

bool backupBeforeChange(QWidget *parent, const QString &dataFolder, int delayMs)
{
    const BackupOutcome out = runBackup(parent, dataFolder, delayMs);
    if (out.ok())
        return true;
    const QString why = out.cancelled ? QStringLiteral("پشتیبان‌گیری لغو شد.")
                                      : QStringLiteral("پشتیبان‌گیری انجام نشد:\n%1").arg(out.error);
    return Dialogs::confirm(parent, why + QStringLiteral("\nبدون نسخه پشتیبان ادامه می‌دهید؟"));
}

void backupOnExit(QWidget *parent, const QString &dataFolder, int delayMs)
{
    if (!SqliteBackupStore(dataFolder).noBackupToday())
        return;
    const BackupOutcome out = runBackup(parent, dataFolder, delayMs);
    if (!out.ok() && !out.cancelled)
        Dialogs::error(parent, QStringLiteral("پشتیبان روزانه ساخته نشد:\n%1").arg(out.error));
}

bool prepareRestore(QWidget *parent, const QString &dataFolder, const QString &file, int delayMs)
{
    pending().discard();
    PreparedRestore prepared;
    const std::exception_ptr failure = runOnWorker(
        parent, QStringLiteral("بازیابی از پشتیبان"), QStringLiteral("بررسی نسخه پشتیبان و پشتیبان‌گیری از وضع کنونی ..."),
        delayMs, [&](const BackupProgress &progress) {
            prepared = SqliteBackupStore(dataFolder).prepareRestore(file, progress);
        });
    if (failure) {
        bool cancelled = false;
        const QString why = failureText(failure, &cancelled);
        if (!cancelled)
            Dialogs::error(parent, QStringLiteral("بازیابی انجام نشد و پایگاه داده دست نخورده ماند.\n%1").arg(why));
        return false;
    }
    pending() = std::move(prepared);
    return true;
}

bool restorePending()
{
    return pending().isValid();
}

bool completePendingRestore(QWidget *parent, const QString &dataFolder)
{
    if (!pending().isValid())
        return false;
    const QString source = pending().source();
    const QString safety = pending().safetyBackup();
    try {
        SqliteBackupStore(dataFolder).completeRestore(pending());
    } catch (const std::exception &e) {
        bool cancelled = false;
        const QString why = failureText(std::current_exception(), &cancelled);
        pending().discard();
        Dialogs::error(parent, QStringLiteral("بازیابی انجام نشد و پایگاه داده دست نخورده ماند.\n%1").arg(why));
        return false;
    }
    pending().discard();
    Dialogs::information(parent, QStringLiteral("پایگاه داده از نسخه پشتیبان «\u2066%1\u2069» بازیابی شد.\n"
                                                "وضع پیشین در «\u2066%2\u2069» نگه داشته شد. برنامه را دوباره اجرا کنید.")
                                     .arg(source, safety));
    return true;
}

} // namespace qakb::ui
