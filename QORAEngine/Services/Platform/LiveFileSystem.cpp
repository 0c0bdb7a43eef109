#include "QORAEngine/Services/Platform/LiveFileSystem.h"

#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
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

// Writes all of `data` into the open file, syncs it and closes it: 0, or the first error number.
int fillAndClose(Descriptor &file, const QByteArray &data)
{
    int error = writeAll(file.get(), data);
    if (error == 0)
        error = syncToDisk(file.get());
    const int closing = file.close();
    return error != 0 ? error : closing;
}

// Where a write lands: the path itself, or for a followed link the regular file it leads to.
struct Destination {
    QString path;
    std::optional<mode_t> permissions; // those of the file that is replaced
};

// Refuses whatever a write must not replace: a folder (never removed to make room), and anything
// that is not a regular file, so a device or a pipe is never swapped for a file.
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
        return { target, mode_t(item.st_mode & 07777) };
    }
    if (S_ISDIR(item.st_mode))
        throw fileSystemError(EISDIR, path, FileAction::write);
    if (!S_ISREG(item.st_mode))
        throw notRegularFileError(path, FileAction::write);
    return { path, mode_t(item.st_mode & 07777) };
}

// A temporary file beside the destination, under a name nobody can know in advance; created with
// the usual permissions (0666 less the umask) unless `ownMode`, then private until set.
std::pair<int, QString> createTemporaryBeside(
    const QString &destination, bool ownMode, const QString &reportedPath)
{
    const QString stem = folderOf(destination) + QStringLiteral("/.")
        + fileNameOf(destination).left(100) + QStringLiteral(".vlt-");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = stem
            + QString::number(QRandomGenerator::system()->generate64(), 16)
                  .rightJustified(16, u'0');
        const int fd = retryingOpen(QFile::encodeName(candidate),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownMode ? 0600 : 0666);
        if (fd >= 0)
            return { fd, candidate };
        if (errno != EEXIST)
            throw fileSystemError(errno, reportedPath, FileAction::write);
    }
    throw fileSystemError(EEXIST, reportedPath, FileAction::write);
}

/// The live staged file: complete and synced in the destination's folder, renamed over it on
/// commit.
class LiveStagedFile final : public StagedFile {
public:
    LiveStagedFile(const QByteArray &data, const QString &path, const WriteOptions &options)
        : m_path(path)
        , m_links(options.links)
    {
        const Destination destination = destinationOf(path, options.links);
        m_destination = destination.path;
        const std::optional<mode_t> mode = options.posixPermissions
            ? std::optional(mode_t(*options.posixPermissions))
            : destination.permissions;

        auto [fd, temporary] = createTemporaryBeside(m_destination, mode.has_value(), path);
        Descriptor file(fd);
        m_temporary = temporary;
        int error = mode && ::fchmod(file.get(), *mode) != 0 ? errno : 0;
        if (error == 0)
            error = fillAndClose(file, data);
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
        std::ignore = destinationOf(m_destination, m_links);
        if (::rename(QFile::encodeName(m_temporary).constData(),
                QFile::encodeName(m_destination).constData())
            != 0)
            throw fileSystemError(errno, m_path, FileAction::write);
        m_temporary.clear();
    }

private:
    void discard()
    {
        if (!m_temporary.isEmpty())
            ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }

    QString m_path; // as the caller named it, for the messages
    LinkPolicy m_links;
    QString m_destination;
    QString m_temporary;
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
