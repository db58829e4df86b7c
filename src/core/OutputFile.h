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

#include <QIODevice>

namespace qakb {

// A file written whole or not at all. The bytes go to an unnamed file in the
// target's folder, which takes the target's name only on commit(), after
// everything reached the disk; until then, and after any failure, the old
// file (if any) stays as it was and nothing else is left behind. A new file
// gets the usual mode (0666 less the umask), a replaced one keeps its mode.
// Failures keep the system's error number, so that a full disk is reported
// as "No space left on device".
class AtomicOutputFile : public QIODevice
{
public:
    explicit AtomicOutputFile(const QString &path);
    ~AtomicOutputFile() override;

    bool open(OpenMode mode) override; // WriteOnly
    // Unsynced: the bytes are not forced to the disk before the name is
    // taken, for a file that carries checksums of its own (a crash may leave
    // it damaged under the new name, which its reader refuses).
    enum class Durability { Synced, Unsynced };
    bool commit(Durability durability = Durability::Synced); // false on failure: nothing is replaced
    void discard();
    // The open file's descriptor (-1 when none), for what a QIODevice
    // cannot say: its owner and mode.
    int handle() const { return m_fd; }
    // Writes bytes again where earlier ones were written (a header filled
    // in at the end); false on failure, which fails the commit too.
    bool writeAt(qint64 offset, const char *data, qint64 size);
    bool isSequential() const override { return true; }

    int errorCode() const { return m_error; } // errno of the first failure
    QString errorText() const;                // the system's English text

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(int code);
    QString m_path;
    QByteArray m_tempName; // set when the system cannot make unnamed files
    int m_fd = -1;
    int m_error = 0;
};

// Writes data to path through an AtomicOutputFile; on failure the old file
// (if any) stays as it was and *error (when given) says why in the system's
// words (persianSystemErrorFor() gives them in Persian).
bool writeWholeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace qakb
