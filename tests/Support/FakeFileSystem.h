#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QMap>

#include <mutex>

namespace qora::test {

enum class FileOperation {
    contentsOfDirectory,
    createDirectory,
    removeItem,
    moveItem,
    attributesOfItem,
    setAttributes,
    readString,
    write,
    readData,
    writeData,
    url,
    readFile,
    readChunks,
    stageFile, // writing the staged copy: where a full disk fails
    commit, // putting a staged file in place
    removeFile,
};

/**
 * An in-memory file system with symbolic links that only reading follows (existence tests, folder
 * listings, whole-file reads, resolvedPath). Adding an item creates its parent folders. A write
 * never replaces a folder. Failures can be injected per operation and path; every mutating call
 * (successful or not) is appended to `log()` as "<operation> <path>", so tests can prove the order
 * of writes. Thread-safe; a staged file must not outlive its file system.
 */
class FakeFileSystem : public FileSystemOperating {
public:
    explicit FakeFileSystem(QString home = QStringLiteral("/Users/tester"));

    void addFile(const QString &path, const QByteArray &contents, bool executable = false);
    void addDirectory(const QString &path);
    /// A symbolic link at `path` to `target` (absolute, or relative to the link's folder), as
    /// `ln -s target path` makes it; the target need not exist.
    void addSymbolicLink(const QString &path, const QString &target);
    /// Makes the operation on `path` (any path when empty) throw until cleared.
    void failOn(FileOperation operation, const QString &path = {});
    /// Runs `action` once, when a staged file for `path` is about to be put in place: another
    /// program's change in the last moment.
    void beforeCommit(const QString &path, std::function<void()> action);
    void clearFailures();

    std::optional<QByteArray> contents(const QString &path) const;
    std::optional<int> permissions(const QString &path) const;
    /// Not logged.
    void setPermissions(const QString &path, int permissions);
    bool isDirectory(const QString &path) const;
    QStringList log() const;

    bool fileExists(const QString &path) override;
    bool fileExists(const QString &path, bool *isDirectory) override;
    bool isExecutableFile(const QString &path) override;
    std::optional<QString> resolvedPath(const QString &path) override;
    QUrl homeDirectoryForCurrentUser() override;
    QUrl url(SearchPathDirectory directory) override;
    QStringList contentsOfDirectory(const QString &path) override;
    void createDirectory(const QUrl &url, bool withIntermediateDirectories) override;
    void removeItem(const QUrl &url) override;
    void moveItem(const QUrl &source, const QUrl &destination) override;
    FileAttributes attributesOfItem(const QString &path) override;
    void setAttributes(const FileAttributes &attributes, const QString &path) override;
    QString readString(const QUrl &url) override;
    void write(const QString &text, const QUrl &url, bool atomically) override;
    QByteArray readData(const QUrl &url) override;
    void writeData(const QByteArray &data, const QUrl &url) override;
    FileContents readFile(const QUrl &url, LinkPolicy links) override;
    void readChunks(const QUrl &url, const std::function<void(QByteArrayView)> &consume,
        qsizetype chunkSize = qsizetype(1) << 20) override;
    /// Logged as "stageFile <path>" and, once put in place, "commit <path>".
    std::unique_ptr<StagedFile> stageFile(
        const QByteArray &data, const QUrl &url, const WriteOptions &options) override;
    void removeFile(const QUrl &url) override;

private:
    class Staged;
    struct Node {
        bool directory = false;
        QByteArray data;
        int permissions = 0644;
    };

    static QString normalized(const QString &path);
    /// `path` (normalized) with every link on it followed; the path itself when there are none.
    QString followed(const QString &path) const;
    void checkFailure(FileOperation operation, const QString &path) const;
    void record(const char *operation, const QString &path);
    void makeParents(const QString &path);
    void store(const QString &path, const QByteArray &data);
    void checkWritable(const QString &path) const;
    void commitStaged(const QString &path, const QByteArray &data, const WriteOptions &options);
    bool holdsExpected(const QString &path, const ExpectedFile &expected) const;

    mutable std::recursive_mutex m_mutex;
    QString m_home;
    QMap<QString, Node> m_nodes;
    QMap<QString, QString> m_links; // link path → target as written
    QList<std::pair<FileOperation, QString>> m_failures;
    QMap<QString, std::function<void()>> m_beforeCommit;
    QStringList m_log;
};

} // namespace qora::test
