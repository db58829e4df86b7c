#include "cli/CopyCommand.h"

#include "cli/CommandSupport.h"
#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/KnowledgeBase.h"
#include "data/history/History.h"
#include "pg/KnowledgeBaseCopy.h"
#include "pg/PgSchema.h"
#include "data/ServerAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <optional>

namespace qakb::cli {

namespace {

// One end of the copy as the command line names it.
struct End
{
    std::optional<ServerAddress> server;
    QString folder; // absolute; empty for an address

    QString databaseFile() const { return QDir(folder).filePath(QStringLiteral("Database/Data.db")); }
    QString describe() const { return server ? server->url : folder; }
    QJsonObject json() const
    {
        QJsonObject out;
        if (!folder.isEmpty())
            out.insert(QStringLiteral("folder"), folder);
        if (server)
            out.insert(QStringLiteral("server"), server->url);
        return out;
    }
};

End endOf(const QString &argument, const QString &role)
{
    End e;
    if (argument.startsWith(QLatin1String("postgresql://")) || argument.startsWith(QLatin1String("postgres://"))) {
        e.server = parseServerUrl(argument, role);
        return e;
    }
    e.folder = QDir(argument).absolutePath();
    e.server = readServerFile(e.folder);
    return e;
}

bool sameServer(const ServerAddress &a, const ServerAddress &b)
{
    if (a.database != b.database || a.hosts.size() != b.hosts.size())
        return false;
    for (int i = 0; i < a.hosts.size(); ++i) {
        const auto port = [](int p) { return p == 0 ? 5432 : p; };
        if (a.hosts.at(i).name != b.hosts.at(i).name || port(a.hosts.at(i).port) != port(b.hosts.at(i).port))
            return false;
    }
    return true;
}

bool sameEnd(const End &a, const End &b)
{
    if (a.server && b.server)
        return sameServer(*a.server, *b.server);
    if (a.server || b.server)
        return false;
    const QString canonical = QFileInfo(a.folder).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b.folder).canonicalFilePath();
}

pg::CopyProgress progress(const char *stage)
{
    return [stage](const QString &table, qint64 rows, bool done) {
        fprintf(stderr, "qakb-cli: copy: %s %s: %lld rows%s\n", stage, qPrintable(table), static_cast<long long>(rows),
                done ? ", done" : "");
        fflush(stderr);
    };
}

// The server's indexes for search, made after the rows are in (much faster
// than keeping them up row by row); without them the search still works.
void indexForSearch(pg::Connection &c)
{
    fprintf(stderr, "qakb-cli: copy: indexing for search\n");
    fflush(stderr);
    const QString refused = pg::makeSearchIndexes(c);
    if (!refused.isEmpty())
        fprintf(stderr, "qakb-cli: copy: warning: no indexes for search (searches read every row): %s\n",
                qPrintable(refused));
}

// An end open for reading, in one snapshot of it.
struct Reading
{
    std::unique_ptr<Database> db;
    std::unique_ptr<Database::Transaction> snapshot;
    std::unique_ptr<pg::Connection> server;
    std::unique_ptr<pg::CopyEnd> end;
};

Reading openReading(const End &e)
{
    Reading r;
    if (e.server) {
        r.server = std::make_unique<pg::Connection>();
        r.server->open(e.server->url, true);
        pg::checkKnowledgeBase(*r.server, Access::ReadOnly);
        r.server->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        r.end = std::make_unique<pg::ServerEnd>(*r.server);
        return r;
    }
    const QString file = e.databaseFile();
    if (!QFileInfo::exists(file))
        throw DataError(QStringLiteral("There is no knowledge base in %1 (it has no %2)").arg(e.folder, file));
    r.db = std::make_unique<Database>();
    openKnowledgeBase(*r.db, file, Access::ReadOnly);
    r.snapshot = std::make_unique<Database::Transaction>(*r.db);
    r.end = std::make_unique<pg::FileEnd>(*r.db);
    return r;
}

DataError holdsOne(const End &to)
{
    return DataError(QStringLiteral("%1 already holds a knowledge base; it was left unchanged. Give --replace to "
                                    "replace it with the copy.")
                         .arg(to.describe()));
}

QVector<pg::TableSum> copyToServer(pg::CopyEnd &from, const End &to, bool replace)
{
    pg::Connection c;
    c.open(to.server->url);
    BackendTransaction tx(c);
    pg::ServerEnd end(c);
    if (pg::schemaVersion(c) != 0) {
        if (!replace)
            throw holdsOne(to);
        pg::checkKnowledgeBase(c, Access::ReadWrite);
        end.clear();
    } else {
        pg::createSchema(c); // refuses a database with other tables of our names
    }
    const QVector<pg::TableSum> sums = pg::copyKnowledgeBase(from, end, progress("copying"));
    indexForSearch(c);
    tx.commit();
    return sums;
}

QVector<pg::TableSum> replaceFolder(pg::CopyEnd &from, const QString &file)
{
    Database db;
    openKnowledgeBase(db, file, Access::ReadWrite);
    checkIntact(db);
    Database::Transaction tx(db);
    history::Pause unrecorded(db); // every row replaced: the old history no longer applies
    pg::FileEnd end(db);
    end.clear();
    const QVector<pg::TableSum> sums = pg::copyKnowledgeBase(from, end, progress("copying"));
    unrecorded.resume();
    tx.commit();
    return sums;
}

QVector<pg::TableSum> copyToFolder(pg::CopyEnd &from, const End &to, bool replace)
{
    const QString file = to.databaseFile();
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        if (!replace)
            throw holdsOne(to);
        return replaceFolder(from, file);
    }
    // Built as init builds a folder: beside its place (or inside a folder
    // that holds other things) and moved into place only when whole.
    QVector<pg::TableSum> sums;
    seed::InitOptions options;
    options.bare = true;
    options.fill = [&](Database &db) {
        pg::FileEnd end(db);
        sums = pg::copyKnowledgeBase(from, end, progress("copying"));
        return 0;
    };
    seed::initDataFolder(to.folder, options);
    return sums;
}

struct Summary
{
    QVector<pg::TableSum> tables;
    QHash<QString, qint64> keysGiven;
};

Summary summaryOf(const End &e)
{
    Reading r = openReading(e);
    Summary s;
    s.tables = pg::sumKnowledgeBase(*r.end, progress("checking"));
    s.keysGiven = r.end->keysGiven();
    return s;
}

// Prints both ends' sums; true when they agree.
bool report(const End &from, const End &to, const Summary &a, const Summary &b, bool copied)
{
    bool same = a.tables.size() == b.tables.size();
    QJsonArray tables;
    for (int i = 0; i < a.tables.size() && i < b.tables.size(); ++i) {
        const pg::TableSum &x = a.tables.at(i), &y = b.tables.at(i);
        const bool agree = x.rows == y.rows && x.sha256 == y.sha256;
        same = same && agree;
        tables.append(QJsonObject{{QStringLiteral("table"), x.table},
                                  {QStringLiteral("rows"), QJsonObject{{QStringLiteral("from"), x.rows},
                                                                       {QStringLiteral("to"), y.rows}}},
                                  {QStringLiteral("sha256"),
                                   QJsonObject{{QStringLiteral("from"), QString::fromLatin1(x.sha256)},
                                               {QStringLiteral("to"), QString::fromLatin1(y.sha256)}}},
                                  {QStringLiteral("same"), agree}});
        if (!agree)
            fprintf(stderr, "qakb-cli: copy: table %s differs between %s and %s\n", qPrintable(x.table),
                    qPrintable(from.describe()), qPrintable(to.describe()));
    }
    QJsonArray keys;
    for (const pg::CopyTable &t : pg::copyTables()) {
        if (!t.keepsKeysGiven)
            continue;
        const qint64 x = a.keysGiven.value(t.name), y = b.keysGiven.value(t.name);
        same = same && x == y;
        keys.append(QJsonObject{{QStringLiteral("table"), t.name}, {QStringLiteral("from"), x},
                                {QStringLiteral("to"), y}, {QStringLiteral("same"), x == y}});
        if (x != y)
            fprintf(stderr, "qakb-cli: copy: the highest key given out in %s differs (%lld, %lld)\n",
                    qPrintable(t.name), static_cast<long long>(x), static_cast<long long>(y));
    }
    print(QJsonObject{{QStringLiteral("from"), from.json()},
                      {QStringLiteral("to"), to.json()},
                      {QStringLiteral("copied"), copied},
                      {QStringLiteral("tables"), tables},
                      {QStringLiteral("keysGiven"), keys},
                      {QStringLiteral("same"), same}});
    return same;
}

} // namespace

int copyCommand(const QString &, QStringList args)
{
    const bool replace = takeFlag(args, QStringLiteral("--replace"));
    const bool verify = takeFlag(args, QStringLiteral("--verify"));
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("copy has no option '%1'").arg(a));
    }
    if (args.size() != 2)
        throw UsageError(QStringLiteral("copy needs FROM and TO, each a data folder or a postgresql:// address"));
    if (verify && replace)
        throw UsageError(QStringLiteral("--verify compares without copying; it takes no --replace"));
    const End from = endOf(args.at(0), QStringLiteral("copy FROM"));
    const End to = endOf(args.at(1), QStringLiteral("copy TO"));
    if (sameEnd(from, to))
        throw UsageError(QStringLiteral("FROM and TO are the same knowledge base (%1)").arg(from.describe()));

    Summary source;
    if (verify) {
        source = summaryOf(from);
    } else {
        Reading reading = openReading(from);
        source.tables = to.server ? copyToServer(*reading.end, to, replace) : copyToFolder(*reading.end, to, replace);
        source.keysGiven = reading.end->keysGiven();
    }
    return report(from, to, source, summaryOf(to), !verify) ? 0 : 1;
}

} // namespace qakb::cli
