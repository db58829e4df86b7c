#include "cli/HistoryCommands.h"

#include "cli/CommandSupport.h"
#include "data/history/History.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

namespace qakb::cli {

namespace {

QJsonValue idOrNull(qint64 id) { return id != 0 ? QJsonValue(id) : QJsonValue(); }

QJsonObject toJson(const history::Entry &e)
{
    return QJsonObject{
        {QStringLiteral("id"), e.id},
        {QStringLiteral("time"), e.madeAt.toString(Qt::ISODate)},
        {QStringLiteral("author"), e.author.isEmpty() ? QJsonValue() : QJsonValue(e.author)},
        {QStringLiteral("kind"), history::kindCode(e.kind)},
        {QStringLiteral("description"), e.description},
        {QStringLiteral("subject"), idOrNull(e.subject)},
        {QStringLiteral("undoes"), idOrNull(e.undoes)},
        {QStringLiteral("undone_by"), idOrNull(e.undoneBy)},
        {QStringLiteral("bytes"), e.size},
    };
}

int prune(const QString &folder)
{
    auto dm = openModule(folder, Access::ReadWrite);
    dm->prepareForWriting();
    const history::PruneResult r = history::prune(dm->database(), history::readLimits(dm->dataFolder()));
    print(QJsonObject{{QStringLiteral("pruned"), r.entries}, {QStringLiteral("bytes"), r.bytes}});
    return 0;
}

} // namespace

int historyCommand(const QString &folder, QStringList args)
{
    if (takeFlag(args, QStringLiteral("--prune"))) {
        noMoreArgs(args);
        return prune(folder);
    }
    history::Filter filter;
    filter.limit = takeNumber(args, QStringLiteral("--limit"), 0, false);
    filter.subject = takeNumber(args, QStringLiteral("--subject"), 0, false);
    noMoreArgs(args);
    auto dm = openModule(folder);
    QJsonArray out;
    for (const history::Entry &e : history::changes(dm->database(), filter))
        out.append(toJson(e));
    print(out);
    return 0;
}

int undoCommand(const QString &folder, QStringList args)
{
    const int id = takeNumber(args, QStringLiteral("--change"), 0, true);
    noMoreArgs(args);
    auto dm = openModule(folder, Access::ReadWrite);
    dm->prepareForWriting();
    const history::RestoreResult r = history::restore(dm->database(), id);
    if (!r.done) {
        fprintf(stderr, "qakb-cli: %s\n", qPrintable(r.message));
        for (const QString &line : r.conflicts)
            fprintf(stderr, "  %s\n", qPrintable(line));
        return 1;
    }
    print(QJsonObject{{QStringLiteral("restored"), id}, {QStringLiteral("change"), r.change}});
    return 0;
}

} // namespace qakb::cli
