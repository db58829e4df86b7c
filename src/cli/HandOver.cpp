#include "cli/HandOver.h"

#include "cli/Commands.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace qakb::cli {

namespace {

const char *const kDrawProgram = "qakb-cli-draw";

} // namespace

QStringList drawProgramCandidates(const QString &binDir)
{
    const QDir bin(binDir);
    return {QDir::cleanPath(bin.filePath(QLatin1String(kDrawProgram)))};
}

QByteArrayList drawProgramArguments(const QByteArrayList &args, const QByteArray &defaultFolder)
{
    if (args.contains(QByteArrayLiteral("--data")))
        return args;
    return QByteArrayList{QByteArrayLiteral("--data"), defaultFolder} + args;
}

int handOverToDrawing(int argc, char **argv)
{
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    const QStringList candidates = drawProgramCandidates(QCoreApplication::applicationDirPath());
    for (const QString &program : candidates) {
        if (!QFileInfo::exists(program))
            continue;
        const QByteArray path = QFile::encodeName(program);
        QByteArrayList encoded{path};
        encoded += drawProgramArguments(args, QFile::encodeName(programFolder()));
        std::vector<char *> drawArgv;
        for (QByteArray &a : encoded)
            drawArgv.push_back(a.data());
        drawArgv.push_back(nullptr);
        fflush(stdout);
        fflush(stderr);
        execv(path.constData(), drawArgv.data());
        fprintf(stderr, "qakb-cli: cannot start %s: %s\n", path.constData(), strerror(errno));
        return 1;
    }
    fprintf(stderr, "qakb-cli: %s is missing; it carries out %s (looked for %s)\n", kDrawProgram,
            qPrintable(drawingCommandNames().join(QLatin1String(", "))), qPrintable(candidates.join(QLatin1String(" and "))));
    return 1;
}

} // namespace qakb::cli
