/*
 * Mounts a tmpfs of limited size and steers how much of it is free through one filler file. The
 * constructor either gets through all its steps and sets the path, or stops at the first that
 * fails with a reason and an empty path. forEachFillLevel() clears the volume before each step,
 * and the step then calls leaveFree(), which goes by what is free at that moment, so the test's
 * files have to be in place first. Outside Linux nothing is mounted.
 */
#include "tests/Support/SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

namespace qora::test {

namespace {

const QString fillerName = QStringLiteral(".volume-filler");

// Reads errno, so call it straight after the failing call, before another one can overwrite it.
QString systemReason(const char *step)
{
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SmallVolume::SmallVolume(qint64 bytes)
{
#ifdef __linux__
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a small volume needs root");
        return;
    }
    // The new namespace starts with copies of the mounts, and shared ones would still pass a new
    // mount on to the system; the next step makes them private for that reason.
    if (::unshare(CLONE_NEWNS) != 0) {
        m_reason = systemReason("unshare(CLONE_NEWNS)");
        return;
    }
    // Nothing mounted from here on reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_reason = systemReason("making the mounts private");
        return;
    }
    // mkdtemp() replaces the X's in place, so `folder` holds the real name afterwards.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vlt-volume-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        m_reason = systemReason("mkdtemp");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        // Taken before rmdir(), which may set errno itself.
        m_reason = systemReason("mounting tmpfs");
        ::rmdir(folder.constData());
        return;
    }
    // Set last, since a path that is not empty is what marks the volume as mounted.
    m_path = QFile::decodeName(folder);
#else
    Q_UNUSED(bytes);
    m_reason = QStringLiteral("small volumes are made with Linux mount namespaces");
#endif
}

SmallVolume::~SmallVolume()
{
#ifdef __linux__
    if (m_path.isEmpty())
        return;
    // Detaching works even while a file on the volume is still open.
    const QByteArray folder = QFile::encodeName(m_path);
    ::umount2(folder.constData(), MNT_DETACH);
    ::rmdir(folder.constData());
#endif
}

qint64 SmallVolume::pageSize()
{
    return qint64(::sysconf(_SC_PAGESIZE));
}

qint64 SmallVolume::freeBytes() const
{
#ifdef __linux__
    struct statvfs status;
    if (m_path.isEmpty() || ::statvfs(QFile::encodeName(m_path).constData(), &status) != 0)
        return 0;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
#else
    return 0;
#endif
}

void SmallVolume::leaveFree(qint64 bytes)
{
#ifdef __linux__
    const QByteArray filler = QFile::encodeName(m_path + u'/' + fillerName);
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat status;
    ::fstat(fd, &status);
    // How far the filler must grow, or shrink when negative. With 12288 bytes free, 4096 wanted
    // and a filler of 8192, it grows by 8192 to 16384. Growing takes fallocate() because
    // ftruncate() would only leave a hole that uses no pages.
    const qint64 grow = freeBytes() - bytes;
    const qint64 size = std::max<qint64>(0, qint64(status.st_size) + grow);
    if (grow < 0)
        ::ftruncate(fd, size);
    else if (grow > 0)
        ::fallocate(fd, 0, 0, size);
    ::close(fd);
#else
    Q_UNUSED(bytes);
#endif
}

void SmallVolume::clear()
{
    QDir volume(m_path);
    for (const QString &name :
        volume.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString item = volume.filePath(name);
        // isDir() follows links, so a link to a folder is removed as a link and the folder it
        // points to keeps its contents.
        if (QFileInfo(item).isDir() && !QFileInfo(item).isSymLink())
            QDir(item).removeRecursively();
        else
            QFile::remove(item);
    }
}

void SmallVolume::forEachFillLevel(const std::function<void(qint64 free)> &step)
{
    clear();
    const qint64 room = freeBytes();
    // Both ends are included: a room of 16384 bytes with pages of 4096 gives five steps, 0 to
    // 16384.
    for (qint64 free = 0; free <= room; free += pageSize()) {
        SCOPED_TRACE(QStringLiteral("%1 bytes free").arg(free).toStdString());
        clear();
        step(free);
    }
}

QStringList SmallVolume::entries(const QString &relative) const
{
    QStringList names
        = QDir(QDir(m_path).filePath(relative))
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(fillerName);
    names.sort();
    return names;
}

} // namespace qora::test
