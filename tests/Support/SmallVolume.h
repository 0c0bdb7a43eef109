#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qora::test {

/**
 * A small tmpfs volume of the test's own, for filling the disk up. It is mounted in a private mount
 * namespace of the calling thread, which the threads that this thread starts afterwards share, so
 * nothing outside the test sees it. Needs root; when it cannot be made, `unavailableReason()` says
 * why (for GTEST_SKIP). tmpfs counts its space in whole pages. One thread uses it.
 */
class SmallVolume {
public:
    explicit SmallVolume(qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool isMounted() const { return !m_path.isEmpty(); }
    QString unavailableReason() const { return m_reason; }
    QString path() const { return m_path; }

    /// The unit in which the volume counts its space.
    static qint64 pageSize();
    qint64 freeBytes() const;
    /// Fills the volume with a hidden file of its own until only `bytes` (whole pages) are free.
    void leaveFree(qint64 bytes);
    /// Removes everything on the volume.
    void clear();
    /// Runs `step` at every fill level, from nothing free to all the room of the empty volume, one
    /// page apart, each time on a cleared volume; `step` puts its files in place and then calls
    /// leaveFree() with the level it is given.
    void forEachFillLevel(const std::function<void(qint64 free)> &step);
    /// What is on the volume at `relative` (sorted, hidden entries included), the filler excepted.
    QStringList entries(const QString &relative = {}) const;

private:
    QString m_path;
    QString m_reason;
};

} // namespace qora::test
