#include "QORAEngine/Services/Platform/LiveFileSystem.h"

#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qora {

namespace {

// A file URL's plain path, without a trailing "/".
QString pathOf(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString pathOrAddress(const QUrl &url)
{
    return url.isLocalFile() ? pathOf(url) : url.toString();
}

// The error number of the Qt call that just failed, or `fallback` when the call left none.
int lastError(int fallback)
{
    return errno != 0 ? errno : fallback;
}

bool statPath(const QString &path, struct stat &status, bool followLinks = true)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    return (followLinks ? ::stat(encoded.constData(), &status)
                        : ::lstat(encoded.constData(), &status))
        == 0;
}

QString fileNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

int retryingOpen(const QByteArray &name, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(name.constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Owns an open descriptor; closing it on purpose reports the system's last word on the writes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    /// 0, or the error number of a failed close (Linux and macOS release the descriptor on EINTR).
    int close()
    {
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd;
};

/**
 * Opens a regular file for reading. What is not one (a folder, a device, a pipe, a socket) is
 * refused before it is opened, and the open itself never waits, so a pipe planted at the path
 * cannot block the caller; `doNotFollow` also refuses a symbolic link. `status` is the open file's.
 */
int openRegularFile(const QString &path, LinkPolicy links, struct stat &status)
{
    if (path.isEmpty())
        throw fileSystemError(ENOENT, path, FileAction::read);
    struct stat item;
    if (!statPath(path, item, false))
        throw fileSystemError(errno, path, FileAction::read);
    if (S_ISLNK(item.st_mode)) {
        if (links == LinkPolicy::doNotFollow)
            throw notRegularFileError(path, FileAction::read);
        if (!statPath(path, item))
            throw fileSystemError(errno, path, FileAction::read);
    }
    if (S_ISDIR(item.st_mode))
        throw fileSystemError(EISDIR, path, FileAction::read);
    if (!S_ISREG(item.st_mode))
        throw notRegularFileError(path, FileAction::read);

    const int flags
        = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkPolicy::doNotFollow ? O_NOFOLLOW : 0);
    Descriptor fd(retryingOpen(QFile::encodeName(path), flags));
    if (fd.get() < 0) {
        // A link put in place since the test above.
        if (errno == ELOOP && links == LinkPolicy::doNotFollow)
            throw notRegularFileError(path, FileAction::read);
        throw fileSystemError(errno, path, FileAction::read);
    }
    if (::fstat(fd.get(), &status) != 0)
        throw fileSystemError(errno, path, FileAction::read);
    if (!S_ISREG(status.st_mode))
        throw notRegularFileError(path, FileAction::read);
    return fd.release();
}

// Hands every piece of the open file to `consume`, until its end.
void readPieces(int fd, const QString &path, qsizetype chunkSize,
    const std::function<void(QByteArrayView)> &consume)
{
    std::vector<char> buffer(std::size_t(std::max<qsizetype>(chunkSize, 1)));
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw fileSystemError(errno, path, FileAction::read);
        }
        if (got == 0)
            return;
        consume(QByteArrayView(buffer.data(), qsizetype(got)));
    }
}

/**
 * readPieces() with the next pieces read on a thread of its own while `consume` works on the
 * current one, so that a slow consumer (a digest) and the reads add up to little more than the
 * slower of the two. Holds four pieces at most, so that a reader held up for a moment by a busy
 * machine still keeps the consumer busy.
 */
void readPiecesAhead(int fd, const QString &path, qsizetype chunkSize,
    const std::function<void(QByteArrayView)> &consume)
{
    struct Piece {
        std::vector<char> bytes;
        ssize_t size = 0;
        int error = 0;
    };
    constexpr int pieceCount = 4;
    Piece pieces[pieceCount];
    for (Piece &piece : pieces)
        piece.bytes.resize(std::size_t(std::max<qsizetype>(chunkSize, 1)));
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> empty;
    for (int index = 0; index < pieceCount; ++index)
        empty.push_back(index);
    std::deque<int> filled;
    bool stopping = false;

    std::thread reader([&] {
        for (;;) {
            int index = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !empty.empty(); });
                if (stopping)
                    return;
                index = empty.front();
                empty.pop_front();
            }
            Piece &piece = pieces[index];
            do
                piece.size = ::read(fd, piece.bytes.data(), piece.bytes.size());
            while (piece.size < 0 && errno == EINTR);
            piece.error = piece.size < 0 ? errno : 0;
            {
                std::lock_guard lock(mutex);
                filled.push_back(index);
            }
            changed.notify_all();
            if (piece.size <= 0)
                return;
        }
    });
    // Also when `consume` throws: the reader stops before the pieces go away.
    const auto stopReader = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        reader.join();
    });

    for (;;) {
        int index = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !filled.empty(); });
            index = filled.front();
            filled.pop_front();
        }
        const Piece &piece = pieces[index];
        if (piece.size < 0)
            throw fileSystemError(piece.error, path, FileAction::read);
        if (piece.size == 0)
            return;
        consume(QByteArrayView(piece.bytes.data(), qsizetype(piece.size)));
        {
            std::lock_guard lock(mutex);
            empty.push_back(index);
        }
        changed.notify_all();
    }
}

FileContents readWhole(const QString &path, LinkPolicy links)
{
    struct stat status;
    Descriptor fd(openRegularFile(path, links, status));
    FileContents contents;
    contents.data.reserve(qsizetype(status.st_size));
    readPieces(fd.get(), path, 256 * 1024,
        [&contents](QByteArrayView piece) { contents.data.append(piece); });
    contents.attributes.size = contents.data.size();
    contents.attributes.posixPermissions = int(status.st_mode & 07777);
    return contents;
}

// Writes all of `data`: a short write is retried from where it stopped, and a write that stores
// nothing (a full disk) is a failure, never an end.
int writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written
            = ::write(fd, next, std::size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        next += written;
        left -= written;
    }
    return 0;
}

// Until the data is on the disk itself, where the system offers that (macOS's fsync stops at the
// drive's cache).
int syncToDisk(int fd)
{
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
#endif
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes all of `data` into the open file and syncs it: 0, or the first error number.
int fill(Descriptor &file, const QByteArray &data)
{
    const int error = writeAll(file.get(), data);
    return error != 0 ? error : syncToDisk(file.get());
}

// Writes all of `data` into the open file, syncs it and closes it: 0, or the first error number.
int fillAndClose(Descriptor &file, const QByteArray &data)
{
    const int error = fill(file, data);
    const int closing = file.close();
    return error != 0 ? error : closing;
}

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole open file from its start, whatever the descriptor's offset; 0 or the error number.
int readAllOf(int fd, QByteArray &contents)
{
    contents.clear();
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        contents.append(buffer, qsizetype(got));
        offset += got;
    }
}

// Whether the open file holds exactly `expected`.
bool holds(int fd, const QByteArray &expected)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || qint64(status.st_size) != expected.size())
        return false;
    QByteArray contents;
    return readAllOf(fd, contents) == 0 && contents == expected;
}

// Our writers of one file take turns through this lock; a program that holds it for longer than
// any change of ours takes is using the file. 0, or the error number. A volume without locks (some
// network homes) still takes changes: there only the checks around the rename guard them.
int lockExclusively(int fd)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(10);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOLCK)
            return 0;
        if (errno != EWOULDBLOCK || steady_clock::now() >= deadline)
            return errno;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Moves `from` to `to` unless something is at `to` (EEXIST then): 0, or the error number.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#elif defined(RENAME_EXCL)
    if (::renamex_np(from.constData(), to.constData(), RENAME_EXCL) == 0)
        return 0;
    if (errno != ENOTSUP)
        return errno;
#endif
    // A second name, then the first one goes: either way no file at `to` is ever replaced.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// Where a write lands: the path itself, or for a followed link the regular file it leads to.
struct Destination {
    QString path;
    std::optional<mode_t> permissions; // those of the file that is replaced
    bool linked = false; // reached through a symbolic link
};

// Refuses whatever a write must not replace: a folder (never removed to make room), anything that
// is not a regular file, so a device or a pipe is never swapped for a file, and through a link a
// file of another user.
Destination destinationOf(const QString &path, LinkPolicy links)
{
    if (path.isEmpty())
        throw fileSystemError(ENOENT, path, FileAction::write);
    struct stat item;
    if (!statPath(path, item, false)) {
        if (errno == ENOENT)
            return { path, std::nullopt };
        throw fileSystemError(errno, path, FileAction::write);
    }
    if (S_ISLNK(item.st_mode)) {
        if (links == LinkPolicy::doNotFollow)
            return { path, std::nullopt };
        char resolved[PATH_MAX];
        if (!::realpath(QFile::encodeName(path).constData(), resolved))
            throw notRegularFileError(path, FileAction::write);
        const QString target = QFile::decodeName(resolved);
        if (!statPath(target, item) || !S_ISREG(item.st_mode))
            throw notRegularFileError(path, FileAction::write);
        if (item.st_uid != ::geteuid())
            throw notOwnLinkTargetError(path, target);
        return { target, mode_t(item.st_mode & 07777), true };
    }
    if (S_ISDIR(item.st_mode))
        throw fileSystemError(EISDIR, path, FileAction::write);
    if (!S_ISREG(item.st_mode))
        throw notRegularFileError(path, FileAction::write);
    return { path, mode_t(item.st_mode & 07777) };
}

// Our own files beside a destination (staged copies, and the second name that keeps a replaced
// file within reach until the change is complete) are named ".<name>.vlt-" followed by sixteen
// random hexadecimal digits and eight of a digest of those and the destination's whole name, so
// that a leftover of ours is told apart from a user's file of a similar name.
constexpr QLatin1StringView ownMarker(".vlt-");

QString ownTag(const QString &destinationName, QStringView random)
{
    const QByteArray input
        = "Veltrim staged file\n" + destinationName.toUtf8() + '\n' + random.toLatin1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.constData(), size_t(input.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 4).toHex());
}

QString ownPrefix(const QString &destinationName)
{
    return u'.' + destinationName.left(100) + ownMarker;
}

QString ownName(const QString &destinationName)
{
    const QString random
        = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
    return ownPrefix(destinationName) + random + ownTag(destinationName, random);
}

bool isOwnName(const QString &entry, const QString &destinationName)
{
    const QString prefix = ownPrefix(destinationName);
    if (!entry.startsWith(prefix) || entry.size() != prefix.size() + 24)
        return false;
    const QStringView digits = QStringView(entry).sliced(prefix.size());
    for (const QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return digits.sliced(16) == ownTag(destinationName, digits.first(16));
}

/**
 * Removes what a change of `destination` that was stopped midway (the application was killed)
 * left beside it: files of ours by name, regular files of this user, and not in use, since every
 * change holds a lock on its own files until it ends. Anything else is left alone; errors are
 * ignored.
 */
void removeOwnLeftovers(const QString &destination)
{
    const QString folder = folderOf(destination);
    const QString name = fileNameOf(destination);
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return;
    QStringList found;
    while (const dirent *entry = ::readdir(directory)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (isOwnName(entryName, name))
            found.append(folder + u'/' + entryName);
    }
    ::closedir(directory);

    for (const QString &path : found) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat item;
        if (::lstat(encoded.constData(), &item) != 0 || !S_ISREG(item.st_mode)
            || item.st_uid != ::geteuid())
            continue;
        Descriptor fd(retryingOpen(encoded, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !sameItem(item, opened))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat now;
        if (::lstat(encoded.constData(), &now) == 0 && sameItem(now, opened))
            ::unlink(encoded.constData());
    }
}

// A new file of ours beside the destination, locked so that no one takes it for a leftover;
// created with the usual permissions (0666 less the umask) unless `ownMode`, then private until
// set.
std::pair<int, QString> createTemporaryBeside(
    const QString &destination, bool ownMode, const QString &reportedPath)
{
    const QString folder = folderOf(destination);
    const QString name = fileNameOf(destination);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder + u'/' + ownName(name);
        const QByteArray encoded = QFile::encodeName(candidate);
        Descriptor fd(retryingOpen(
            encoded, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownMode ? 0600 : 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            throw fileSystemError(errno, reportedPath, FileAction::write);
        }
        if (const int error = lockExclusively(fd.get()); error != 0) {
            ::unlink(encoded.constData());
            throw fileSystemError(error, reportedPath, FileAction::write);
        }
        // Removed by another change's clean-up before it was locked: made again.
        struct stat opened, named;
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(encoded.constData(), &named) == 0
            && sameItem(opened, named))
            return { fd.release(), candidate };
    }
    throw fileSystemError(EEXIST, reportedPath, FileAction::write);
}

/**
 * The live staged file: complete and synced in the destination's folder, renamed over it on
 * commit.
 *
 * With an expected destination, the file that is replaced is opened and locked when the copy is
 * staged, so that a second change of ours waits and then finds the file changed. Another program
 * takes no lock, so the file is checked once more just before the rename and again after it: the
 * replaced file stays within reach under a second name of ours until then, and when anything was
 * written to it meanwhile it is put back, with whatever reached the new file in the instant
 * between appended to it, and the change is refused.
 */
class LiveStagedFile final : public StagedFile {
public:
    LiveStagedFile(const QByteArray &data, const QString &path, const WriteOptions &options)
        : m_path(path)
        , m_links(options.links)
        , m_data(data)
        , m_expected(options.expected)
    {
        const Destination destination = destinationOf(path, options.links);
        m_destination = destination.path;
        m_linked = destination.linked;
        removeOwnLeftovers(m_destination);
        if (m_expected)
            holdExpectedDestination();

        const std::optional<mode_t> mode = options.posixPermissions
            ? std::optional(mode_t(*options.posixPermissions))
            : destination.permissions;
        auto [fd, temporary] = createTemporaryBeside(m_destination, mode.has_value(), path);
        m_staged = Descriptor(fd);
        m_temporary = temporary;
        int error = mode && ::fchmod(m_staged.get(), *mode) != 0 ? errno : 0;
        if (error == 0)
            error = fill(m_staged, data);
        if (error != 0) {
            discard();
            throw fileSystemError(error, path, FileAction::write);
        }
    }

    ~LiveStagedFile() override { discard(); }

    void commit() override
    {
        if (m_temporary.isEmpty())
            throw fileSystemError(ENOENT, m_path, FileAction::write);
        // What may have appeared at the destination since the file was staged.
        const Destination now = destinationOf(m_destination, m_links);
        if (m_linked && now.permissions && ownerOf(m_destination) != ::geteuid())
            throw notOwnLinkTargetError(m_path, m_destination);
        const QByteArray from = QFile::encodeName(m_temporary);
        const QByteArray to = QFile::encodeName(m_destination);
        if (!m_expected) {
            if (::rename(from.constData(), to.constData()) != 0)
                throw fileSystemError(errno, m_path, FileAction::write);
        } else if (!m_expected->exists) {
            if (const int error = renameWithoutReplacing(from, to); error == EEXIST)
                throw fileChangedError(m_path);
            else if (error != 0)
                throw fileSystemError(error, m_path, FileAction::write);
        } else {
            replaceHeldDestination(now, from, to);
        }
        m_temporary.clear();
    }

private:
    static uid_t ownerOf(const QString &path)
    {
        struct stat item;
        return statPath(path, item, false) ? item.st_uid : uid_t(-1);
    }

    // Opens and locks the file the change replaces, and checks that it is the expected one.
    void holdExpectedDestination()
    {
        const QByteArray name = QFile::encodeName(m_destination);
        for (int attempt = 0; attempt < 100; ++attempt) {
            struct stat item;
            if (::lstat(name.constData(), &item) != 0) {
                if (errno != ENOENT)
                    throw fileSystemError(errno, m_path, FileAction::write);
                if (m_expected->exists)
                    throw fileChangedError(m_path);
                return;
            }
            if (!m_expected->exists || !S_ISREG(item.st_mode))
                throw fileChangedError(m_path);
            Descriptor fd(retryingOpen(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.get() < 0) {
                if (errno == ENOENT || errno == ELOOP)
                    continue;
                throw fileSystemError(errno, m_path, FileAction::write);
            }
            if (const int error = lockExclusively(fd.get()); error != 0)
                throw fileSystemError(error, m_path, FileAction::write);
            // Another change may have replaced the file while this one waited for the lock.
            struct stat locked, named;
            if (::fstat(fd.get(), &locked) != 0 || ::lstat(name.constData(), &named) != 0
                || !sameItem(locked, named))
                continue;
            if (!holds(fd.get(), m_expected->contents))
                throw fileChangedError(m_path);
            m_held = std::move(fd);
            m_heldItem = locked;
            return;
        }
        throw fileChangedError(m_path);
    }

    void replaceHeldDestination(
        const Destination &now, const QByteArray &from, const QByteArray &to)
    {
        struct stat named;
        if (!now.permissions || ::lstat(to.constData(), &named) != 0 || !sameItem(named, m_heldItem)
            || !holds(m_held.get(), m_expected->contents))
            throw fileChangedError(m_path);

        const QString keptPath
            = folderOf(m_destination) + u'/' + ownName(fileNameOf(m_destination));
        const QByteArray kept = QFile::encodeName(keptPath);
        if (::link(to.constData(), kept.constData()) != 0)
            throw fileSystemError(errno, m_path, FileAction::write);
        // A program that saves by renaming its own copy over the file may have done so since the
        // check: its file is the one just linked, and stays.
        struct stat linked;
        if (::lstat(kept.constData(), &linked) != 0 || !sameItem(linked, m_heldItem)) {
            ::unlink(kept.constData());
            throw fileChangedError(m_path);
        }
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            ::unlink(kept.constData());
            throw fileSystemError(error, m_path, FileAction::write);
        }
        // Anything written to the replaced file up to the rename is in it by now.
        if (holds(m_held.get(), m_expected->contents)) {
            ::unlink(kept.constData());
            return;
        }
        if (::rename(kept.constData(), to.constData()) != 0)
            throw fileChangedError(m_path);
        keepWhatReachedTheNewFile();
        m_temporary.clear(); // replaced by the file put back
        throw fileChangedError(m_path);
    }

    // A program that opened the destination in the instant our file stood there wrote into it;
    // what it appended goes to the end of the file put back.
    void keepWhatReachedTheNewFile()
    {
        QByteArray contents;
        if (readAllOf(m_staged.get(), contents) != 0 || contents.size() <= m_data.size()
            || !contents.startsWith(m_data))
            return;
        Descriptor file(retryingOpen(QFile::encodeName(m_destination),
            O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !sameItem(opened, m_heldItem))
            return;
        std::ignore = fill(file, contents.sliced(m_data.size()));
    }

    void discard()
    {
        if (!m_temporary.isEmpty())
            ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }

    QString m_path; // as the caller named it, for the messages
    LinkPolicy m_links;
    QByteArray m_data;
    std::optional<ExpectedFile> m_expected;
    QString m_destination;
    bool m_linked = false;
    QString m_temporary;
    Descriptor m_staged; // open and locked while the file is ours
    Descriptor m_held; // the expected destination, open and locked
    struct stat m_heldItem { };
};

// The plain write: the file is emptied first and filled in place, so a failure leaves it cut.
void writeInPlace(const QByteArray &data, const QString &path)
{
    const Destination destination = destinationOf(path, LinkPolicy::followToRegularFile);
    Descriptor file(retryingOpen(QFile::encodeName(destination.path),
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw fileSystemError(errno, path, FileAction::write);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw fileSystemError(errno, path, FileAction::write);
    if (!S_ISREG(status.st_mode))
        throw notRegularFileError(path, FileAction::write);
    int error = ::ftruncate(file.get(), 0) != 0 ? errno : 0;
    if (error == 0)
        error = fillAndClose(file, data);
    if (error != 0)
        throw fileSystemError(error, path, FileAction::write);
}

void writeWhole(const QByteArray &data, const QString &path, bool atomically)
{
    // Profiles kept in a dotfiles folder and linked into the home folder stay linked.
    if (atomically)
        LiveStagedFile(data, path, { LinkPolicy::followToRegularFile, std::nullopt }).commit();
    else
        writeInPlace(data, path);
}

} // namespace

bool LiveFileSystem::fileExists(const QString &path)
{
    struct stat status;
    return statPath(path, status);
}

bool LiveFileSystem::fileExists(const QString &path, bool *isDirectory)
{
    struct stat status;
    const bool exists = statPath(path, status);
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(status.st_mode);
    return exists;
}

bool LiveFileSystem::isExecutableFile(const QString &path)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

std::optional<QString> LiveFileSystem::resolvedPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return QFile::decodeName(real.get());
}

QUrl LiveFileSystem::homeDirectoryForCurrentUser()
{
    return QUrl::fromLocalFile(QDir::homePath() + u'/');
}

QUrl LiveFileSystem::url(SearchPathDirectory directory)
{
    const QString path = QStandardPaths::writableLocation(directory == SearchPathDirectory::caches
            ? QStandardPaths::GenericCacheLocation
            : QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        throw fileSystemError(ENOENT, QStringLiteral("/"), FileAction::create);
    createDirectory(QUrl::fromLocalFile(path), true);
    return QUrl::fromLocalFile(QDir::cleanPath(path) + u'/');
}

QStringList LiveFileSystem::contentsOfDirectory(const QString &path)
{
    DIR *directory = path.isEmpty() ? nullptr : ::opendir(QFile::encodeName(path).constData());
    if (!directory)
        throw fileSystemError(path.isEmpty() ? ENOENT : errno, path, FileAction::list);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        throw fileSystemError(error, path, FileAction::list);
    return names;
}

void LiveFileSystem::createDirectory(const QUrl &url, bool withIntermediateDirectories)
{
    const QString path = pathOf(url);
    if (path.isEmpty())
        throw fileSystemError(ENOENT, pathOrAddress(url), FileAction::create);
    if (!withIntermediateDirectories) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
            throw fileSystemError(errno, path, FileAction::create);
        return;
    }
    // Each missing folder from the top down; one that is there already is no failure.
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString current = path.startsWith(u'/') ? QString() : QStringLiteral(".");
    for (const QString &part : parts) {
        current += u'/' + part;
        struct stat status;
        if (statPath(current, status)) {
            if (S_ISDIR(status.st_mode))
                continue;
            throw fileSystemError(EEXIST, current, FileAction::create);
        }
        if (::mkdir(QFile::encodeName(current).constData(), 0777) == 0)
            continue;
        const int error = errno;
        // Made by someone else meanwhile.
        if (error == EEXIST && statPath(current, status) && S_ISDIR(status.st_mode))
            continue;
        throw fileSystemError(error, current, FileAction::create);
    }
}

void LiveFileSystem::removeItem(const QUrl &url)
{
    const QString path = pathOf(url);
    struct stat status;
    if (!statPath(path, status, false))
        throw fileSystemError(errno, pathOrAddress(url), FileAction::remove);
    errno = 0;
    if (S_ISDIR(status.st_mode)) {
        if (!QDir(path).removeRecursively())
            throw fileSystemError(lastError(EACCES), path, FileAction::remove);
    } else if (::unlink(QFile::encodeName(path).constData()) != 0) {
        throw fileSystemError(errno, path, FileAction::remove);
    }
}

void LiveFileSystem::moveItem(const QUrl &source, const QUrl &destination)
{
    const QString from = pathOf(source);
    const QString to = pathOf(destination);
    struct stat status;
    if (!statPath(from, status, false))
        throw fileSystemError(errno, pathOrAddress(source), FileAction::move);
    struct stat existing;
    if (statPath(to, existing, false))
        throw fileSystemError(EEXIST, from, FileAction::move);
    if (to.isEmpty())
        throw fileSystemError(ENOENT, pathOrAddress(destination), FileAction::move);

    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // Atomically refuses an item that appeared at the destination since the check above.
    int result = ::renameat2(
        AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL)
        result = ::rename(fromName.constData(), toName.constData());
#else
    int result = ::rename(fromName.constData(), toName.constData());
#endif
    if (result == 0)
        return;
    const int error = errno;
    // Onto another volume a file is copied and the original removed.
    if (error == EXDEV && S_ISREG(status.st_mode)) {
        errno = 0;
        if (QFile::rename(from, to))
            return;
        throw fileSystemError(lastError(EXDEV), from, FileAction::move);
    }
    throw fileSystemError(error, from, FileAction::move);
}

FileAttributes LiveFileSystem::attributesOfItem(const QString &path)
{
    struct stat status;
    if (!statPath(path, status, false))
        throw fileSystemError(errno, path, FileAction::read);
    FileAttributes attributes;
    attributes.size = qint64(status.st_size);
    attributes.posixPermissions = int(status.st_mode & 07777);
    return attributes;
}

void LiveFileSystem::setAttributes(const FileAttributes &attributes, const QString &path)
{
    if (!attributes.posixPermissions)
        return;
    if (path.isEmpty()
        || ::chmod(QFile::encodeName(path).constData(), mode_t(*attributes.posixPermissions)) != 0)
        throw fileSystemError(path.isEmpty() ? ENOENT : errno, path, FileAction::change);
}

QString LiveFileSystem::readString(const QUrl &url)
{
    const QString path = pathOf(url);
    const QByteArray data
        = readWhole(path.isEmpty() ? pathOrAddress(url) : path, LinkPolicy::followToRegularFile)
              .data;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        throw inapplicableEncodingError(path);
    return text;
}

void LiveFileSystem::write(const QString &text, const QUrl &url, bool atomically)
{
    writeWhole(text.toUtf8(), pathOf(url), atomically);
}

QByteArray LiveFileSystem::readData(const QUrl &url)
{
    const QString path = pathOf(url);
    return readWhole(path.isEmpty() ? pathOrAddress(url) : path, LinkPolicy::followToRegularFile)
        .data;
}

void LiveFileSystem::writeData(const QByteArray &data, const QUrl &url)
{
    writeWhole(data, pathOf(url), true);
}

FileContents LiveFileSystem::readFile(const QUrl &url, LinkPolicy links)
{
    const QString path = pathOf(url);
    return readWhole(path.isEmpty() ? pathOrAddress(url) : path, links);
}

void LiveFileSystem::readChunks(
    const QUrl &url, const std::function<void(QByteArrayView)> &consume, qsizetype chunkSize)
{
    const QString path = pathOf(url);
    struct stat status;
    Descriptor fd(openRegularFile(
        path.isEmpty() ? pathOrAddress(url) : path, LinkPolicy::followToRegularFile, status));
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    readPiecesAhead(fd.get(), path, chunkSize, consume);
}

std::unique_ptr<StagedFile> LiveFileSystem::stageFile(
    const QByteArray &data, const QUrl &url, const WriteOptions &options)
{
    return std::make_unique<LiveStagedFile>(data, pathOf(url), options);
}

void LiveFileSystem::removeFile(const QUrl &url)
{
    const QString path = pathOf(url);
    struct stat status;
    if (!statPath(path, status, false))
        throw fileSystemError(errno, pathOrAddress(url), FileAction::remove);
    if (S_ISDIR(status.st_mode))
        throw fileSystemError(EISDIR, path, FileAction::remove);
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw fileSystemError(errno, path, FileAction::remove);
}

} // namespace qora
