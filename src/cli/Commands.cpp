#include "cli/Commands.h"

#include "cli/BackupCommands.h"
#include "cli/CommandSupport.h"
#include "cli/HistoryCommands.h"
#include "cli/ImportCommands.h"
#include "cli/OutputCommands.h"
#include "core/Password.h"
#include "cli/PasswordPrompt.h"
#include "cli/SearchCommand.h"
#include "data/ServerAddress.h"
#include "core/Text.h"
#include "data/uDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace qakb::cli {

namespace {

const char *const kUsage =
    "usage: qakb-cli [--data DIR | --server URL] COMMAND [ARGS]\n"
    "  --server postgresql://HOST:PORT/DBNAME[?sslmode=...]\n"
    "                                              the knowledge base on a PostgreSQL server (also\n"
    "                                              [Server] Url= in the folder's Files/Server.ini); the\n"
    "                                              password comes from ~/.pgpass, PGPASSFILE or a service\n"
    "                                              file, never from the address. On a server: init,\n"
    "                                              subjects, path, passwd, look, import, rtf, pdf, export\n"
    "  init [--sample] [--admin-password-file F] [--force] [--look NAME]\n"
    "                                              create a new data folder (--force: build anew\n"
    "                                              one that an interrupted init left half made;\n"
    "                                              --look: the built-in look, classic (default) or lapis)\n"
    "  subjects                                    the subject tree in tree order\n"
    "  path TEXT                                   the subject path of a subject id\n"
    "  md5 TEXT                                    the legacy password digest of a text\n"
    "  passwd USER                                 set a new password: asked twice on a terminal,\n"
    "                                              else the first line of standard input\n"
    "  look NAME                                   an appearance entry and its picture; a picture\n"
    "                                              that does not decode is marked \"decodable\": false\n"
    "                                              (no width, height), reported on stderr, status 1\n"
    "  look NAME --set FIELD=VALUE... [--picture FILE]\n"
    "                                              change an entry with the design dialog's checks;\n"
    "                                              a refusal is reported on stderr, status 1\n"
    "  generate --subjects N --questions M [--seed S]\n"
    "                                              a fresh folder with a synthetic knowledge base\n"
    "  search [--fold] [--place 0|1|2] [--branch SUBID] [--count] TEXT\n"
    "                                              questions found by the search window's query;\n"
    "                                              --fold ignores diacritics and spelling variants\n"
    "  parse FILE...                               the pairs an import of these text files stages\n"
    "  import --subject SUBID [--no-backup] FILE...\n"
    "                                              import text files into a subject, all or nothing,\n"
    "                                              after a backup (--no-backup: without one)\n"
    "  backup [FILE]                               a copy of the knowledge base in FILE, or in a new\n"
    "                                              Database/Backups/Data-YYYYMMDD-HHMMSS.db\n"
    "  restore FILE                                put a checked backup in place of the knowledge\n"
    "                                              base, after a backup of the current state\n"
    "  history [--limit N] [--subject ID]          the recorded changes, newest first (JSON)\n"
    "  history --prune                             drop the oldest changes beyond Files/History.ini's\n"
    "                                              [History] Days= and MaxMB= (90 days, 500 MB)\n"
    "  undo --change ID                            take a recorded change back, as a change of its\n"
    "                                              own; status 1 with the reason when a later change\n"
    "                                              depends on it\n"
    "  rtf --question ROWID OUT                    the question's answer document as RTF (OUT.rtf)\n"
    "  pdf --question ROWID OUT                    the question's printed pages as PDF (OUT.pdf)\n"
    "  export --subject SUBID OUT                  the subject's questions as a .doc text file\n"
    "  copy [--replace] FROM TO                    copy a knowledge base, keys and pictures, in one\n"
    "                                              transaction; FROM and TO are data folders (a\n"
    "                                              folder with Files/Server.ini means its server) or\n"
    "                                              postgresql:// addresses; then both are checked\n"
    "                                              table by table (status 1 when any differs)\n"
    "  copy --verify FROM TO                       only check that the two hold the same\n";

int cmdSubjects(const QString &folder, QStringList args)
{
    noMoreArgs(args);
    auto dm = openModule(folder);
    const SubjectHierarchy &tree = dm->subjectHierarchy();
    for (qint64 id : tree.loopCuts())
        fprintf(stderr, "qakb-cli: subject %lld is part of a loop of parents; it is listed at the root\n",
                static_cast<long long>(id));
    QJsonArray out;
    for (int node : tree.preorder()) {
        const SubjectHierarchy::Subject &s = tree.subject(node);
        out.append(QJsonObject{{QStringLiteral("SubID"), s.id},
                               {QStringLiteral("Parent"), s.parentId},
                               {QStringLiteral("ItemOrder"),
                                s.itemOrder.isNull() ? QJsonValue() : QJsonValue(s.itemOrder.toLongLong())},
                               {QStringLiteral("Title"), s.title},
                               {QStringLiteral("depth"), tree.depth(node)}});
    }
    print(out);
    return 0;
}

int cmdPath(const QString &folder, QStringList args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("path needs exactly one TEXT"));
    auto dm = openModule(folder);
    print(QJsonObject{{QStringLiteral("path"), dm->ShowTreePath(args.first())}});
    return 0;
}

int cmdMd5(QStringList args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("md5 needs exactly one TEXT"));
    print(QJsonObject{{QStringLiteral("md5"), TDM::MD5(args.first())}});
    return 0;
}

int cmdPasswd(const QString &folder, QStringList args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("passwd needs exactly one USER"));
    auto dm = openModule(folder, Access::ReadWrite);
    dm->prepareForWriting();
    dm->QryDefult->setSql(QStringLiteral("Select UserID From Users\r\nWhere (UserName = ?)"));
    dm->QryDefult->setParams({args.first()});
    dm->QryDefult->open();
    if (dm->QryDefult->recordCount() == 0)
        throw DataError(QStringLiteral("No account named '%1'").arg(args.first()));
    const int id = dm->QryDefult->value(QStringLiteral("UserID")).toInt();
    dm->QryDefult->close();
    const QString password = readNewPassword(args.first());
    dm->setPassword(id, password);
    print(QJsonObject{{QStringLiteral("user"), args.first()}, {QStringLiteral("UserID"), id},
                      {QStringLiteral("changed"), true}});
    return 0;
}

// Refuses, before anything is opened, a command that cannot work on the
// knowledge base a server holds; the others run as on a data folder.
void checkWorksOnServer(const ServerAddress &server, const QString &cmd)
{
    static const QStringList onServer{QStringLiteral("subjects"), QStringLiteral("path"), QStringLiteral("passwd"),
                                      QStringLiteral("import"),   QStringLiteral("rtf"),  QStringLiteral("export"),
                                      QStringLiteral("look"),     QStringLiteral("pdf"),  QStringLiteral("init")};
    if (onServer.contains(cmd))
        return;
    if (cmd == QLatin1String("backup") || cmd == QLatin1String("restore"))
        throw DataError(QStringLiteral("The knowledge base is on the server %1: '%2' works on a data folder's own "
                                       "database only; back the server's database up with its own tools (pg_dump), "
                                       "or copy it to a folder with 'qakb-cli copy'. Nothing was changed.")
                            .arg(server.url, cmd));
    static const QStringList fileOnly{QStringLiteral("search"), QStringLiteral("generate")};
    if (!fileOnly.contains(cmd))
        throw UsageError(QStringLiteral("unknown command '%1'").arg(cmd));
    throw DataError(QStringLiteral("The knowledge base is on the server %1: '%2' works only on a data folder's own "
                                   "database in this version. Nothing was changed.")
                        .arg(server.url, cmd));
}

} // namespace

const QStringList &drawingCommandNames()
{
    static const QStringList names{QStringLiteral("init"), QStringLiteral("generate"), QStringLiteral("look"),
                                   QStringLiteral("pdf"), QStringLiteral("copy")};
    return names;
}

bool namesServer(QStringList args)
{
    try {
        QString folder = takeOption(args, QStringLiteral("--data"));
        if (folder.isEmpty())
            folder = programFolder();
        return !takeOption(args, QStringLiteral("--server")).isEmpty()
            || QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Files/Server.ini")));
    } catch (const UsageError &) {
        return false; // run() says what is wrong with the command line
    }
}

bool needsPictures(const QStringList &args)
{
    // The command is the first argument that is not --data, --server or a value.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--data") || args.at(i) == QLatin1String("--server")) {
            ++i;
            continue;
        }
        return drawingCommandNames().contains(args.at(i));
    }
    return false;
}

int run(QStringList args, const QVector<Command> &drawing)
{
    try {
        QString folder = takeOption(args, QStringLiteral("--data"));
        if (folder.isEmpty())
            folder = programFolder();
        const QString serverUrl = takeOption(args, QStringLiteral("--server"));
        if (args.isEmpty())
            throw UsageError(QStringLiteral("no command given"));
        const QString cmd = args.takeFirst();
        if (cmd == QLatin1String("copy") && !serverUrl.isEmpty())
            throw UsageError(QStringLiteral("copy names both knowledge bases itself (FROM and TO); it takes no "
                                            "--server"));
        if (cmd == QLatin1String("md5"))
            return cmdMd5(args);
        if (cmd == QLatin1String("parse"))
            return parseCommand(args);
        if (cmd == QLatin1String("help") || cmd == QLatin1String("--help")) {
            fputs(kUsage, stdout);
            return 0;
        }
        // copy names its own ends: the program folder's server is not one.
        for (const Command &c : drawing) {
            if (cmd == QLatin1String("copy") && cmd == c.name)
                return c.run(QString(), args);
        }
        if (const std::optional<ServerAddress> server = chooseServer(serverUrl, folder)) {
            for (const Command &c : drawing) {
                if (cmd == c.name && c.runOnServer)
                    return c.runOnServer(*server, args);
            }
            checkWorksOnServer(*server, cmd);
            TDM::setServerUrl(serverUrl); // the modules the command opens work on the server
        }
        for (const Command &c : drawing) {
            if (cmd == c.name)
                return c.run(folder, args);
        }
        if (cmd == QLatin1String("subjects"))
            return cmdSubjects(folder, args);
        if (cmd == QLatin1String("path"))
            return cmdPath(folder, args);
        if (cmd == QLatin1String("passwd"))
            return cmdPasswd(folder, args);
        if (cmd == QLatin1String("search"))
            return searchCommand(folder, args);
        if (cmd == QLatin1String("import"))
            return importCommand(folder, args);
        if (cmd == QLatin1String("backup"))
            return backupCommand(folder, args);
        if (cmd == QLatin1String("restore"))
            return restoreCommand(folder, args);
        if (cmd == QLatin1String("history"))
            return historyCommand(folder, args);
        if (cmd == QLatin1String("undo"))
            return undoCommand(folder, args);
        if (cmd == QLatin1String("rtf"))
            return rtfCommand(folder, args);
        if (cmd == QLatin1String("export"))
            return exportCommand(folder, args);
        throw UsageError(QStringLiteral("unknown command '%1'").arg(cmd));
    } catch (const UsageError &e) {
        fprintf(stderr, "qakb-cli: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception &e) {
        fprintf(stderr, "qakb-cli: %s\n", e.what());
        return 1;
    }
}

} // namespace qakb::cli
