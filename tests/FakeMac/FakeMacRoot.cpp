#include "tests/FakeMac/FakeMacRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace qora::fakemac {

namespace {

constexpr long overlayMagic = 0x794c7630; // OVERLAYFS_SUPER_MAGIC

bool g_available = false;
QString g_reason = QStringLiteral("the fake Mac root was not set up");

// The mounts made so far, so that a failure half-way leaves the namespace looking like the
// machine again (a tmpfs over /tmp would otherwise hide the real one from the skipped tests).
class Mounts {
public:
    bool mount(const char *source, const std::string &target, const char *type, unsigned long flags,
        const char *data)
    {
        if (::mount(source, target.c_str(), type, flags, data) != 0)
            return false;
        m_targets.push_back(target);
        return true;
    }

    void undo()
    {
        for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target)
            umount2(target->c_str(), MNT_DETACH);
        m_targets.clear();
    }

private:
    std::vector<std::string> m_targets;
};

bool refuse(QString *whyNot, const QString &reason)
{
    g_reason = reason;
    if (whyNot)
        *whyNot = reason;
    return false;
}

struct CarriedFolder {
    std::string path;
    int descriptor;
};

// The carried folders that exist, each open as a path-only descriptor until the root is entered.
class CarriedFolders : public std::vector<CarriedFolder> {
public:
    explicit CarriedFolders(const std::vector<std::string> &paths)
    {
        for (const std::string &path : paths) {
            if (path.empty() || path.front() != '/')
                continue;
            const int descriptor = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (descriptor >= 0)
                push_back({ path, descriptor });
        }
    }
    ~CarriedFolders()
    {
        for (const CarriedFolder &folder : *this)
            close(folder.descriptor);
    }
    CarriedFolders(const CarriedFolders &) = delete;
    CarriedFolders &operator=(const CarriedFolders &) = delete;
};

// mkdir -p: the folders a carried path needs inside the new root.
bool makeFolders(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool fail(QString *whyNot, Mounts &mounts, const QString &step)
{
    const int error = errno;
    mounts.undo();
    return refuse(whyNot,
        QStringLiteral("%1 failed: %2").arg(step, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

bool enterFakeMacRoot(QString *whyNot, const std::vector<std::string> &carried)
{
    if (geteuid() != 0)
        return refuse(
            whyNot, QStringLiteral("needs root (a private mount namespace and an overlay)"));

    Mounts mounts;
    if (unshare(CLONE_NEWNS) != 0)
        return fail(whyNot, mounts, QStringLiteral("unshare(CLONE_NEWNS)"));
    // Nothing mounted from here on may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(whyNot, mounts, QStringLiteral("making / private"));

    // Held open from here, since the tmpfs over /tmp below may hide them from their paths.
    const CarriedFolders carriedFolders(carried);

    // The layers live on a tmpfs over /tmp of this namespace: the machine's /tmp stays untouched
    // and nothing has to be created on its disk.
    const std::string base = "/tmp";
    if (!mounts.mount("fakemac", base, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700"))
        return fail(whyNot, mounts, QStringLiteral("mounting a tmpfs for the layers"));
    const std::string upper = base + "/upper";
    const std::string work = base + "/work";
    const std::string root = base + "/root";
    for (const std::string &folder : { upper, work, root })
        if (mkdir(folder.c_str(), 0755) != 0)
            return fail(whyNot, mounts, QStringLiteral("creating the overlay's folders"));
    const std::string options = "lowerdir=/,upperdir=" + upper + ",workdir=" + work;
    if (!mounts.mount("overlay", root, "overlay", 0, options.c_str()))
        return fail(whyNot, mounts, QStringLiteral("mounting the overlay of /"));
    for (const char *system : { "/proc", "/dev", "/sys" })
        if (!mounts.mount(system, root + system, nullptr, MS_BIND | MS_REC, nullptr))
            return fail(whyNot, mounts, QStringLiteral("binding %1").arg(QLatin1String(system)));
    // The lower layer's /tmp holds the machine's temporary files; the fake Mac starts with none.
    if (!mounts.mount("fakemac-tmp", root + "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"))
        return fail(whyNot, mounts, QStringLiteral("mounting the fake root's /tmp"));
    for (const CarriedFolder &folder : carriedFolders) {
        const std::string target = root + folder.path;
        const QString what = QString::fromStdString(folder.path);
        const std::string source = "/proc/self/fd/" + std::to_string(folder.descriptor);
        if (!makeFolders(target))
            return fail(whyNot, mounts, QStringLiteral("creating %1 in the fake root").arg(what));
        if (!mounts.mount(source.c_str(), target, nullptr, MS_BIND | MS_REC, nullptr)
            || ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
                != 0)
            return fail(whyNot, mounts, QStringLiteral("binding %1").arg(what));
    }

    if (chroot(root.c_str()) != 0 || chdir("/") != 0)
        return fail(whyNot, mounts, QStringLiteral("chroot"));

    // The scenarios write to /usr/bin and /Library: make sure that "/" really is the overlay.
    struct statfs rootInfo = {};
    if (statfs("/", &rootInfo) != 0 || rootInfo.f_type != overlayMagic)
        return refuse(whyNot, QStringLiteral("the new root is not the overlay; refusing to run"));

    g_available = true;
    g_reason.clear();
    return true;
}

bool isAvailable()
{
    return g_available;
}

QString unavailableReason()
{
    return g_reason;
}

} // namespace qora::fakemac
