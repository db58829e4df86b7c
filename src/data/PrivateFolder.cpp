#include "data/PrivateFolder.h"

#include "data/Database.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qakb {

const char kBuildMark[] = ".qakb-init-";

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void failWith(const QString &what, const QString &path, int code)
{
    throw DataError(QStringLiteral("%1 %2: %3").arg(what, path, systemErrorText(code)));
}

bool processAlive(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The process id in a build folder's name, or -1 when the name is not one:
// ".qakb-init-<pid>[-XXXXXX]" inside a data folder, or
// ".<name>.qakb-init-<pid>[-XXXXXX]" beside it (the form without the random
// part was made by earlier versions).
long buildProcess(const char *name)
{
    if (name[0] != '.')
        return -1;
    const char *mark = std::strstr(name, kBuildMark);
    if (!mark)
        return -1;
    const char *p = mark + sizeof kBuildMark - 1;
    long pid = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        if (p - digits >= 9)
            return -1;
        pid = pid * 10 + (*p - '0');
        ++p;
    }
    if (p == digits)
        return -1;
    if (*p == '\0')
        return pid;
    if (*p != '-' || std::strlen(p + 1) != 6)
        return -1;
    return pid;
}

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes the directory entry `name` of dirFd, which lstat showed to be the
// directory `seen`, with everything in it. Links inside are removed, never
// followed; a directory that was swapped for another since it was looked at
// is left alone.
bool removeTreeAt(int dirFd, const char *name, const struct stat &seen, int depth)
{
    if (depth > 32)
        return false;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(fd);
        return false;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            removeTreeAt(fd, e->d_name, st, depth + 1);
        else
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

} // namespace

QString makeBuildFolder(const QString &parent, const QString &prefix)
{
    QByteArray pattern = encoded(QDir(parent).filePath(prefix + QLatin1String(kBuildMark)
                                                       + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    // mkdtemp makes the folder with mode 0700 and fails where anything,
    // a link included, already has the name it tries.
    if (!::mkdtemp(pattern.data()))
        failWith(QStringLiteral("Cannot create a build folder in"), parent, errno);
    ::chmod(pattern.constData(), 0700); // a umask may have taken bits
    return QFile::decodeName(pattern);
}

void removeStaleBuildFolders(const QString &folder)
{
    FdCloser dirFd{::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dirFd.fd < 0)
        return;
    const int scanFd = ::dup(dirFd.fd);
    if (scanFd < 0)
        return;
    DIR *dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent *e = ::readdir(dir)) {
        const long pid = buildProcess(e->d_name);
        if (pid < 0)
            continue;
        struct stat st;
        if (::fstatat(dirFd.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != me || processAlive(pid))
            continue;
        removeTreeAt(dirFd.fd, e->d_name, st, 0);
    }
    ::closedir(dir);
}

void removeStaleBuildsAround(const QString &dataFolder)
{
    const QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    removeStaleBuildFolders(folder);
    removeStaleBuildFolders(QFileInfo(folder).path());
}

void makePrivateFolder(const QString &path)
{
    const QByteArray name = encoded(path);
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno == EEXIST && QFileInfo(path).isDir())
            return;
        failWith(QStringLiteral("Cannot create the folder"), path, errno);
    }
    if (::chmod(name.constData(), 0700) != 0)
        failWith(QStringLiteral("Cannot set the permissions of"), path, errno);
}

namespace {

int createExclusive(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failWith(QStringLiteral("Cannot create"), path, errno);
    if (::fchmod(fd, 0600) != 0) {
        const int code = errno;
        ::close(fd);
        failWith(QStringLiteral("Cannot set the permissions of"), path, code);
    }
    return fd;
}

} // namespace

void createPrivateFile(const QString &path)
{
    ::close(createExclusive(path));
}

void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    FdCloser file{createExclusive(path)};
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failWith(QStringLiteral("Cannot write"), path, n < 0 ? errno : EIO);
        p += n;
        left -= n;
    }
    if (::fsync(file.fd) != 0)
        failWith(QStringLiteral("Cannot write"), path, errno);
}

bool shareAccessOf(int fd, const struct stat &like)
{
    mode_t mode = like.st_mode & 0666;
    bool shared = true;
    // Only the superuser may give a file away; anyone may give it a group
    // they belong to.
    if (::geteuid() == 0) {
        shared = ::fchown(fd, like.st_uid, like.st_gid) == 0;
    } else if (::fchown(fd, uid_t(-1), like.st_gid) != 0) {
        shared = false;
    }
    if (!shared)
        mode = (mode & ~mode_t(0070)) | ((mode & 0007) << 3);
    return ::fchmod(fd, mode) == 0;
}

} // namespace qakb
