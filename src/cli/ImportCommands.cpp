#include "cli/ImportCommands.h"
#include "data/history/History.h"

#include "cli/BackupCommands.h"
#include "core/ImportReader.h"
#include "data/ImportSave.h"
#include "data/search/SearchFileKeeper.h"
#include "data/uDM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace qakb::cli {

namespace {

const char *const kImportUsage =
    "usage: qakb-cli parse FILE...\n"
    "       qakb-cli [--data DIR] import --subject SUBID [--no-backup] FILE...\n";

int reportUsage(const QString &message)
{
    fprintf(stderr, "qakb-cli: %s\n%s", qPrintable(message), kImportUsage);
    return 2;
}

void printJson(const QJsonDocument &doc)
{
    const QByteArray out = doc.toJson(QJsonDocument::Indented);
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);
}

QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

int parseCommand(QStringList args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.isEmpty())
        return reportUsage(QStringLiteral("parse needs at least one FILE"));
    ImportPairList staged;
    ImportReader reader(staged);
    for (const QString &file : std::as_const(args))
        reader.readFile(file);
    QJsonArray out;
    for (const ImportPair &p : std::as_const(staged.pairs))
        out.append(QJsonObject{{QStringLiteral("Q"), orNull(p.Q)},
                               {QStringLiteral("Q2"), orNull(p.Q2)},
                               {QStringLiteral("A"), orNull(p.A)}});
    printJson(QJsonDocument(out));
    return 0;
}

int importCommand(const QString &folder, QStringList args)
{
    QString subjectText;
    QStringList files;
    bool withBackup = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--")) {
            files += args.mid(i + 1);
            break;
        }
        if (a == QLatin1String("--subject")) {
            if (i + 1 >= args.size())
                return reportUsage(QStringLiteral("--subject needs a value"));
            subjectText = args.at(++i);
        } else if (a == QLatin1String("--no-backup")) {
            withBackup = false;
        } else {
            files << a;
        }
    }
    if (subjectText.isNull())
        return reportUsage(QStringLiteral("--subject is required"));
    bool ok = false;
    const qint64 subject = subjectText.toLongLong(&ok);
    if (!ok || subject < 0)
        return reportUsage(QStringLiteral("--subject needs a subject id, not '%1'").arg(subjectText));
    if (files.isEmpty())
        return reportUsage(QStringLiteral("import needs at least one FILE"));

    TDM dm(folder);
    dm.openDatabase();
    dm.prepareForWriting();
    Database &db = dm.database();
    if (!subjectExists(db, subject))
        throw DataError(QStringLiteral("No subject has the SubID %1; nothing was imported").arg(subject));

    if (withBackup && !dm.usesServer()) // a server's backups are its own
        backupBeforeChange(folder, QStringLiteral("import"));
    // One transaction: a failure or a killed process leaves none of the pairs.
    Database::Transaction tx(db);
    history::Command cmd(db, history::Kind::ImportSave, subject);
    ImportSaver saver(db, subject);
    ImportReader reader(saver);
    for (const QString &file : std::as_const(files)) {
        try {
            reader.readFile(file);
        } catch (const ImportError &e) {
            throw ImportError(e.message() + QStringLiteral("; nothing was imported"));
        }
    }
    saver.finish();
    cmd.close();
    tx.commit();
    printJson(QJsonDocument(QJsonObject{{QStringLiteral("staged"), saver.staged()},
                                        {QStringLiteral("saved"), saver.saved()}}));
    // The imported rows went into the search file's delta: merged before the
    // command ends, so that the next search reads one file.
    auto *keeper = dynamic_cast<SearchFileKeeper *>(db.commitObserver());
    if (keeper && keeper->lastResult() == SearchKeep::Written) {
        keeper->waitForMerge(); // one the keeper began itself
        mergeSearchDelta(dm.databaseFile());
    }
    return 0;
}

} // namespace qakb::cli
