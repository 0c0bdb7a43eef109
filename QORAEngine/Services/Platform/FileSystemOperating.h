#pragma once

#include "QORAEngine/Services/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qora {

/// The standard per-user folders that the engine asks for.
enum class SearchPathDirectory {
    caches,
    applicationSupport,
};

/// The item attributes the engine reads or sets; absent fields are not read or not changed.
struct FileAttributes {
    std::optional<qint64> size;
    std::optional<int> posixPermissions; // e.g. 0700
    bool operator==(const FileAttributes &) const = default;
};

/// What a whole-file read or write does with a symbolic link that stands at its path.
enum class LinkPolicy {
    /// Not followed: a read fails, and a write replaces the link itself, never what it points to.
    doNotFollow,
    /// The user's own linked file (a dotfile kept elsewhere): a write follows it only to a regular
    /// file of the user's own; a read follows it to any regular file.
    followToRegularFile,
};

/// What a write replaces: no file, or a file of exactly these bytes.
struct ExpectedFile {
    bool exists = false;
    QByteArray contents;
    bool operator==(const ExpectedFile &) const = default;
};

/// How a whole-file write puts its file in place.
struct WriteOptions {
    LinkPolicy links = LinkPolicy::doNotFollow;
    /// The new file's permissions; absent: those of the file it replaces, or the usual ones of a
    /// new file (0666 less the umask) when there is none.
    std::optional<int> posixPermissions {};
    /// When set, the write is a change of exactly this file and fails with FileChangedError,
    /// leaving the destination as it is, when the destination holds anything else. Checked when
    /// the file is staged and again when it is put in place, where whatever another program has
    /// written by then is either found (the write is refused and the destination keeps it) or was
    /// in the expected bytes. Two such writes of one file are put in place one after the other.
    std::optional<ExpectedFile> expected {};
    bool operator==(const WriteOptions &) const = default;
};

/// A write whose destination no longer holds what the write expected (WriteOptions::expected).
class FileChangedError : public Error {
public:
    using Error::Error;
};

/// A whole file with the attributes it had when it was read.
struct FileContents {
    QByteArray data;
    FileAttributes attributes;
};

/**
 * A file written completely beside its destination and not yet in place: nothing at the
 * destination changes before `commit()`. Destroying it uncommitted removes it. One thread owns it;
 * with an expected destination, other writes of that file wait until it is committed or destroyed.
 */
class StagedFile {
public:
    virtual ~StagedFile() = default;
    /// Puts the file in place in one step. Throws qora::Error; the destination is then unchanged.
    virtual void commit() = 0;
};

/**
 * The file-system operations the engine relies on. Paths are absolute path texts, URLs are file
 * URLs. Every operation that can fail throws qora::Error whose localized description names the item
 * and the system's reason. Implementations are safe to call from any thread.
 */
class FileSystemOperating {
public:
    virtual ~FileSystemOperating() = default;

    /// True when an item exists (symbolic links followed).
    virtual bool fileExists(const QString &path) = 0;
    /// True when an item exists; `isDirectory` tells whether it is a folder.
    virtual bool fileExists(const QString &path, bool *isDirectory) = 0;
    virtual bool isExecutableFile(const QString &path) = 0;
    /// The real path of the item at the absolute `path`: every symbolic link resolved, no "." or
    /// ".." and no trailing "/"; absent when nothing is there. The default suits a store without
    /// links.
    virtual std::optional<QString> resolvedPath(const QString &path);
    virtual QUrl homeDirectoryForCurrentUser() = 0;
    /// The user-domain folder, created when missing. Throws when it cannot be found or made.
    virtual QUrl url(SearchPathDirectory directory) = 0;
    /// Entry names (hidden ones too), in no particular order. Throws when missing or unreadable.
    virtual QStringList contentsOfDirectory(const QString &path) = 0;
    /// With intermediates, missing parents are made and an existing folder is no failure.
    virtual void createDirectory(const QUrl &url, bool withIntermediateDirectories) = 0;
    /// Throws when nothing is there.
    virtual void removeItem(const QUrl &url) = 0;
    /// Throws when the destination already exists.
    virtual void moveItem(const QUrl &source, const QUrl &destination) = 0;
    virtual FileAttributes attributesOfItem(const QString &path) = 0;
    virtual void setAttributes(const FileAttributes &attributes, const QString &path) = 0;
    /// The whole file as UTF-8. Throws when missing, unreadable or not valid UTF-8.
    virtual QString readString(const QUrl &url) = 0;
    /// Replaces the file with the UTF-8 text; `atomically` writes a temporary file and moves it in.
    virtual void write(const QString &text, const QUrl &url, bool atomically) = 0;
    virtual QByteArray readData(const QUrl &url) = 0;
    /// Replaces the file atomically.
    virtual void writeData(const QByteArray &data, const QUrl &url) = 0;

    // Whole-file operations that never lose what was there. Only regular files are read or
    // replaced: a folder, a device or a pipe at the path is a failure, and nothing is ever removed
    // to make room. The defaults suit a store without links or partial writes (an in-memory one).

    /// The whole file and its attributes. Throws when it is missing, unreadable or not a regular
    /// file (for `doNotFollow`, also when it is a symbolic link).
    virtual FileContents readFile(const QUrl &url, LinkPolicy links);
    /// Hands the file to `consume` in order, in pieces of at most `chunkSize` bytes, so that a
    /// large file never sits in memory whole. Throws like readFile(); `consume` may throw too.
    virtual void readChunks(const QUrl &url, const std::function<void(QByteArrayView)> &consume,
        qsizetype chunkSize = qsizetype(1) << 20);
    /// Writes `data` completely beside `url` (every byte checked, then synced) without touching
    /// what is at `url`; commit() then replaces it. Throws when the data cannot be stored whole.
    virtual std::unique_ptr<StagedFile> stageFile(
        const QByteArray &data, const QUrl &url, const WriteOptions &options);
    /// Removes a file or a symbolic link (never what it points to). Throws when nothing is there
    /// and, leaving it in place, when it is a folder.
    virtual void removeFile(const QUrl &url);

    /// stageFile() and commit() in one go: afterwards `url` holds either all of `data` or, after
    /// a failure, exactly what it held before.
    void writeFile(const QByteArray &data, const QUrl &url, const WriteOptions &options);
};

} // namespace qora
