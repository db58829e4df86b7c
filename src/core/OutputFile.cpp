#include "core/OutputFile.h"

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

#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qakb {

namespace {

// A hidden name beside the target, for the file before it takes the target's
// name: ".<name>.<random>".
QByteArray hiddenNameBeside(const QString &path)
{
    const QFileInfo target(path);
    return QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
                             + QString::number(QRandomGenerator::global()->generate(), 36));
}

} // namespace

AtomicOutputFile::AtomicOutputFile(const QString &path) : m_path(path) {}

AtomicOutputFile::~AtomicOutputFile()
{
    discard();
}

bool AtomicOutputFile::fail(int code)
{
    if (m_error == 0)
        m_error = code != 0 ? code : EIO;
    setErrorString(systemErrorText(m_error));
    return false;
}

QString AtomicOutputFile::errorText() const
{
    return m_error ? systemErrorText(m_error) : errorString();
}

bool AtomicOutputFile::open(OpenMode mode)
{
    if (m_fd >= 0 || !(mode & WriteOnly) || (mode & ReadOnly))
        return fail(EINVAL);
    const QByteArray dir = QFile::encodeName(QFileInfo(m_path).absolutePath());
    m_fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a hidden name beside the target.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_tempName = hiddenNameBeside(m_path);
            m_fd = ::open(m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_tempName.clear();
    }
    if (m_fd < 0)
        return fail(errno);
    struct stat existing;
    if (::stat(QFile::encodeName(m_path).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(m_fd, existing.st_mode & 07777);
    return QIODevice::open(mode | Unbuffered);
}

qint64 AtomicOutputFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_error)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}

bool AtomicOutputFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (m_fd < 0 || m_error)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    return true;
}

bool AtomicOutputFile::commit(Durability durability)
{
    if (m_fd < 0 || m_error) {
        discard();
        return fail(EIO);
    }
    if (durability == Durability::Synced && ::fsync(m_fd) != 0) {
        fail(errno);
        discard();
        return false;
    }
    const QByteArray target = QFile::encodeName(m_path);
    if (m_tempName.isEmpty()) {
        // The unnamed file gets a hidden name of its own, then the target's.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
        for (int attempt = 0; attempt < 100 && m_tempName.isEmpty(); ++attempt) {
            const QByteArray name = hiddenNameBeside(m_path);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_tempName = name;
            else if (errno != EEXIST)
                break;
        }
        if (m_tempName.isEmpty()) {
            fail(errno);
            discard();
            return false;
        }
    }
    if (::rename(m_tempName.constData(), target.constData()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    m_tempName.clear();
    const int fd = m_fd;
    m_fd = -1;
    QIODevice::close();
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    return true;
}

void AtomicOutputFile::discard()
{
    if (!m_tempName.isEmpty()) {
        ::unlink(m_tempName.constData());
        m_tempName.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (isOpen())
        QIODevice::close();
}

bool writeWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    AtomicOutputFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorText();
        return false;
    }
    return true;
}

} // namespace qakb
