#pragma once
// Folders and files that hold a knowledge base: private to their owner, and
// built where nobody else can reach into the build.
//
// A new data folder is built under a name nobody can guess (one mkdtemp call,
// which fails rather than use anything already there) and moved into place at
// the end. Build folders a stopped run left behind are removed later, with
// care for folders that others can write to (a shared group folder, /tmp):
// only real directories owned by this user, named as builds are named, whose
// process is gone; nothing is ever followed through a symbolic link, and the
// removal works relative to directories it holds open.
#include <QByteArray>
#include <QString>

struct stat;

namespace qakb {

// The mark in a build folder's name: "<prefix>.qakb-init-<pid>-XXXXXX".
extern const char kBuildMark[];

// A new, empty build folder in parent (which must exist), named
// prefix + kBuildMark + pid + "-" + six random characters, mode 0700.
// Throws DataError when none can be made.
QString makeBuildFolder(const QString &parent, const QString &prefix);

// Removes the build folders in folder that a stopped run left behind (any
// prefix). A name that merely looks like one, a link, a folder of another
// user or one whose process still runs is left alone. Errors are ignored:
// what cannot be removed now is tried again by the next run.
void removeStaleBuildFolders(const QString &folder);

// The same in a data folder and in the folder that holds it: what a writing
// command does before it writes.
void removeStaleBuildsAround(const QString &dataFolder);

// Creates a folder with mode 0700 (whatever the umask); an existing folder
// is left as it is. Throws DataError on failure.
void makePrivateFolder(const QString &path);

// Writes a new file with mode 0600 (whatever the umask); the file must not
// exist. Throws DataError on failure.
void writePrivateFile(const QString &path, const QByteArray &bytes);

// Creates an empty file with mode 0600 that must not exist yet.
void createPrivateFile(const QString &path);

// Gives an open file the owner, group and mode (read and write bits) of the
// file described by like, as far as this process may: where the group
// cannot be given, the group's bits become those of others, so that the
// file never opens to more people than the one it was made from. False when
// the mode could not be set.
bool shareAccessOf(int fd, const struct stat &like);

} // namespace qakb
