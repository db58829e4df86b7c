#pragma once
// What the rtf, export and pdf commands share (pdf runs in qakb-cli-draw, the
// other two in qakb-cli-core): reading their command line, the name of the file
// written, the answer document of a question and how a failure is reported.
#include "core/rich/RichText.h"
#include "data/uDM.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

namespace qakb::cli::output {

// A malformed command line: the message and the usage, status 2.
struct Usage
{
    QString message;
};

// A refused or failed command: the message, status 1.
struct Refusal
{
    QString message;
};

struct AnswerOutput
{
    rich::Document document;
    rich::StyleSheet styles;
};

void printJson(const QJsonObject &object);

// The id after option and the one OUT left over; throws Usage.
std::pair<qint64, QString> parseArgs(QStringList args, const QString &option);

// The file name with its new extension, as the windows' save commands make
// it; throws Refusal for a folder or a name that is not a file name.
QString outputPath(const QString &chosen, const QString &extension);

std::unique_ptr<TDM> openReadOnly(const QString &folder);

// The answer document of a Main row as the main window's answer view holds
// it; throws Refusal when there is no such row.
AnswerOutput answerOf(TDM &dm, qint64 rowid);

// Runs work and turns Usage and Refusal into the exit status.
int report(const std::function<void()> &work);

// Throws Refusal "Cannot write path: reason" when written is false.
void writeOrRefuse(const QString &path, bool written, const QString &reason);

} // namespace qakb::cli::output
