#pragma once
// File names chosen for output: the extension is replaced, not appended
// (answer.txt becomes answer.rtf, a.b.c becomes a.b.rtf, a name without a
// dot gets the extension added), and names that cannot be a file are refused.
#include <QString>

namespace qakb {

enum class OutputNameProblem {
    None,
    NoName,   // empty, or a path that ends in a folder separator
    OnlyDots, // the file-name part is "." or ".."
    Folder,   // the name (or the name with its new extension) is an existing folder
};

struct OutputName
{
    QString path;  // the name with its new extension; empty when refused
    OutputNameProblem problem = OutputNameProblem::None;
    bool ok() const { return problem == OutputNameProblem::None; }
};

// extension includes its dot (".rtf", ".doc").
OutputName outputFileName(const QString &chosen, const QString &extension);

} // namespace qakb

namespace qakb {

// Writes data to path through a temporary file in the same folder that
// replaces the file only once everything is written; on failure the old file
// (if any) stays as it was and *error (when given) says why.
bool writeWholeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace qakb
