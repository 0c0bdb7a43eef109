#include "QORAEngine/Services/Platform/LiveFileSystem.h"

#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Fails the way opening `path` for reading would, before Qt hides the reason.
void checkReadable(const QString &path)
{
    struct stat status;
    if (!statPath(path, status))
        throw fileSystemError(errno, path, FileAction::read);
    if (S_ISDIR(status.st_mode))
        throw fileSystemError(EISDIR, path, FileAction::read);
}

QByteArray readWhole(const QString &path)
{
    checkReadable(path);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw fileSystemError(lastError(EACCES), path, FileAction::read);
    errno = 0;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw fileSystemError(lastError(EIO), path, FileAction::read);
    return data;
}

void writeWhole(const QByteArray &data, const QString &path, bool atomically)
{
    if (path.isEmpty())
        throw fileSystemError(ENOENT, path, FileAction::write);
    errno = 0;
    if (atomically) {
        // A temporary file beside the target, renamed over it once complete.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw fileSystemError(lastError(EACCES), path, FileAction::write);
        errno = 0;
        if (file.write(data) != data.size()) {
            const int error = lastError(EIO);
            file.cancelWriting();
            throw fileSystemError(error, path, FileAction::write);
        }
        errno = 0;
        if (!file.commit())
            throw fileSystemError(lastError(EIO), path, FileAction::write);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fileSystemError(lastError(EACCES), path, FileAction::write);
    errno = 0;
    if (file.write(data) != data.size() || !file.flush())
        throw fileSystemError(lastError(EIO), path, FileAction::write);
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
    const QByteArray data = readWhole(path.isEmpty() ? pathOrAddress(url) : path);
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
    return readWhole(path.isEmpty() ? pathOrAddress(url) : path);
}

void LiveFileSystem::writeData(const QByteArray &data, const QUrl &url)
{
    writeWhole(data, pathOf(url), true);
}

} // namespace qora
