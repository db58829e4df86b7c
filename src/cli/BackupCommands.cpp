#include "cli/BackupCommands.h"

#include "data/Backup.h"
#include "cli/CommandSupport.h"

#include <QFileInfo>
#include <QJsonObject>

namespace qakb::cli {

int backupCommand(const QString &folder, QStringList args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.size() > 1)
        throw UsageError(QStringLiteral("backup takes at most one FILE"));
    SqliteBackupStore store(folder);
    const QString written = store.backup(args.value(0));
    print(QJsonObject{{QStringLiteral("backup"), written}, {QStringLiteral("bytes"), QFileInfo(written).size()}});
    return 0;
}

int restoreCommand(const QString &folder, QStringList args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.size() != 1)
        throw UsageError(QStringLiteral("restore needs exactly one FILE"));
    SqliteBackupStore store(folder);
    const QString safety = store.restore(args.first());
    print(QJsonObject{{QStringLiteral("restored"), args.first()},
                      {QStringLiteral("backup"), safety.isEmpty() ? QJsonValue() : QJsonValue(safety)}});
    return 0;
}

QString backupBeforeChange(const QString &folder, const QString &command)
{
    try {
        return SqliteBackupStore(folder).backup();
    } catch (const DataError &e) {
        throw DataError(QStringLiteral("No backup could be made before the %1 (%2); nothing was changed. Free some "
                                       "space or give --no-backup to go on without one.")
                            .arg(command, e.message()));
    }
}

} // namespace qakb::cli
