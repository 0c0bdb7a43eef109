#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

namespace qora {

namespace {

// Whether the store holds exactly what is expected at `url`.
bool holdsExpected(FileSystemOperating &fs, const QUrl &url, const ExpectedFile &expected)
{
    if (!fs.fileExists(plainPath(url)))
        return !expected.exists;
    return expected.exists && fs.readData(url) == expected.contents;
}

// Stores its data at commit time through the plain operations.
class DeferredWrite final : public StagedFile {
public:
    DeferredWrite(FileSystemOperating &fs, QByteArray data, QUrl url, WriteOptions options)
        : m_fs(fs)
        , m_data(std::move(data))
        , m_url(std::move(url))
        , m_options(options)
    {
        if (m_options.expected && !holdsExpected(m_fs, m_url, *m_options.expected))
            throw fileChangedError(plainPath(m_url));
    }

    void commit() override
    {
        const QString path = plainPath(m_url);
        bool directory = false;
        if (m_fs.fileExists(path, &directory) && directory)
            throw fileSystemError(EISDIR, path, FileAction::write);
        if (m_options.expected && !holdsExpected(m_fs, m_url, *m_options.expected))
            throw fileChangedError(path);
        m_fs.writeData(m_data, m_url);
        if (m_options.posixPermissions) {
            FileAttributes attributes;
            attributes.posixPermissions = m_options.posixPermissions;
            m_fs.setAttributes(attributes, path);
        }
    }

private:
    // Held by reference, so the file system must outlive the staged file.
    FileSystemOperating &m_fs;
    QByteArray m_data;
    QUrl m_url;
    WriteOptions m_options;
};

} // namespace

std::optional<QString> FileSystemOperating::resolvedPath(const QString &path)
{
    if (!path.startsWith(u'/') || !fileExists(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

FileContents FileSystemOperating::readFile(const QUrl &url, LinkPolicy)
{
    FileContents contents;
    contents.data = readData(url);
    contents.attributes = attributesOfItem(plainPath(url));
    return contents;
}

void FileSystemOperating::readChunks(
    const QUrl &url, const std::function<void(QByteArrayView)> &consume, qsizetype chunkSize)
{
    const QByteArray data = readData(url);
    // Ten bytes in chunks of 4 arrive as 4, 4 and 2. A size of zero or less means one piece with
    // everything, and empty data never reaches `consume`.
    const qsizetype size = chunkSize > 0 ? chunkSize : data.size();
    for (qsizetype offset = 0; offset < data.size(); offset += size)
        consume(QByteArrayView(data).sliced(offset, std::min(size, data.size() - offset)));
}

std::unique_ptr<StagedFile> FileSystemOperating::stageFile(
    const QByteArray &data, const QUrl &url, const WriteOptions &options)
{
    return std::make_unique<DeferredWrite>(*this, data, url, options);
}

void FileSystemOperating::removeFile(const QUrl &url)
{
    const QString path = plainPath(url);
    bool directory = false;
    if (fileExists(path, &directory) && directory)
        throw fileSystemError(EISDIR, path, FileAction::remove);
    // When nothing is there, the test above passes and `removeItem()` reports the failure.
    removeItem(url);
}

void FileSystemOperating::writeFile(
    const QByteArray &data, const QUrl &url, const WriteOptions &options)
{
    // Goes through the virtual `stageFile()`, so a class that overrides it changes this write too.
    stageFile(data, url, options)->commit();
}

} // namespace qora
