#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Error.h"

#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

namespace qora::test {
namespace {

class LiveFileSystem : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return m_folder.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    QByteArray contents(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void link(const QString &target, const QString &relative) const
    {
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }

    // The description of the qora::Error that `operation` throws, or "<no failure>".
    static std::string failure(const std::function<void()> &operation)
    {
        try {
            operation();
        } catch (const Error &error) {
            return error.localizedDescription().toStdString();
        }
        return "<no failure>";
    }

    qora::LiveFileSystem files;

private:
    QTemporaryDir m_folder;
};

TEST_F(LiveFileSystem, tells_files_folders_and_links_apart)
{
    writeFile(path("file.txt"), "x");
    writeFile(path("tool"), "#!/bin/sh\n", true);
    QDir().mkpath(path("folder"));
    link(path("file.txt"), "file-link");
    link(path("folder"), "folder-link");
    link(path("gone"), "dangling-link");
    struct Case {
        QString name;
        bool exists;
        bool directory;
        bool executable;
    };
    const QList<Case> cases {
        { "file.txt", true, false, false },
        { "tool", true, false, true },
        { "folder", true, true, true },
        { "file-link", true, false, false },
        { "folder-link", true, true, true },
        { "dangling-link", false, false, false },
        { "missing", false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        bool directory = !c.directory;
        EXPECT_EQ(files.fileExists(path(c.name)), c.exists);
        EXPECT_EQ(files.fileExists(path(c.name), &directory), c.exists);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(files.isExecutableFile(path(c.name)), c.executable);
    }
    EXPECT_FALSE(files.fileExists(QString()));
}

TEST_F(LiveFileSystem, lists_every_entry_name_of_a_folder_including_hidden_ones)
{
    writeFile(path("jdks/.hidden"), "");
    writeFile(path("jdks/temurin-21.jdk/Contents/Info.plist"), "");
    writeFile(path("jdks/notes é.txt"), "");
    link(path("nowhere"), "jdks/dangling");

    QStringList names = files.contentsOfDirectory(path("jdks"));
    names.sort();

    EXPECT_EQ(names, (QStringList { ".hidden", "dangling", "notes é.txt", "temurin-21.jdk" }));
    EXPECT_EQ(files.contentsOfDirectory(path("jdks/temurin-21.jdk/Contents")),
        QStringList { "Info.plist" });
}

TEST_F(LiveFileSystem, creates_folders_with_or_without_their_parents)
{
    files.createDirectory(url("a/b/c"), true);
    files.createDirectory(url("a/b/c"), true); // already there: no failure
    files.createDirectory(url("a/single"), false);

    bool directory = false;
    EXPECT_TRUE(files.fileExists(path("a/b/c"), &directory));
    EXPECT_TRUE(directory);
    EXPECT_TRUE(QFileInfo(path("a/single")).isDir());
    EXPECT_EQ(failure([&] { files.createDirectory(url("a/single"), false); }),
        "The folder “single” couldn’t be created because an item with the same name already "
        "exists.");
    EXPECT_EQ(failure([&] { files.createDirectory(url("x/y"), false); }),
        "The folder “y” couldn’t be created because there is no such file.");
    writeFile(path("blocker"), "a file where a folder should go");
    EXPECT_EQ(failure([&] { files.createDirectory(url("blocker"), true); }),
        "The folder “blocker” couldn’t be created because an item with the same name already "
        "exists.");
    EXPECT_EQ(failure([&] { files.createDirectory(url("blocker/inner"), true); }),
        "The folder “blocker” couldn’t be created because an item with the same name already "
        "exists.");
}

TEST_F(LiveFileSystem, removes_files_whole_folders_and_links_but_not_what_links_point_to)
{
    writeFile(path("file"), "x");
    writeFile(path("tree/deep/er/file"), "x");
    writeFile(path("kept/file"), "x");
    link(path("kept"), "link-to-kept");

    files.removeItem(url("file"));
    files.removeItem(url("tree"));
    files.removeItem(url("link-to-kept"));

    EXPECT_FALSE(QFileInfo::exists(path("file")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    EXPECT_FALSE(QFileInfo(path("link-to-kept")).isSymLink());
    EXPECT_EQ(contents("kept/file"), QByteArray("x"));
    EXPECT_EQ(failure([&] { files.removeItem(url("file")); }),
        "The file “file” couldn’t be removed because there is no such file.");
}

TEST_F(LiveFileSystem, moves_an_item_but_never_onto_an_existing_one)
{
    writeFile(path("download.pkg"), "package");
    writeFile(path("folder/inside"), "x");
    writeFile(path("taken"), "keep me");

    files.moveItem(url("download.pkg"), url("moved.pkg"));
    files.moveItem(url("folder"), url("renamed-folder"));

    EXPECT_EQ(contents("moved.pkg"), QByteArray("package"));
    EXPECT_FALSE(QFileInfo::exists(path("download.pkg")));
    EXPECT_EQ(contents("renamed-folder/inside"), QByteArray("x"));
    EXPECT_EQ(failure([&] { files.moveItem(url("moved.pkg"), url("taken")); }),
        "The file “moved.pkg” couldn’t be moved because an item with the same name already "
        "exists.");
    EXPECT_EQ(contents("moved.pkg"), QByteArray("package"));
    EXPECT_EQ(contents("taken"), QByteArray("keep me"));
    EXPECT_EQ(failure([&] { files.moveItem(url("missing"), url("anywhere")); }),
        "The file “missing” couldn’t be moved because there is no such file.");
}

TEST_F(LiveFileSystem, moves_a_file_onto_another_volume_by_copying_it)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/vlt-move-XXXXXX"));
    struct stat here, there;
    if (!other.isValid() || ::stat(QFile::encodeName(path("")).constData(), &here) != 0
        || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    writeFile(other.filePath("download.pkg"), "package");

    files.moveItem(QUrl::fromLocalFile(other.filePath("download.pkg")), url("moved.pkg"));

    EXPECT_EQ(contents("moved.pkg"), QByteArray("package"));
    EXPECT_FALSE(QFileInfo::exists(other.filePath("download.pkg")));
}

TEST_F(LiveFileSystem, reads_and_sets_size_and_permissions)
{
    writeFile(path("askpass"), "#!/bin/sh\necho secret\n");

    files.setAttributes(FileAttributes { std::nullopt, 0700 }, path("askpass"));
    const FileAttributes attributes = files.attributesOfItem(path("askpass"));

    EXPECT_EQ(attributes, (FileAttributes { 22, 0700 }));
    EXPECT_TRUE(files.isExecutableFile(path("askpass")));
    EXPECT_EQ(failure([&] { files.attributesOfItem(path("missing")); }),
        "The file “missing” couldn’t be opened because there is no such file.");
    EXPECT_EQ(failure([&] {
        files.setAttributes(FileAttributes { std::nullopt, 0600 }, path("missing"));
    }),
        "The file “missing” couldn’t be changed because there is no such file.");
}

TEST_F(LiveFileSystem, reads_text_only_when_it_is_valid_utf8)
{
    writeFile(path("utf8"), "export JAVA_HOME=\"/Library/Java/é\"\n");
    writeFile(path("latin1"), "caf\xe9\n");
    QDir().mkpath(path("folder"));

    EXPECT_EQ(
        files.readString(url("utf8")), QStringLiteral("export JAVA_HOME=\"/Library/Java/é\"\n"));
    EXPECT_EQ(failure([&] { files.readString(url("latin1")); }),
        "The file “latin1” couldn’t be opened using text encoding Unicode (UTF-8).");
    EXPECT_EQ(failure([&] { files.readString(url("missing")); }),
        "The file “missing” couldn’t be opened because there is no such file.");
    EXPECT_EQ(failure([&] { files.readData(url("folder")); }),
        "The file “folder” couldn’t be opened because it is a folder.");
}

TEST_F(LiveFileSystem, writes_replace_the_whole_file_and_leave_no_temporary_files)
{
    writeFile(path("profile/.zprofile"), "a much longer previous content\n");
    ::chmod(QFile::encodeName(path("profile/.zprofile")).constData(), 0600);

    files.write(QStringLiteral("atomic é\n"), url("profile/.zprofile"), true);
    EXPECT_EQ(contents("profile/.zprofile"), QByteArray("atomic é\n"));
    files.write(QStringLiteral("direct\n"), url("profile/.zprofile"), false);
    EXPECT_EQ(contents("profile/.zprofile"), QByteArray("direct\n"));
    files.writeData(QByteArray("\x00\xff bytes", 8), url("profile/queue.json"));
    EXPECT_EQ(files.readData(url("profile/queue.json")), QByteArray("\x00\xff bytes", 8));

    EXPECT_EQ(QDir(path("profile")).entryList(QDir::Files | QDir::Hidden),
        (QStringList { ".zprofile", "queue.json" }));
    EXPECT_EQ(files.attributesOfItem(path("profile/.zprofile")).posixPermissions, 0600);
}

TEST_F(LiveFileSystem, an_atomic_write_through_a_link_replaces_the_file_it_points_to)
{
    // Profiles kept in a dotfiles folder and linked into the home folder stay linked.
    writeFile(path("dotfiles/zprofile"), "old\n");
    link(path("dotfiles/zprofile"), ".zprofile");

    files.write(QStringLiteral("new\n"), url(".zprofile"), true);

    EXPECT_TRUE(QFileInfo(path(".zprofile")).isSymLink());
    EXPECT_EQ(contents("dotfiles/zprofile"), QByteArray("new\n"));
}

TEST_F(LiveFileSystem, a_write_into_a_missing_folder_fails)
{
    for (const bool atomically : { true, false }) {
        SCOPED_TRACE(atomically);
        EXPECT_EQ(failure([&] { files.write("x", url("missing/file"), atomically); }),
            "The file “file” couldn’t be saved because there is no such file.");
    }
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

TEST_F(LiveFileSystem, listing_a_missing_folder_or_a_file_fails)
{
    writeFile(path("file"), "x");

    EXPECT_EQ(failure([&] { files.contentsOfDirectory(path("missing")); }),
        "The folder “missing” couldn’t be opened because there is no such folder.");
    EXPECT_EQ(failure([&] { files.contentsOfDirectory(path("file")); }),
        "The folder “file” couldn’t be opened because it isn’t a folder.");
}

TEST_F(LiveFileSystem, gives_the_home_and_the_standard_folders_as_folder_addresses)
{
    const QUrl caches = files.url(SearchPathDirectory::caches);
    const QUrl support = files.url(SearchPathDirectory::applicationSupport);

    EXPECT_EQ(files.homeDirectoryForCurrentUser(), QUrl::fromLocalFile(QDir::homePath() + "/"));
    EXPECT_EQ(caches,
        QUrl::fromLocalFile(
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/"));
    EXPECT_EQ(support,
        QUrl::fromLocalFile(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/"));
    EXPECT_TRUE(QFileInfo(caches.toLocalFile()).isDir());
    EXPECT_TRUE(QFileInfo(support.toLocalFile()).isDir());
}

TEST_F(LiveFileSystem, concurrent_atomic_writers_never_leave_a_partial_file)
{
    const QByteArray first(200000, 'a');
    const QByteArray second(100000, 'b');
    files.writeData(first, url("shared"));
    std::atomic<bool> partial { false };
    std::atomic<bool> done { false };

    std::thread reader([&] {
        while (!done) {
            const QByteArray seen = contents("shared");
            if (seen != first && seen != second)
                partial = true;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                files.writeData((i + w) % 2 ? first : second, url("shared"));
        });
    for (auto &writer : writers)
        writer.join();
    done = true;
    reader.join();

    EXPECT_FALSE(partial);
}

} // namespace
} // namespace qora::test
