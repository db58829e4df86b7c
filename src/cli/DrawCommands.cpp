#include "cli/DrawCommands.h"

#include "seed/Catalog.h"
#include "cli/CommandSupport.h"
#include "cli/CopyCommand.h"
#include "seed/DataFolder.h"
#include "cli/LookCommands.h"
#include "cli/OutputSupport.h"
#include "cli/SearchCommand.h"
#include "cli/ServerCommands.h"
#include "cli/ServerSearchCommand.h"
#include "core/SystemError.h"
#include "data/uDM.h"
#include "render/PageLayout.h"
#include "render/RichTextRender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QTextDocument>
#include <cstdio>

namespace qakb::cli {

namespace {

QString readPasswordFile(const QString &path)
{
    QFile f(path);
    if (QFileInfo::exists(path) && !isSmallRegularFile(path, 64 << 10))
        throw DataError(QStringLiteral("The password file %1 is not a regular file of at most 64 KB").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QString text = QString::fromUtf8(f.readAll());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.isEmpty())
        throw DataError(QStringLiteral("The password file %1 is empty").arg(path));
    return text;
}

} // namespace

seed::InitOptions takeInitOptions(QStringList &args)
{
    seed::InitOptions options;
    options.sample = takeFlag(args, QStringLiteral("--sample"));
    const QString file = takeOption(args, QStringLiteral("--admin-password-file"));
    const bool lookGiven = args.contains(QStringLiteral("--look"));
    options.look = takeOption(args, QStringLiteral("--look"));
    if (lookGiven && !seed::lookNames().contains(options.look))
        throw UsageError(QStringLiteral("there is no built-in look named '%1'; the looks are: %2")
                             .arg(options.look, seed::lookNames().join(QStringLiteral(", "))));
    if (!file.isEmpty())
        options.adminPassword = readPasswordFile(file);
    return options;
}

namespace {

int cmdInit(const QString &folder, QStringList args)
{
    const bool force = takeFlag(args, QStringLiteral("--force"));
    seed::InitOptions options = takeInitOptions(args);
    options.force = force;
    noMoreArgs(args);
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

int cmdLookOrSet(const QString &folder, QStringList args)
{
    return args.size() > 1 ? lookSetCommand(folder, args) : cmdLook(folder, args);
}

} // namespace

int pdfCommand(const QString &folder, QStringList args)
{
    using namespace output;
    return report([&] {
        const auto [rowid, chosen] = parseArgs(args, QStringLiteral("--question"));
        const QString path = outputPath(chosen, QStringLiteral(".pdf"));
        auto dm = openReadOnly(folder);
        const AnswerOutput a = answerOf(*dm, rowid);
        QTextDocument document;
        ui::renderRichText(a.document, a.styles, &document);
        QString reason;
        writeOrRefuse(path, ui::writePdf(&document, path, &reason), reason);
        printJson(QJsonObject{{QStringLiteral("file"), path}});
    });
}

QVector<Command> drawingCommands()
{
    return {{QLatin1String("init"), cmdInit, serverInitCommand},
            {QLatin1String("generate"), cmdGenerate},
            {QLatin1String("look"), cmdLookOrSet},
            {QLatin1String("pdf"), pdfCommand},
            {QLatin1String("copy"), copyCommand},
            {QLatin1String("search"), searchCommand, serverSearchCommand}};
}

} // namespace qakb::cli
