#include "OutputFile.h"

#include <QFileInfo>

namespace qakb {

OutputName outputFileName(const QString &chosen, const QString &extension)
{
    OutputName out;
    if (chosen.isEmpty()) {
        out.problem = OutputNameProblem::NoName;
        return out;
    }
    if (QFileInfo(chosen).isDir()) {
        out.problem = OutputNameProblem::Folder;
        return out;
    }
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    const QString folder = chosen.left(slash + 1);
    const QString name = chosen.mid(slash + 1);
    if (name.isEmpty()) {
        out.problem = OutputNameProblem::NoName;
        return out;
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        out.problem = OutputNameProblem::OnlyDots;
        return out;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString path = folder + base + extension;
    if (QFileInfo(path).isDir()) {
        out.problem = OutputNameProblem::Folder;
        return out;
    }
    out.path = path;
    return out;
}

} // namespace qakb

#include <QSaveFile>

namespace qakb {

bool writeWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace qakb
