#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"

namespace qora {

/**
 * The real file system, through POSIX calls. Failures throw qora::Error with the system's reason
 * ("The file “x” couldn’t be opened because there is no such file."). Every byte written is
 * checked and synced before a file takes the place of another, so a full disk is a failure that
 * leaves the old file as it was. Only regular files are read or replaced. Holds no state; safe to
 * call from any thread.
 */
class LiveFileSystem : public FileSystemOperating {
public:
    bool fileExists(const QString &path) override;
    bool fileExists(const QString &path, bool *isDirectory) override;
    bool isExecutableFile(const QString &path) override;
    std::optional<QString> resolvedPath(const QString &path) override;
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
    /// Follows a symbolic link to the regular file it leads to, as readData() does.
    QString readString(const QUrl &url) override;
    /// Follows a symbolic link at `url` to the regular file it leads to and replaces that file,
    /// keeping its permissions; anything else at the path that is not a regular file is a failure.
    void write(const QString &text, const QUrl &url, bool atomically) override;
    QByteArray readData(const QUrl &url) override;
    /// As write() with `atomically`.
    void writeData(const QByteArray &data, const QUrl &url) override;

    FileContents readFile(const QUrl &url, LinkPolicy links) override;
    void readChunks(const QUrl &url, const std::function<void(QByteArrayView)> &consume,
        qsizetype chunkSize = qsizetype(1) << 20) override;
    /// The staged file is a hidden temporary file in the destination's folder (for a followed
    /// link, the folder of the file it leads to), renamed over the destination on commit.
    std::unique_ptr<StagedFile> stageFile(
        const QByteArray &data, const QUrl &url, const WriteOptions &options) override;
    void removeFile(const QUrl &url) override;
};

} // namespace qora
