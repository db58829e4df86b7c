#include "cli/OutputCommands.h"
#include "cli/OutputSupport.h"

#include "core/AnswerDocument.h"
#include "core/FontSettings.h"
#include "core/OutputFile.h"
#include "data/SubjectExport.h"
#include "core/rtf/RtfWriter.h"
#include "data/uDM.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <functional>
#include <memory>

namespace qakb::cli {

namespace output {

static const char *const kOutputUsage = "usage: qakb-cli [--data DIR] rtf --question ROWID OUT\n"
                                        "       qakb-cli [--data DIR] pdf --question ROWID OUT\n"
                                        "       qakb-cli [--data DIR] export --subject SUBID OUT\n";

void printJson(const QJsonObject &object)
{
    const QByteArray out = QJsonDocument(object).toJson(QJsonDocument::Indented);
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);
}

// The id after option and the one OUT left over.
std::pair<qint64, QString> parseArgs(QStringList args, const QString &option)
{
    const int i = args.indexOf(option);
    if (i < 0)
        throw Usage{QStringLiteral("%1 is required").arg(option)};
    if (i + 1 >= args.size())
        throw Usage{QStringLiteral("%1 needs a value").arg(option)};
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    if (!ok)
        throw Usage{QStringLiteral("%1 needs a whole number, not '%2'").arg(option, value)};
    if (args.size() != 1)
        throw Usage{args.isEmpty() ? QStringLiteral("OUT is missing")
                                   : QStringLiteral("unexpected argument '%1'").arg(args.at(args.size() > 1 ? 1 : 0))};
    return {id, args.first()};
}

// The file name with its new extension, as the windows' save commands make it.
QString outputPath(const QString &chosen, const QString &extension)
{
    const OutputName name = outputFileName(chosen, extension);
    switch (name.problem) {
    case OutputNameProblem::None:
        return name.path;
    case OutputNameProblem::Folder:
        throw Refusal{QStringLiteral("'%1' is a folder; give the name of a file").arg(chosen)};
    case OutputNameProblem::NoName:
    case OutputNameProblem::OnlyDots:
        break;
    }
    throw Refusal{QStringLiteral("'%1' is not a file name").arg(chosen)};
}

std::unique_ptr<TDM> openReadOnly(const QString &folder)
{
    auto dm = std::make_unique<TDM>(folder);
    dm->openDatabase(Access::ReadOnly);
    return dm;
}

// The answer document of a Main row as the main window's answer view holds
// it: the subject path, the question and the answer, in the answer style
// sheet with the reading fonts of Files/Font.ini.
AnswerOutput answerOf(TDM &dm, qint64 rowid)
{
    Query *q = dm.QryDefult;
    q->setSql(QStringLiteral("Select P, Q, A From Main Where rowid = ?"));
    q->setParams({rowid});
    q->open();
    if (q->recordCount() == 0)
        throw Refusal{QStringLiteral("No question with rowid %1").arg(rowid)};
    const QString p = q->value(QStringLiteral("P")).toString();
    const QString question = q->value(QStringLiteral("Q")).toString();
    const QString answer = q->value(QStringLiteral("A")).toString();
    q->close();
    AnswerOutput out;
    out.document = composeAnswerDocument(dm.ShowTreePath(p), question, answer);
    out.styles = answerStyleSheet();
    applyReadingFonts(out.styles, readFontSettings(dm.filePath(QStringLiteral("Files/Font.ini"))));
    return out;
}

int report(const std::function<void()> &work)
{
    try {
        work();
        return 0;
    } catch (const Usage &u) {
        fprintf(stderr, "qakb-cli: %s\n%s", qPrintable(u.message), kOutputUsage);
        return 2;
    } catch (const Refusal &r) {
        fprintf(stderr, "qakb-cli: %s\n", qPrintable(r.message));
        return 1;
    }
}

void writeOrRefuse(const QString &path, bool written, const QString &reason)
{
    if (!written)
        throw Refusal{QStringLiteral("Cannot write %1: %2").arg(path, reason)};
}

} // namespace output

using namespace output;

int rtfCommand(const QString &folder, QStringList args)
{
    return report([&] {
        const auto [rowid, chosen] = parseArgs(args, QStringLiteral("--question"));
        const QString path = outputPath(chosen, QStringLiteral(".rtf"));
        auto dm = openReadOnly(folder);
        const AnswerOutput a = answerOf(*dm, rowid);
        QString reason;
        writeOrRefuse(path, writeWholeFile(path, rtf::write(a.document, a.styles), &reason), reason);
        printJson(QJsonObject{{QStringLiteral("file"), path}});
    });
}

int exportCommand(const QString &folder, QStringList args)
{
    return report([&] {
        const auto [subId, chosen] = parseArgs(args, QStringLiteral("--subject"));
        const QString path = outputPath(chosen, QStringLiteral(".doc"));
        auto dm = openReadOnly(folder);
        // The subject made current in the tree and its questions in the
        // question list, as selecting it in the main window does.
        Dataset *subjects = dm->tbSubject;
        subjects->open();
        if (!subjects->locate(QStringLiteral("SubID"), subId))
            throw Refusal{QStringLiteral("No subject with SubID %1").arg(subId)};
        Dataset *questions = dm->tbMain;
        questions->open();
        questions->setFilter(QStringLiteral("P = ") + QString::number(subId));
        questions->refresh();
        const SubjectExportResult r = exportSubject(*questions, subjects->asString(QStringLiteral("Title")), path);
        writeOrRefuse(path, r.ok, r.error);
        printJson(QJsonObject{{QStringLiteral("file"), path}, {QStringLiteral("questions"), r.questions}});
    });
}

} // namespace qakb::cli
