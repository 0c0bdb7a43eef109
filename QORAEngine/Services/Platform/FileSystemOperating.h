#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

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
};

} // namespace qora
