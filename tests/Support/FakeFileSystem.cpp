/*
 * Keeps a file tree in memory so that tests can run file code without a disk, look at the result
 * and make chosen operations fail. Files and folders are nodes keyed by their cleaned absolute
 * path, and symbolic links are kept in a map of their own. Public operations lock the mutex, clean
 * the path, log it if they change something, throw an injected failure if one matches, and then
 * check and change the nodes. The private helpers take no lock and expect their caller to hold it.
 * Writing in two steps goes through stageFile(), which checks, and the staged object's commit(),
 * which checks again and stores.
 */
#include "tests/Support/FakeFileSystem.h"

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>

namespace qora::test {

namespace {

// Both values go into one arg() call, so a path that contains "%2" is not filled in a second time.
// In this class a missing item gives 260 when it is read and 4 when it is to be changed.
Error fileError(int code, const QString &path, const QString &reason)
{
    return Error(QStringLiteral("NSCocoaErrorDomain"), code,
        QStringLiteral("The file “%1” couldn’t be accessed: %2").arg(path, reason));
}

// "/a/b" gives "/a", and "/a" gives "/". The root is its own parent, so a walk upwards ends there.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

FakeFileSystem::FakeFileSystem(QString home)
    : m_home(normalized(home))
{
    // The root has to be there first, because makeParents() climbs until it meets a node that
    // exists.
    m_nodes.insert(QStringLiteral("/"), Node { true, {}, 0755 });
    addDirectory(m_home);
}

// One file must have one key, so "/a//b/" and "/a/./b" both become "/a/b". An empty path stands
// for the root.
QString FakeFileSystem::normalized(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

// Links in the middle of a path count too. With a link /home/x to "real", "/home/x/f" is read up
// to /home/x, becomes /home/real with "f" still to come, and ends as /home/real/f. The result need
// not exist; callers look it up themselves.
QString FakeFileSystem::followed(const QString &path) const
{
    QString clean = normalized(path);
    if (m_links.isEmpty())
        return clean;
    // As the kernel does: component by component, a link's target replacing the part read so
    // far; a loop gives up after 40 links.
    QStringList rest = clean.split(u'/', Qt::SkipEmptyParts);
    QString done = QStringLiteral("/");
    for (int hops = 0; !rest.isEmpty();) {
        const QString next = (done == u"/" ? done : done + u'/') + rest.takeFirst();
        const auto link = m_links.constFind(next);
        if (link == m_links.constEnd()) {
            done = next;
            continue;
        }
        // The 41st link ends the walk, and the path of that link itself is returned.
        if (++hops > 40)
            return next;
        // A relative target counts from the folder that holds the link.
        const QString target = link->startsWith(u'/') ? *link : parentOf(next) + u'/' + *link;
        rest = normalized(target).split(u'/', Qt::SkipEmptyParts) + rest;
        // Starts again from the root, since the target's own path may lead through further links.
        done = QStringLiteral("/");
    }
    return done;
}

// Adds no node for the link, and the target need not exist. Operations that look up a path without
// followed(), among them the writes and removals, do not see links.
void FakeFileSystem::addSymbolicLink(const QString &path, const QString &target)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    makeParents(clean);
    m_links.insert(clean, target);
}

// Gives nothing for a relative path, a missing item or a link whose target does not exist.
std::optional<QString> FakeFileSystem::resolvedPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const QString real = followed(path);
    if (!path.startsWith(u'/') || !m_nodes.contains(real))
        return std::nullopt;
    return real;
}

// Makes the folders above the path but not the path itself. For "/a/b/c" in an empty tree it
// collects /a/b, then /a, each put in front, and so inserts the outer folder first.
void FakeFileSystem::makeParents(const QString &path)
{
    QString parent = parentOf(path);
    QStringList missing;
    while (!m_nodes.contains(parent)) {
        missing.prepend(parent);
        parent = parentOf(parent);
    }
    for (const QString &folder : missing)
        m_nodes.insert(folder, Node { true, {}, 0755 });
}

void FakeFileSystem::store(const QString &path, const QByteArray &data)
{
    makeParents(path);
    // Starts from the node already there, so overwriting a file keeps its permissions. A new path
    // starts from a default node.
    Node node = m_nodes.value(path);
    node.directory = false;
    node.data = data;
    m_nodes.insert(path, node);
}

// store() would make missing parents without a word, so operations that must fail without them
// have to call this first.
void FakeFileSystem::checkWritable(const QString &path) const
{
    if (!m_nodes.contains(parentOf(path)))
        throw fileError(4, path, QStringLiteral("no such parent folder"));
    const auto it = m_nodes.constFind(path);
    if (it != m_nodes.constEnd() && it->directory)
        throw fileError(512, path, QStringLiteral("it is a folder"));
}

// For setting up a test: it makes missing parents, logs nothing and ignores injected failures.
// Unlike a write, it also resets the permissions of a file that is already there.
void FakeFileSystem::addFile(const QString &path, const QByteArray &contents, bool executable)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    store(clean, contents);
    m_nodes[clean].permissions = executable ? 0755 : 0644;
}

void FakeFileSystem::addDirectory(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    makeParents(clean);
    m_nodes.insert(clean, Node { true, {}, 0755 });
}

void FakeFileSystem::failOn(FileOperation operation, const QString &path)
{
    std::lock_guard lock(m_mutex);
    // An empty path means every path. It must not go through normalized(), which would turn it
    // into the root. The failure stays until clearFailures().
    m_failures.append({ operation, path.isEmpty() ? QString() : normalized(path) });
}

void FakeFileSystem::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

// Nothing stands for a missing path or a folder, while an empty file gives empty bytes. Tests can
// look here without adding to the log or meeting an injected failure.
std::optional<QByteArray> FakeFileSystem::contents(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(normalized(path));
    if (it == m_nodes.constEnd() || it->directory)
        return std::nullopt;
    return it->data;
}

std::optional<int> FakeFileSystem::permissions(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(normalized(path));
    if (it == m_nodes.constEnd())
        return std::nullopt;
    return it->permissions;
}

void FakeFileSystem::setPermissions(const QString &path, int permissions)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(normalized(path));
    // A missing path is ignored, unlike in setAttributes(), which throws.
    if (it != m_nodes.end())
        it->permissions = permissions;
}

bool FakeFileSystem::isDirectory(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(normalized(path));
    return it != m_nodes.constEnd() && it->directory;
}

QStringList FakeFileSystem::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Operations that log do so before they call this, so an attempt that was made to fail still
// appears in log(). The path must already be cleaned to match.
void FakeFileSystem::checkFailure(FileOperation operation, const QString &path) const
{
    for (const auto &[failing, failingPath] : m_failures)
        if (failing == operation && (failingPath.isEmpty() || failingPath == path))
            throw fileError(513, path, QStringLiteral("injected failure"));
}

void FakeFileSystem::record(const char *operation, const QString &path)
{
    m_log.append(QString::fromLatin1(operation) + u' ' + path);
}

// Asks about the end of the links, so a link to a missing target does not exist here.
bool FakeFileSystem::fileExists(const QString &path)
{
    std::lock_guard lock(m_mutex);
    return m_nodes.contains(followed(path));
}

bool FakeFileSystem::fileExists(const QString &path, bool *isDirectory)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(followed(path));
    const bool exists = it != m_nodes.constEnd();
    // Set to false for a missing path too, so the caller does not read an old value. The pointer
    // may be null.
    if (isDirectory)
        *isDirectory = exists && it->directory;
    return exists;
}

bool FakeFileSystem::isExecutableFile(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(followed(path));
    // Tests the owner's execute bit alone, so a folder with 0755 passes as well.
    return it != m_nodes.constEnd() && (it->permissions & 0100);
}

QUrl FakeFileSystem::homeDirectoryForCurrentUser()
{
    std::lock_guard lock(m_mutex);
    return QUrl::fromLocalFile(m_home + u'/');
}

QUrl FakeFileSystem::url(SearchPathDirectory directory)
{
    std::lock_guard lock(m_mutex);
    const QString path = m_home
        + (directory == SearchPathDirectory::caches
                ? QStringLiteral("/Library/Caches")
                : QStringLiteral("/Library/Application Support"));
    checkFailure(FileOperation::url, path);
    // makeParents() leaves out the last component, so adding "/x" makes the folder itself and no
    // item named x.
    makeParents(path + QStringLiteral("/x"));
    return QUrl::fromLocalFile(path + u'/');
}

QStringList FakeFileSystem::contentsOfDirectory(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    checkFailure(FileOperation::contentsOfDirectory, clean);
    const QString real = followed(clean);
    const auto it = m_nodes.constFind(real);
    // The lookup uses the resolved path, while the error names the path that the caller gave.
    if (it == m_nodes.constEnd() || !it->directory)
        throw fileError(260, clean, QStringLiteral("no such folder"));
    QStringList names;
    // The root already ends in a slash; a second one would match no key.
    const QString prefix = real == u"/" ? real : real + u'/';
    // Keeps direct children. When "/" is listed, "/a" gives "a", "/a/b" is dropped for the slash
    // in its rest, and the size test drops "/" itself.
    const auto collect = [&](const QString &candidate) {
        if (candidate.size() > prefix.size() && candidate.startsWith(prefix)
            && !candidate.mid(prefix.size()).contains(u'/'))
            names.append(candidate.mid(prefix.size()));
    };
    for (auto node = m_nodes.constBegin(); node != m_nodes.constEnd(); ++node)
        collect(node.key());
    // Links have no node, so they are collected separately, after files and folders.
    for (auto link = m_links.constBegin(); link != m_links.constEnd(); ++link)
        collect(link.key());
    return names;
}

void FakeFileSystem::createDirectory(const QUrl &url, bool withIntermediateDirectories)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("createDirectory", path);
    checkFailure(FileOperation::createDirectory, path);
    const auto it = m_nodes.constFind(path);
    if (it != m_nodes.constEnd()) {
        // An existing folder is a success only when parents may be made; otherwise, or if a file
        // is in the way, it is an error.
        if (withIntermediateDirectories && it->directory)
            return;
        throw fileError(516, path, QStringLiteral("an item with that name already exists"));
    }
    if (!withIntermediateDirectories && !m_nodes.contains(parentOf(path)))
        throw fileError(4, path, QStringLiteral("no such parent folder"));
    makeParents(path);
    m_nodes.insert(path, Node { true, {}, 0755 });
}

void FakeFileSystem::removeItem(const QUrl &url)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("removeItem", path);
    checkFailure(FileOperation::removeItem, path);
    if (!m_nodes.contains(path))
        throw fileError(4, path, QStringLiteral("no such file"));
    // The slash limits the match to what lies inside: removing /a/b leaves /a/bc alone.
    const QString prefix = path + u'/';
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it.key() == path || it.key().startsWith(prefix))
            it = m_nodes.erase(it);
        else
            ++it;
    }
}

void FakeFileSystem::moveItem(const QUrl &source, const QUrl &destination)
{
    std::lock_guard lock(m_mutex);
    const QString from = normalized(source.toLocalFile());
    const QString to = normalized(destination.toLocalFile());
    record("moveItem", from + QStringLiteral(" -> ") + to);
    // A failure set for either end stops the move before anything has changed.
    checkFailure(FileOperation::moveItem, from);
    checkFailure(FileOperation::moveItem, to);
    if (!m_nodes.contains(from))
        throw fileError(4, from, QStringLiteral("no such file"));
    if (m_nodes.contains(to))
        throw fileError(516, to, QStringLiteral("an item with that name already exists"));
    makeParents(to);
    const QString prefix = from + u'/';
    // Moved nodes wait in a second map, so the loop neither inserts while it iterates nor meets a
    // node again under its new key. Moving /a to /b turns /a/x into "/b" plus "/x".
    QMap<QString, Node> moved;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it.key() == from || it.key().startsWith(prefix)) {
            moved.insert(to + it.key().mid(from.size()), it.value());
            it = m_nodes.erase(it);
        } else {
            ++it;
        }
    }
    m_nodes.insert(moved);
}

FileAttributes FakeFileSystem::attributesOfItem(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    checkFailure(FileOperation::attributesOfItem, clean);
    const auto it = m_nodes.constFind(clean);
    if (it == m_nodes.constEnd())
        throw fileError(260, clean, QStringLiteral("no such file"));
    // A folder reports the size 0.
    return FileAttributes { it->directory ? 0 : it->data.size(), it->permissions };
}

void FakeFileSystem::setAttributes(const FileAttributes &attributes, const QString &path)
{
    std::lock_guard lock(m_mutex);
    const QString clean = normalized(path);
    record("setAttributes", clean);
    checkFailure(FileOperation::setAttributes, clean);
    auto it = m_nodes.find(clean);
    if (it == m_nodes.end())
        throw fileError(4, clean, QStringLiteral("no such file"));
    // Permissions are the one attribute applied, and without them the call changes nothing.
    if (attributes.posixPermissions)
        it->permissions = *attributes.posixPermissions;
}

QString FakeFileSystem::readString(const QUrl &url)
{
    {
        // The block gives up the lock before readData() takes it. A failure injected for readData
        // makes this method fail too.
        std::lock_guard lock(m_mutex);
        checkFailure(FileOperation::readString, normalized(url.toLocalFile()));
    }
    const QByteArray bytes = readData(url);
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would keep it
    // and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so the type must be spelled out: with auto,
    // hasError() would be asked before anything was decoded.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw fileError(261, url.toLocalFile(), QStringLiteral("not valid UTF-8"));
    return text;
}

// The unnamed flag has no effect, since the node is replaced under the lock in any case.
void FakeFileSystem::write(const QString &text, const QUrl &url, bool)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("write", path);
    checkFailure(FileOperation::write, path);
    checkWritable(path);
    store(path, text.toUtf8());
}

QByteArray FakeFileSystem::readData(const QUrl &url)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    checkFailure(FileOperation::readData, path);
    const auto it = m_nodes.constFind(followed(path));
    if (it == m_nodes.constEnd() || it->directory)
        throw fileError(260, path, QStringLiteral("no such file"));
    return it->data;
}

void FakeFileSystem::writeData(const QByteArray &data, const QUrl &url)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("writeData", path);
    checkFailure(FileOperation::writeData, path);
    checkWritable(path);
    store(path, data);
}

// Links are followed whatever the policy says. Bytes and attributes are taken under one lock, so
// they belong to the same state of the file.
FileContents FakeFileSystem::readFile(const QUrl &url, LinkPolicy)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    checkFailure(FileOperation::readFile, path);
    const auto it = m_nodes.constFind(followed(path));
    if (it == m_nodes.constEnd() || it->directory)
        throw fileError(260, path, QStringLiteral("no such file"));
    return FileContents { it->data, FileAttributes { it->data.size(), it->permissions } };
}

void FakeFileSystem::readChunks(
    const QUrl &url, const std::function<void(QByteArrayView)> &consume, qsizetype chunkSize)
{
    QByteArray data;
    {
        std::lock_guard lock(m_mutex);
        const QString path = normalized(url.toLocalFile());
        checkFailure(FileOperation::readChunks, path);
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.constEnd() || it->directory)
            throw fileError(260, path, QStringLiteral("no such file"));
        // Copied so that consume runs without the lock and sees one state of the file, even if it
        // is changed meanwhile.
        data = it->data;
    }
    // Ten bytes with a chunk size of 4 arrive as 4, 4 and 2, and an empty file calls consume not
    // at all. The chunk size must be above zero, or the offset would not advance.
    for (qsizetype offset = 0; offset < data.size(); offset += chunkSize)
        consume(QByteArrayView(data).sliced(offset, std::min(chunkSize, data.size() - offset)));
}

// Holds the new contents until commit(); dropped without it, the file stays as it was. It refers
// to the file system, which therefore has to outlive it.
class FakeFileSystem::Staged final : public StagedFile {
public:
    Staged(FakeFileSystem &fs, QString path, QByteArray data, WriteOptions options)
        : m_fs(fs)
        , m_path(std::move(path))
        , m_data(std::move(data))
        , m_options(std::move(options))
    {
    }
    void commit() override { m_fs.commitStaged(m_path, m_data, m_options); }

private:
    FakeFileSystem &m_fs;
    QString m_path;
    QByteArray m_data;
    WriteOptions m_options;
};

// Lets a test change something between staging and commit, such as the file's contents. There is
// one action for a path, so a later one replaces it.
void FakeFileSystem::beforeCommit(const QString &path, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_beforeCommit.insert(normalized(path), std::move(action));
}

// A missing path matches only if the file was expected not to exist. A folder never matches.
bool FakeFileSystem::holdsExpected(const QString &path, const ExpectedFile &expected) const
{
    const auto it = m_nodes.constFind(path);
    if (it == m_nodes.constEnd())
        return !expected.exists;
    return expected.exists && !it->directory && it->data == expected.contents;
}

std::unique_ptr<StagedFile> FakeFileSystem::stageFile(
    const QByteArray &data, const QUrl &url, const WriteOptions &options)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("stageFile", path);
    checkFailure(FileOperation::stageFile, path);
    checkWritable(path);
    // An early check that stores nothing; the commit repeats it, as the file may change in
    // between.
    if (options.expected && !holdsExpected(path, *options.expected))
        throw fileChangedError(path);
    return std::make_unique<Staged>(*this, path, data, options);
}

void FakeFileSystem::commitStaged(
    const QString &path, const QByteArray &data, const WriteOptions &options)
{
    std::lock_guard lock(m_mutex);
    record("commit", path);
    // take() removes the action, so it runs once. It comes before the checks so that they see what
    // it changed. The lock is held meanwhile, so an action that calls this object needs a mutex
    // that one thread can lock again.
    if (const auto action = m_beforeCommit.take(path))
        action();
    checkFailure(FileOperation::commit, path);
    checkWritable(path);
    if (options.expected && !holdsExpected(path, *options.expected))
        throw fileChangedError(path);
    store(path, data); // a replaced file's permissions stay
    if (options.posixPermissions)
        m_nodes[path].permissions = *options.posixPermissions;
}

void FakeFileSystem::removeFile(const QUrl &url)
{
    std::lock_guard lock(m_mutex);
    const QString path = normalized(url.toLocalFile());
    record("removeFile", path);
    checkFailure(FileOperation::removeFile, path);
    const auto it = m_nodes.constFind(path);
    if (it == m_nodes.constEnd())
        throw fileError(4, path, QStringLiteral("no such file"));
    // Refuses a folder, where removeItem() would remove it with all its contents.
    if (it->directory)
        throw fileError(512, path, QStringLiteral("it is a folder"));
    m_nodes.remove(path);
}

} // namespace qora::test
