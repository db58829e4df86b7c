#pragma once
// A folder on a disk with no space left: a small tmpfs mounted for the test
// and filled up. Mounting needs the superuser (or a user namespace's); where
// it cannot be done, usable() is false and whyNot() says why, for QSKIP.
#include <QString>
#include <QTemporaryDir>

namespace testing {

class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool usable() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The names in the folder other than the filler.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

} // namespace testing
