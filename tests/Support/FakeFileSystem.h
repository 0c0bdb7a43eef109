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
};

/**
 * An in-memory file system. Adding an item creates its parent folders. Failures can be injected per
 * operation and path; every mutating call (successful or not) is appended to `log()` as
 * "<operation> <path>", so tests can prove the order of writes. Thread-safe.
 */
class FakeFileSystem : public FileSystemOperating {
public:
    explicit FakeFileSystem(QString home = QStringLiteral("/Users/tester"));

    void addFile(const QString &path, const QByteArray &contents, bool executable = false);
    void addDirectory(const QString &path);
    /// Makes the operation on `path` (any path when empty) throw until cleared.
    void failOn(FileOperation operation, const QString &path = {});
    void clearFailures();

    std::optional<QByteArray> contents(const QString &path) const;
    bool isDirectory(const QString &path) const;
    QStringList log() const;

    bool fileExists(const QString &path) override;
    bool fileExists(const QString &path, bool *isDirectory) override;
    bool isExecutableFile(const QString &path) override;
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

private:
    struct Node {
        bool directory = false;
        QByteArray data;
        int permissions = 0644;
    };

    static QString normalized(const QString &path);
    void checkFailure(FileOperation operation, const QString &path) const;
    void record(const char *operation, const QString &path);
    void makeParents(const QString &path);
    void store(const QString &path, const QByteArray &data);

    mutable std::recursive_mutex m_mutex;
    QString m_home;
    QMap<QString, Node> m_nodes;
    QList<std::pair<FileOperation, QString>> m_failures;
    QStringList m_log;
};

} // namespace qora::test
