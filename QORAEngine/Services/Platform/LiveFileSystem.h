#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"

namespace qora {

/**
 * The real file system, through Qt Core and POSIX calls. Failures throw qora::Error with the
 * system's reason ("The file “x” couldn’t be opened because there is no such file."). Holds no
 * state; safe to call from any thread.
 */
class LiveFileSystem : public FileSystemOperating {
public:
    bool fileExists(const QString &path) override;
    bool fileExists(const QString &path, bool *isDirectory) override;
    bool isExecutableFile(const QString &path) override;
    QUrl homeDirectoryForCurrentUser() override;
    /// Caches is the user's generic cache folder, Application Support the generic data folder.
    QUrl url(SearchPathDirectory directory) override;
    QStringList contentsOfDirectory(const QString &path) override;
    void createDirectory(const QUrl &url, bool withIntermediateDirectories) override;
    /// Removes a folder with everything in it.
    void removeItem(const QUrl &url) override;
    void moveItem(const QUrl &source, const QUrl &destination) override;
    /// Of the item itself: a symbolic link is not followed.
    FileAttributes attributesOfItem(const QString &path) override;
    /// Sets the permissions when given; a size cannot be set and is ignored.
    void setAttributes(const FileAttributes &attributes, const QString &path) override;
    QString readString(const QUrl &url) override;
    /// Follows a symbolic link at `url` and replaces the file it points to.
    void write(const QString &text, const QUrl &url, bool atomically) override;
    QByteArray readData(const QUrl &url) override;
    void writeData(const QByteArray &data, const QUrl &url) override;
};

} // namespace qora
