#include "Commands.h"

#include "Catalog.h"
#include "DataFolder.h"
#include "ImportCommands.h"
#include "LookCommands.h"
#include "OutputCommands.h"
#include "Password.h"
#include "PasswordPrompt.h"
#include "SearchCommand.h"
#include "Text.h"
#include "uDM.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace qakb::cli {

namespace {

class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const QString &m) : std::runtime_error(m.toStdString()) {}
};

const char *const kUsage =
    "usage: qakb-cli [--data DIR] COMMAND [ARGS]\n"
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
    "  import --subject SUBID FILE...              import text files into a subject, all or nothing\n"
    "  rtf --question ROWID OUT                    the question's answer document as RTF (OUT.rtf)\n"
    "  pdf --question ROWID OUT                    the question's printed pages as PDF (OUT.pdf)\n"
    "  export --subject SUBID OUT                  the subject's questions as a .doc text file\n";

void print(const QJsonValue &value)
{
    QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    const QByteArray out = doc.toJson(QJsonDocument::Indented);
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);
}

QString takeOption(QStringList &args, const QString &name)
{
    const int i = args.indexOf(name);
    if (i < 0)
        return QString();
    if (i + 1 >= args.size())
        throw UsageError(QStringLiteral("%1 needs a value").arg(name));
    const QString v = args.at(i + 1);
    args.remove(i, 2);
    return v;
}

bool takeFlag(QStringList &args, const QString &name)
{
    return args.removeAll(name) > 0;
}

int takeNumber(QStringList &args, const QString &name, int fallback, bool required)
{
    const QString v = takeOption(args, name);
    if (v.isEmpty()) {
        if (required)
            throw UsageError(QStringLiteral("%1 is required").arg(name));
        return fallback;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < 0)
        throw UsageError(QStringLiteral("%1 needs a whole number, not '%2'").arg(name, v));
    return n;
}

void noMoreArgs(const QStringList &args)
{
    if (!args.isEmpty())
        throw UsageError(QStringLiteral("unexpected argument '%1'").arg(args.first()));
}

QString readPasswordFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QString text = QString::fromUtf8(f.readAll());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.isEmpty())
        throw DataError(QStringLiteral("The password file %1 is empty").arg(path));
    return text;
}

// Commands that only read open the file read-only: they never change it.
std::unique_ptr<TDM> openModule(const QString &folder, Access access = Access::ReadOnly)
{
    auto dm = std::make_unique<TDM>(folder);
    dm->openDatabase(access);
    return dm;
}

int cmdInit(const QString &folder, QStringList args)
{
    seed::InitOptions options;
    options.sample = takeFlag(args, QStringLiteral("--sample"));
    options.force = takeFlag(args, QStringLiteral("--force"));
    const QString file = takeOption(args, QStringLiteral("--admin-password-file"));
    const bool lookGiven = args.contains(QStringLiteral("--look"));
    options.look = takeOption(args, QStringLiteral("--look"));
    noMoreArgs(args);
    if (lookGiven && !seed::lookNames().contains(options.look))
        throw UsageError(QStringLiteral("there is no built-in look named '%1'; the looks are: %2")
                             .arg(options.look, seed::lookNames().join(QStringLiteral(", "))));
    if (!file.isEmpty())
        options.adminPassword = readPasswordFile(file);
    const seed::InitResult r = seed::initDataFolder(folder, options);
    QJsonObject out{{QStringLiteral("database"), r.databaseFile},
                    {QStringLiteral("admin"), QStringLiteral("modir")},
                    {QStringLiteral("subjects"), r.subjects},
                    {QStringLiteral("questions"), r.questions}};
    if (!r.generatedPassword.isEmpty())
        out.insert(QStringLiteral("generatedPassword"), r.generatedPassword);
    print(out);
    return 0;
}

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

// The one file format an entry's picture is read as, as the windows read it:
// the backgrounds and the entry and about pictures as JPEG; icons (and names
// the catalogue does not know) by the general decoder.
QByteArray pictureFormatOf(const QString &name)
{
    for (const seed::CatalogEntry &e : seed::catalogEntries()) {
        if (e.name == name)
            return e.format == seed::PicFormat::Jpeg ? QByteArray("jpeg") : QByteArray();
    }
    return QByteArray();
}

int cmdLook(const QString &folder, QStringList args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("look needs exactly one NAME"));
    const QString name = args.first();
    auto dm = openModule(folder);
    dm->tbPic->open();
    dm->tbGraphic->open();
    if (!dm->findGraphic(name))
        throw DataError(QStringLiteral("No appearance entry named '%1'").arg(name));
    QJsonObject out;
    for (const QString &f : dm->tbGraphic->fieldNames())
        out.insert(f, QJsonValue::fromVariant(dm->tbGraphic->value(f)));
    const QByteArray pic = dm->graphicPicture();
    if (pic.isEmpty()) {
        // NULL or zero length: the entry has no picture; the windows clear it.
        out.insert(QStringLiteral("picture"), QJsonValue());
        print(out);
        return 0;
    }
    // Decode the whole picture the way the windows do, not just its header.
    // "format" tells what the bytes look like, whatever the entry expects.
    QBuffer probe;
    probe.setData(pic);
    const QString format = QString::fromLatin1(QImageReader(&probe).format()).toUpper();
    const QByteArray expected = pictureFormatOf(name);
    QBuffer buf;
    buf.setData(pic);
    QImageReader reader(&buf, expected);
    reader.setAutoDetectImageFormat(expected.isEmpty());
    const QImage image = reader.read();
    QJsonObject picture{{QStringLiteral("format"), format},
                        {QStringLiteral("bytes"), pic.size()},
                        {QStringLiteral("decodable"), !image.isNull()}};
    if (!image.isNull()) {
        picture.insert(QStringLiteral("width"), image.width());
        picture.insert(QStringLiteral("height"), image.height());
    }
    out.insert(QStringLiteral("picture"), picture);
    print(out);
    if (image.isNull()) {
        const QString kind = expected.isEmpty() ? QStringLiteral("a picture") : QString::fromLatin1(expected).toUpper();
        fprintf(stderr, "qakb-cli: the picture of appearance entry '%s' (%lld bytes) cannot be read as %s; "
                        "the program shows the built-in picture instead\n",
                qPrintable(name), static_cast<long long>(pic.size()), qPrintable(kind));
        return 1;
    }
    return 0;
}

int cmdGenerate(const QString &folder, QStringList args)
{
    const int subjects = takeNumber(args, QStringLiteral("--subjects"), 0, true);
    const int questions = takeNumber(args, QStringLiteral("--questions"), 0, true);
    const int seedValue = takeNumber(args, QStringLiteral("--seed"), 1, false);
    noMoreArgs(args);
    if (subjects < 1 && questions > 0)
        throw UsageError(QStringLiteral("questions need at least one subject"));
    seed::InitOptions options;
    options.fill = [&](Database &db) { return seed::fillSynthetic(db, subjects, questions, quint32(seedValue)); };
    const seed::InitResult r = seed::initDataFolder(folder, options);
    print(QJsonObject{{QStringLiteral("database"), r.databaseFile},
                      {QStringLiteral("generatedPassword"), r.generatedPassword},
                      {QStringLiteral("subjects"), subjects},
                      {QStringLiteral("questions"), r.questions}});
    return 0;
}

} // namespace

bool needsPictures(const QStringList &args)
{
    // The command is the first argument that is not --data or its value.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--data")) {
            ++i;
            continue;
        }
        const QString &cmd = args.at(i);
        return cmd == QLatin1String("init") || cmd == QLatin1String("generate") || cmd == QLatin1String("look")
               || cmd == QLatin1String("pdf");
    }
    return false;
}

int run(QStringList args)
{
    try {
        QString folder = takeOption(args, QStringLiteral("--data"));
        if (folder.isEmpty())
            folder = programFolder();
        if (args.isEmpty())
            throw UsageError(QStringLiteral("no command given"));
        const QString cmd = args.takeFirst();
        if (cmd == QLatin1String("init"))
            return cmdInit(folder, args);
        if (cmd == QLatin1String("subjects"))
            return cmdSubjects(folder, args);
        if (cmd == QLatin1String("path"))
            return cmdPath(folder, args);
        if (cmd == QLatin1String("md5"))
            return cmdMd5(args);
        if (cmd == QLatin1String("passwd"))
            return cmdPasswd(folder, args);
        if (cmd == QLatin1String("look"))
            return args.size() > 1 ? lookSetCommand(folder, args) : cmdLook(folder, args);
        if (cmd == QLatin1String("generate"))
            return cmdGenerate(folder, args);
        if (cmd == QLatin1String("search"))
            return searchCommand(folder, args);
        if (cmd == QLatin1String("parse"))
            return parseCommand(args);
        if (cmd == QLatin1String("import"))
            return importCommand(folder, args);
        if (cmd == QLatin1String("rtf"))
            return rtfCommand(folder, args);
        if (cmd == QLatin1String("pdf"))
            return pdfCommand(folder, args);
        if (cmd == QLatin1String("export"))
            return exportCommand(folder, args);
        if (cmd == QLatin1String("help") || cmd == QLatin1String("--help")) {
            fputs(kUsage, stdout);
            return 0;
        }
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
