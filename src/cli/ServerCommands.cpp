#include "cli/ServerCommands.h"

#include "cli/CommandSupport.h"
#include "cli/DrawCommands.h"
#include "pg/PgSchema.h"
#include "data/ServerAddress.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

namespace qakb::cli {

int serverInitCommand(const ServerAddress &server, QStringList args)
{
    if (args.contains(QStringLiteral("--force")))
        throw UsageError(QStringLiteral("--force rebuilds a half-made data folder; init on a server is one "
                                        "transaction and leaves nothing half made"));
    const seed::InitOptions options = takeInitOptions(args);
    noMoreArgs(args);
    // The content is made as for a data folder, in a folder of its own that
    // goes away afterwards, then copied to the server whole.
    QTemporaryDir work;
    if (!work.isValid())
        throw DataError(QStringLiteral("Cannot make a temporary folder: %1").arg(work.errorString()));
    const seed::InitResult made = seed::initDataFolder(work.path(), options);
    Database source;
    source.open(made.databaseFile, Database::Mode::ReadOnly);

    pg::Connection server_;
    server_.open(server.url);
    BackendTransaction tx(server_);
    pg::createSchema(server_);
    const QHash<QString, qint64> rows = pg::copyFromFile(source, server_);
    const QString noIndexes = pg::makeSearchIndexes(server_);
    if (!noIndexes.isEmpty())
        fprintf(stderr, "qakb-cli: init: warning: no indexes for search (searches read every row): %s\n",
                qPrintable(noIndexes));
    tx.commit();

    QJsonObject out{{QStringLiteral("server"), server_.describe()},
                    {QStringLiteral("admin"), QStringLiteral("modir")},
                    {QStringLiteral("subjects"), rows.value(QStringLiteral("Subject"))},
                    {QStringLiteral("questions"), rows.value(QStringLiteral("Main"))},
                    {QStringLiteral("pictures"), rows.value(QStringLiteral("tbPic"))}};
    if (!made.generatedPassword.isEmpty())
        out.insert(QStringLiteral("generatedPassword"), made.generatedPassword);
    print(out);
    return 0;
}

} // namespace qakb::cli
