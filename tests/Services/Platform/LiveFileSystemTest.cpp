/*
 * Runs the real file system implementation against actual files, links, pipes and devices in a
 * temporary folder, and checks both the results and the exact wording of the failures. The fixture
 * turns short relative names into paths and addresses in that folder and looks at the disk through
 * Qt and POSIX calls, so what `files` did is judged without asking `files`. A test usually lays
 * out its items first, calls one or more operations, then compares contents, permissions and the
 * list of names left behind. That list includes hidden names, which is how a forgotten temporary
 * file shows up. Cases that need root or a second volume are skipped or reduced where those are
 * not available.
 */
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
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace qora::test {
namespace {

// The fixture has the same name as the class it tests, so inside it the tested class must be
// written `qora::LiveFileSystem`. GoogleTest builds a new fixture object for each test, so no test
// sees the items of another.
class LiveFileSystem : public ::testing::Test {
protected:
    // An empty name gives the temporary folder itself, which `entries()` and the volume comparison
    // rely on.
    QString path(const QString &relative) const { return m_folder.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Reads through QFile rather than `files`, and follows links. A file that can't be opened
    // gives "<missing>", so it can't be mistaken for an empty one.
    QByteArray contents(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The target comes first and may be absent, which is how the tests make dangling links. A
    // failed assertion here only leaves this helper; the test itself goes on, marked as failed.
    void link(const QString &target, const QString &relative) const
    {
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }

    // The description of the qora::Error that `operation` throws, or "<no failure>".
    static std::string failure(const std::function<void()> &operation)
    {
        // Only a qora::Error becomes text. Another exception type passes through, so a test can't
        // mistake it for the failure it expects.
        try {
            operation();
        } catch (const Error &error) {
            return error.localizedDescription().toStdString();
        }
        // Returned when nothing was thrown, so a comparison with an expected message fails with a
        // readable text instead of passing silently.
        return "<no failure>";
    }

    int permissionsOf(const QString &relative) const
    {
        // lstat describes a link itself, not its target. The mask 07777 keeps the permission,
        // set-id and sticky bits and drops the file type; -1 can't equal a real mode, so a missing
        // item never passes for one.
        struct stat status;
        return ::lstat(QFile::encodeName(path(relative)).constData(), &status) == 0
            ? int(status.st_mode & 07777)
            : -1;
    }
    bool isLink(const QString &relative) const { return QFileInfo(path(relative)).isSymLink(); }

    // Items that are not regular files: a pipe, and as root a device of the test's own (a copy
    // of the null device, so that nothing the system uses is at stake).
    QStringList specialItems()
    {
        // Holds only the items that could be created. Without root that is at most the pipe, and
        // an empty list tells the caller that even mkfifo failed.
        QStringList names;
        if (::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600) == 0)
            names.append(QStringLiteral("pipe"));
        if (::geteuid() == 0
            && ::mknod(QFile::encodeName(path("device")).constData(), S_IFCHR | 0600, makedev(1, 3))
                == 0)
            names.append(QStringLiteral("device"));
        return names;
    }

    // The names in the test's folder, hidden ones included.
    QStringList entries(const QString &relative = {}) const
    {
        // QDir::System is needed for pipes, devices and dangling links, which Qt otherwise leaves
        // out. Without it or Hidden, leftovers could stay unnoticed.
        QStringList names
            = QDir(path(relative))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Gives a fixed, case-sensitive order, so expected lists can be written down literally:
        // ".zprofile" comes before "shared".
        names.sort();
        return names;
    }

    qora::LiveFileSystem files;

private:
    // Deletes the folder with its contents when the fixture is destroyed, so the tests don't tidy
    // up themselves.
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
    // Links are judged by what they point to, so "folder-link" counts as a folder and
    // "dangling-link" as absent. Folders count as executable because their search permission is
    // the same bit.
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
        // Starts as the opposite of the expected answer, so the call has to write it. For
        // "missing" it starts true and must come back false, which shows the flag is set even when
        // nothing exists.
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
    // A link to nowhere is still an entry of the folder, although `fileExists` would deny it.
    link(path("nowhere"), "jdks/dangling");

    QStringList names = files.contentsOfDirectory(path("jdks"));
    // The listing's own order is not part of what is tested, so it is sorted before the
    // comparison.
    names.sort();

    // Only direct children appear: "temurin-21.jdk" is listed, the folders and the file below it
    // are not.
    EXPECT_EQ(names, (QStringList { ".hidden", "dangling", "notes é.txt", "temurin-21.jdk" }));
    EXPECT_EQ(files.contentsOfDirectory(path("jdks/temurin-21.jdk/Contents")),
        QStringList { "Info.plist" });
}

TEST_F(LiveFileSystem, creates_folders_with_or_without_their_parents)
{
    // The second argument asks for missing parents to be made. It also decides what an existing
    // folder means: accepted with true, a failure with false, as "a/single" shows further down.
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
    // Without permission to make parents, the missing "x" is the cause, yet the message names "y",
    // the folder that was asked for.
    EXPECT_EQ(failure([&] { files.createDirectory(url("x/y"), false); }),
        "The folder “y” couldn’t be created because there is no such file.");
    writeFile(path("blocker"), "a file where a folder should go");
    // Accepting what already exists covers folders only; a file in that place is a failure even
    // when parents may be created.
    EXPECT_EQ(failure([&] { files.createDirectory(url("blocker"), true); }),
        "The folder “blocker” couldn’t be created because an item with the same name already "
        "exists.");
    // Here the message names "blocker", the item in the way, and not "inner", the folder that was
    // asked for.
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
    // Removal must act on the link. Following it would take away the "kept" folder, which the
    // check of "kept/file" below would reveal.
    files.removeItem(url("link-to-kept"));

    EXPECT_FALSE(QFileInfo::exists(path("file")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    // Asks about the link itself, because QFileInfo::exists follows links and would also say no
    // for a link left behind after its target was lost.
    EXPECT_FALSE(QFileInfo(path("link-to-kept")).isSymLink());
    EXPECT_EQ(contents("kept/file"), QByteArray("x"));
    // Removing the same item again is reported, not ignored, so callers can't treat removal as
    // repeatable.
    EXPECT_EQ(failure([&] { files.removeItem(url("file")); }),
        "The file “file” couldn’t be removed because there is no such file.");
}

TEST_F(LiveFileSystem, moves_an_item_but_never_onto_an_existing_one)
{
    writeFile(path("download.pkg"), "package");
    writeFile(path("folder/inside"), "x");
    writeFile(path("taken"), "keep me");

    // The destination is the full new name, not a folder to move into. Files and whole folders go
    // through the same call.
    files.moveItem(url("download.pkg"), url("moved.pkg"));
    files.moveItem(url("folder"), url("renamed-folder"));

    EXPECT_EQ(contents("moved.pkg"), QByteArray("package"));
    EXPECT_FALSE(QFileInfo::exists(path("download.pkg")));
    EXPECT_EQ(contents("renamed-folder/inside"), QByteArray("x"));
    // A plain POSIX rename would silently replace "taken", so the refusal has to come from the
    // implementation. The contents checked next show that neither file was touched by the failed
    // move.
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
    // Renaming can't cross file systems, so the test means something only if the two folders have
    // different device numbers. Where they match, or /dev/shm can't be used, it is skipped instead
    // of passing without having tried a copy.
    struct stat here, there;
    if (!other.isValid() || ::stat(QFile::encodeName(path("")).constData(), &here) != 0
        || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    writeFile(other.filePath("download.pkg"), "package");

    files.moveItem(QUrl::fromLocalFile(other.filePath("download.pkg")), url("moved.pkg"));

    EXPECT_EQ(contents("moved.pkg"), QByteArray("package"));
    // After the copy the source must be gone, or the move would have left a duplicate.
    EXPECT_FALSE(QFileInfo::exists(other.filePath("download.pkg")));
}

TEST_F(LiveFileSystem, reads_and_sets_size_and_permissions)
{
    writeFile(path("askpass"), "#!/bin/sh\necho secret\n");

    // An absent size means that only the permissions are to be set; the size read back below is
    // that of the untouched text.
    files.setAttributes(FileAttributes { std::nullopt, 0700 }, path("askpass"));
    const FileAttributes attributes = files.attributesOfItem(path("askpass"));

    // The first line has 10 bytes and the second 12, newlines included, which makes 22.
    EXPECT_EQ(attributes, (FileAttributes { 22, 0700 }));
    EXPECT_TRUE(files.isExecutableFile(path("askpass")));
    EXPECT_EQ(failure([&] { files.attributesOfItem(path("missing")); }),
        "The file “missing” couldn’t be opened because there is no such file.");
    // The verb follows the operation: reading attributes of a missing file says "opened", setting
    // them says "changed".
    EXPECT_EQ(failure([&] {
        files.setAttributes(FileAttributes { std::nullopt, 0600 }, path("missing"));
    }),
        "The file “missing” couldn’t be changed because there is no such file.");
}

TEST_F(LiveFileSystem, reads_text_only_when_it_is_valid_utf8)
{
    writeFile(path("utf8"), "export JAVA_HOME=\"/Library/Java/é\"\n");
    // The byte e9 opens a three-byte sequence in UTF-8, but a newline follows it, so the text is
    // invalid. It must be reported, not decoded with replacement characters.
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
    // The old content is longer than what replaces it, so a write that forgot to truncate would
    // leave a visible tail.
    writeFile(path("profile/.zprofile"), "a much longer previous content\n");
    ::chmod(QFile::encodeName(path("profile/.zprofile")).constData(), 0600);

    files.write(QStringLiteral("atomic é\n"), url("profile/.zprofile"), true);
    EXPECT_EQ(contents("profile/.zprofile"), QByteArray("atomic é\n"));
    // The direct write puts 7 bytes over a file of 10, since "é" takes two bytes. Without
    // truncation the last 3 would remain.
    files.write(QStringLiteral("direct\n"), url("profile/.zprofile"), false);
    EXPECT_EQ(contents("profile/.zprofile"), QByteArray("direct\n"));
    // The length is given because the data starts with a zero byte, at which a C string would end.
    // Reading back all 8 bytes shows that binary data passes unchanged.
    files.writeData(QByteArray("\x00\xff bytes", 8), url("profile/queue.json"));
    EXPECT_EQ(files.readData(url("profile/queue.json")), QByteArray("\x00\xff bytes", 8));

    EXPECT_EQ(QDir(path("profile")).entryList(QDir::Files | QDir::Hidden),
        (QStringList { ".zprofile", "queue.json" }));
    // The mode set before the first write has survived both the atomic and the direct one. A
    // replacement made with default permissions could have opened a private profile to others.
    EXPECT_EQ(files.attributesOfItem(path("profile/.zprofile")).posixPermissions, 0600);
}

TEST_F(LiveFileSystem, an_atomic_write_through_a_link_replaces_the_file_it_points_to)
{
    // Profiles kept in a dotfiles folder and linked into the home folder stay linked.
    writeFile(path("dotfiles/zprofile"), "old\n");
    link(path("dotfiles/zprofile"), ".zprofile");

    // An atomic write commonly renames a new file over the old name. Done on the link's own name,
    // that would turn the link into a plain file and leave the dotfile at its old content.
    files.write(QStringLiteral("new\n"), url(".zprofile"), true);

    EXPECT_TRUE(QFileInfo(path(".zprofile")).isSymLink());
    EXPECT_EQ(contents("dotfiles/zprofile"), QByteArray("new\n"));
}

TEST_F(LiveFileSystem, a_replaced_file_keeps_its_permissions_and_a_new_one_gets_those_asked_for)
{
    writeFile(path(".zshrc"), "old\n");
    ::chmod(QFile::encodeName(path(".zshrc")).constData(), 0600);
    writeFile(path("tool"), "old\n");
    ::chmod(QFile::encodeName(path("tool")).constData(), 0750);
    // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process, and the expected mode of "fresh" depends on it.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    files.write(QStringLiteral("new\n"), url(".zshrc"), true);
    files.writeFile("new\n", url("tool"), {});
    files.writeFile("new\n", url("fresh"), {});
    // For a file that doesn't exist yet, the requested mode is expected exactly, while "fresh"
    // below, with no mode given, follows the umask.
    files.writeFile("#!/bin/bash\n", url("askpass.sh"), { LinkPolicy::doNotFollow, 0700 });
    files.writeFile("new\n", url(".zshrc.bak"), { LinkPolicy::doNotFollow, 0600 });

    EXPECT_EQ(permissionsOf(".zshrc"), 0600);
    EXPECT_EQ(permissionsOf("tool"), 0750);
    // With a umask of 022 this gives 0644.
    EXPECT_EQ(permissionsOf("fresh"), int(0666 & ~mask));
    EXPECT_EQ(permissionsOf("askpass.sh"), 0700);
    EXPECT_EQ(permissionsOf(".zshrc.bak"), 0600);
    // The attributes come along with the data in one read: 4 bytes for "new" and its newline, and
    // the mode kept from before.
    EXPECT_EQ(files.readFile(url(".zshrc"), LinkPolicy::doNotFollow).attributes,
        (FileAttributes { 4, 0600 }));
}

TEST_F(LiveFileSystem, a_staged_file_changes_nothing_until_committed_and_leaves_nothing_if_dropped)
{
    writeFile(path("queue.json"), "old");

    // Staging prepares the new content without touching the target. The caller owns the returned
    // object and decides by `commit()` or by destroying it.
    auto staged = files.stageFile("new", url("queue.json"), {});
    EXPECT_EQ(contents("queue.json"), QByteArray("old"));
    staged->commit();
    EXPECT_EQ(contents("queue.json"), QByteArray("new"));

    // Destroying the staged change without a commit discards it. The folder listing afterwards
    // covers both this one and the committed one, so neither may leave its temporary file.
    files.stageFile("dropped", url("queue.json"), {}).reset();
    EXPECT_EQ(contents("queue.json"), QByteArray("new"));
    EXPECT_EQ(entries(), QStringList { "queue.json" });
}

// A folder is never removed to make room for a file, whatever the write.
TEST_F(LiveFileSystem, nothing_replaces_or_removes_a_folder)
{
    // The folder holds a file, so its loss would be noticed in the contents as well as in the
    // listing.
    writeFile(path("pending-events.json/keep.txt"), "the user's");
    const std::string description
        = "The file “pending-events.json” couldn’t be saved because it is a folder.";

    EXPECT_EQ(failure([&] { files.writeData("x", url("pending-events.json")); }), description);
    EXPECT_EQ(failure([&] { files.write("x", url("pending-events.json"), false); }), description);
    EXPECT_EQ(failure([&] { files.writeFile("x", url("pending-events.json"), {}); }), description);
    // `removeFile` is stricter than `removeItem`, which takes whole folders away.
    EXPECT_EQ(failure([&] { files.removeFile(url("pending-events.json")); }),
        "The file “pending-events.json” couldn’t be removed because it is a folder.");
    EXPECT_EQ(contents("pending-events.json/keep.txt"), QByteArray("the user's"));
    EXPECT_EQ(entries(), QStringList { "pending-events.json" });
}

TEST_F(LiveFileSystem, remove_file_takes_a_link_away_but_not_what_it_points_to)
{
    writeFile(path("kept"), "x");
    link(path("kept"), "link");

    files.removeFile(url("link"));

    EXPECT_EQ(entries(), QStringList { "kept" });
    EXPECT_EQ(failure([&] { files.removeFile(url("link")); }),
        "The file “link” couldn’t be removed because there is no such file.");
}

// What a planted link can make a write or read reach.
TEST_F(LiveFileSystem, only_the_users_own_links_to_regular_files_are_followed)
{
    writeFile(path("dotfiles/zprofile"), "linked\n");
    ::chmod(QFile::encodeName(path("dotfiles/zprofile")).constData(), 0600);
    writeFile(path("elsewhere"), "someone else's\n");
    link(path("dotfiles/zprofile"), ".zprofile");
    link(path("elsewhere"), "pending-events.json");

    // Followed: the linked dotfile stays linked and keeps its permissions.
    EXPECT_EQ(files.readFile(url(".zprofile"), LinkPolicy::followToRegularFile).data,
        QByteArray("linked\n"));
    // Followed explicitly, the write lands in the dotfile. No mode is asked for, so the 0600 of
    // the existing target has to be carried over.
    files.writeFile("new\n", url(".zprofile"), { LinkPolicy::followToRegularFile, std::nullopt });
    EXPECT_TRUE(isLink(".zprofile"));
    EXPECT_EQ(contents("dotfiles/zprofile"), QByteArray("new\n"));
    EXPECT_EQ(permissionsOf("dotfiles/zprofile"), 0600);
    // A temporary file for this write might be made next to the target instead of the link, so
    // that folder is checked too.
    EXPECT_EQ(entries("dotfiles"), QStringList { "zprofile" });

    // Not followed: reading fails, writing replaces the link and leaves its target alone.
    EXPECT_EQ(failure([&] { files.readFile(url("pending-events.json"), LinkPolicy::doNotFollow); }),
        "The file “pending-events.json” couldn’t be opened because it isn’t a regular file.");
    // The policy decides what is replaced: here the link's own name receives a new regular file,
    // and "elsewhere" keeps its content.
    files.writeFile("[]", url("pending-events.json"), { LinkPolicy::doNotFollow, std::nullopt });
    EXPECT_FALSE(isLink("pending-events.json"));
    EXPECT_EQ(contents("pending-events.json"), QByteArray("[]"));
    EXPECT_EQ(contents("elsewhere"), QByteArray("someone else's\n"));
}

// A link planted to a file of another user in a folder that anyone may write: a write through it
// would hand that file to this user. Refused, naming the file; both stay as they were.
TEST_F(LiveFileSystem, a_link_to_another_users_file_is_never_written_through)
{
    // Only root may give a file away with chown, so the situation can't be set up otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the planted file another owner";
    const QString theirs = path("shared/zprofile");
    writeFile(theirs, "theirs\n");
    // Mode 01777 lets everybody create files here while the sticky bit limits who may remove them,
    // as in the usual shared temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    link(theirs, ".zprofile");
    // The inode and owner are the evidence later on: a replacement by rename would give a new
    // inode even if the text were the same.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &before), 0);
    const std::string refusal = "The file “.zprofile” couldn’t be saved because it links to “"
        + theirs.toStdString() + "”, a file that belongs to another user.";

    // The refusal has to hold for each of the three ways to write, whether or not the caller names
    // a link policy.
    EXPECT_EQ(failure([&] {
        files.writeFile("mine\n", url(".zprofile"), { LinkPolicy::followToRegularFile });
    }),
        refusal);
    EXPECT_EQ(
        failure([&] { files.write(QStringLiteral("mine\n"), url(".zprofile"), true); }), refusal);
    EXPECT_EQ(failure([&] { files.writeData("mine\n", url(".zprofile")); }), refusal);

    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, uid_t(65534));
    EXPECT_EQ(contents("shared/zprofile"), QByteArray("theirs\n"));
    EXPECT_TRUE(isLink(".zprofile"));
    // Neither folder may hold a leftover from the three refused writes.
    EXPECT_EQ(entries(), (QStringList { ".zprofile", "shared" }));
    EXPECT_EQ(entries("shared"), QStringList { "zprofile" });
    // Reading it is no harm: the preview of a change shows it.
    EXPECT_EQ(files.readString(url(".zprofile")), QStringLiteral("theirs\n"));
}

// A change of an expected file meets another program's change after it was staged: refused,
// and the file keeps what the other program made of it.
TEST_F(LiveFileSystem, a_change_of_an_expected_file_is_refused_when_it_changed_after_staging)
{
    const QByteArray original = "export A=1\n";
    // `existed` says whether the file is there before staging, `meanwhile` plays the other program
    // between staging and commit, and `left` is what must remain after the refusal.
    const struct {
        const char *name;
        bool existed;
        std::function<void(const QString &)> meanwhile;
        QByteArray left; // "<missing>": no file
    } cases[] = {
        { "a line appended", true,
            [](const QString &file) {
                QFile appended(file);
                ASSERT_TRUE(appended.open(QIODevice::Append));
                appended.write("export LATER=1\n");
            },
            "export A=1\nexport LATER=1\n" },
        { "rewritten at the same size", true,
            [](const QString &file) {
                // Opened without truncation, so the same file is overwritten in place. Both texts
                // have 11 bytes, so comparing sizes alone would miss this change.
                QFile rewritten(file);
                ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
                rewritten.write("export B=2\n");
            },
            "export B=2\n" },
        { "replaced by an editor", true,
            [](const QString &file) {
                // Removing and recreating makes the name refer to a newly made file, unlike the
                // two cases above, which change the existing one.
                QFile::remove(file);
                writeFile(file, "export A=1\n# edited\n");
            },
            "export A=1\n# edited\n" },
        { "removed", true, [](const QString &file) { QFile::remove(file); }, "<missing>" },
        { "created meanwhile", false, [](const QString &file) { writeFile(file, "made\n"); },
            "made\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a file, which would spoil the one that expects none.
        QFile::remove(path(".zprofile"));
        if (c.existed)
            writeFile(path(".zprofile"), original);
        // The expectation covers absence too: with `existed` false, the file must still be missing
        // at commit.
        const WriteOptions options { LinkPolicy::followToRegularFile, std::nullopt,
            ExpectedFile { c.existed, c.existed ? original : QByteArray() } };

        auto staged = files.stageFile("ours\n", url(".zprofile"), options);
        c.meanwhile(path(".zprofile"));
        // The comparison has to be repeated at commit, because the file still matched when the
        // change was staged.
        EXPECT_THROW(staged->commit(), FileChangedError);
        staged.reset();

        EXPECT_EQ(contents(".zprofile"), c.left);
        // After the failed commit and the reset no staged file may remain; in the "removed" case
        // that means an empty folder.
        EXPECT_EQ(entries(), c.left == "<missing>" ? QStringList() : QStringList { ".zprofile" });
        // Found at once when the file already differs as the change is staged.
        EXPECT_THROW(files.stageFile("ours\n", url(".zprofile"), options), FileChangedError);
    }
    // The counterpart to the refusals: when the file still holds the expected text, the same kind
    // of write goes through.
    writeFile(path(".zprofile"), original);
    files.writeFile("ours\n", url(".zprofile"),
        { LinkPolicy::followToRegularFile, std::nullopt, ExpectedFile { true, original } });
    EXPECT_EQ(contents(".zprofile"), QByteArray("ours\n"));
    EXPECT_EQ(entries(), QStringList { ".zprofile" });
}

TEST_F(LiveFileSystem, what_is_not_a_regular_file_is_neither_read_nor_replaced)
{
    const QStringList special = specialItems();
    ASSERT_FALSE(special.isEmpty()) << "mkfifo failed";
    link(path("gone"), "dangling");
    for (const QString &name : special) {
        link(path(name), name + QStringLiteral("-link"));
        // Each special item is tried directly and through a link. The messages must name the path
        // that was asked for, so for a link they name the link.
        for (const QString &item : { name, name + QStringLiteral("-link") }) {
            SCOPED_TRACE(item.toStdString());
            const std::string opened = "The file “" + item.toStdString()
                + "” couldn’t be opened because it isn’t a "
                  "regular file.";
            const std::string saved = "The file “" + item.toStdString()
                + "” couldn’t be saved because it isn’t a "
                  "regular file.";
            // A pipe without a writer would block an ordinary open for ever.
            auto reads = std::async(std::launch::async, [&] {
                // The reads run on another thread so that one stuck in an open can be noticed by
                // the timed wait below. Their messages are collected and compared on the test's
                // own thread.
                return std::vector<std::string> {
                    failure([&] { files.readData(url(item)); }),
                    failure([&] { files.readString(url(item)); }),
                    failure([&] { files.readFile(url(item), LinkPolicy::followToRegularFile); }),
                    failure([&] { files.readChunks(url(item), [](QByteArrayView) {}); }),
                };
            });
            if (reads.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                QFile unblock(path(name)); // a writer releases the blocked open
                unblock.open(QIODevice::WriteOnly);
                ADD_FAILURE() << "a read blocked";
            }
            for (const std::string &description : reads.get())
                EXPECT_EQ(description, opened);
            EXPECT_EQ(failure([&] { files.writeData("x", url(item)); }), saved);
            EXPECT_EQ(failure([&] { files.write("x", url(item), false); }), saved);
            EXPECT_EQ(failure([&] {
                files.writeFile("x", url(item), { LinkPolicy::followToRegularFile, std::nullopt });
            }),
                saved);
        }
        // lstat looks at the name itself, so a regular file put in place of the pipe or device
        // would be seen.
        struct stat status;
        ASSERT_EQ(::lstat(QFile::encodeName(path(name)).constData(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << name.toStdString() << " was replaced";
    }
    // A dangling link is refused too. Following it would create "gone" at a place chosen by the
    // link, which the last check rules out.
    EXPECT_EQ(failure([&] {
        files.writeFile("x", url("dangling"), { LinkPolicy::followToRegularFile, std::nullopt });
    }),
        "The file “dangling” couldn’t be saved because it isn’t a regular file.");
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
}

TEST_F(LiveFileSystem, a_file_is_read_in_pieces_of_the_size_asked_for)
{
    // The 3007 bytes are deliberately no multiple of the piece size, so the last piece is a short
    // one of 7.
    QByteArray data(3 * 1000 + 7, Qt::Uninitialized);
    // The values repeat only every 256 bytes, which doesn't divide 1000, so the pieces start
    // differently: the first with 0, the second with 88. Swapped or repeated pieces would
    // therefore show in the joined data.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    writeFile(path("package.pkg"), data);

    QList<qsizetype> sizes;
    QByteArray joined;
    files.readChunks(
        url("package.pkg"),
        [&](QByteArrayView piece) {
            sizes.append(piece.size());
            joined.append(piece);
        },
        1000);

    EXPECT_EQ(joined, data);
    EXPECT_EQ(sizes, (QList<qsizetype> { 1000, 1000, 1000, 7 }));

    // A consumer that gives up ends the reading at once.
    int seen = 0;
    // The consumer's own exception must arrive unchanged, not wrapped in a file error. Of the four
    // pieces only two are handed over, as the count confirms.
    EXPECT_THROW(files.readChunks(
                     url("package.pkg"),
                     [&](QByteArrayView) {
                         if (++seen == 2)
                             throw std::runtime_error("enough");
                     },
                     1000),
        std::runtime_error);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(failure([&] { files.readChunks(url("missing"), [](QByteArrayView) {}); }),
        "The file “missing” couldn’t be opened because there is no such file.");
}

TEST_F(LiveFileSystem, a_write_into_a_missing_folder_fails)
{
    // Atomic and direct writes must give the same message, which names the file although its
    // folder is what is missing.
    for (const bool atomically : { true, false }) {
        SCOPED_TRACE(atomically);
        EXPECT_EQ(failure([&] { files.write("x", url("missing/file"), atomically); }),
            "The file “file” couldn’t be saved because there is no such file.");
    }
    // A failed write must not have created the parent folder on the way.
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

TEST_F(LiveFileSystem, listing_a_missing_folder_or_a_file_fails)
{
    writeFile(path("file"), "x");

    // Listing speaks of a missing folder, where reading a missing file speaks of a missing file.
    EXPECT_EQ(failure([&] { files.contentsOfDirectory(path("missing")); }),
        "The folder “missing” couldn’t be opened because there is no such folder.");
    EXPECT_EQ(failure([&] { files.contentsOfDirectory(path("file")); }),
        "The folder “file” couldn’t be opened because it isn’t a folder.");
}

TEST_F(LiveFileSystem, gives_the_home_and_the_standard_folders_as_folder_addresses)
{
    const QUrl caches = files.url(SearchPathDirectory::caches);
    const QUrl support = files.url(SearchPathDirectory::applicationSupport);

    // The closing slash matters when a relative address is resolved: without it, the last folder
    // name would be replaced instead of extended.
    EXPECT_EQ(files.homeDirectoryForCurrentUser(), QUrl::fromLocalFile(QDir::homePath() + "/"));
    EXPECT_EQ(caches,
        QUrl::fromLocalFile(
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/"));
    EXPECT_EQ(support,
        QUrl::fromLocalFile(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/"));
    // Qt only names these locations and doesn't create them, so this also requires that the
    // folders exist once their addresses have been given out.
    EXPECT_TRUE(QFileInfo(caches.toLocalFile()).isDir());
    EXPECT_TRUE(QFileInfo(support.toLocalFile()).isDir());
}

TEST_F(LiveFileSystem, concurrent_atomic_writers_never_leave_a_partial_file)
{
    // The two contents differ in letter and length, so a truncated file or a mixture of both
    // equals neither.
    const QByteArray first(200000, 'a');
    const QByteArray second(100000, 'b');
    // The file has to exist before the reader starts, or the first read could give "<missing>" and
    // count as partial.
    files.writeData(first, url("shared"));
    std::atomic<bool> partial { false };
    std::atomic<bool> done { false };

    std::thread reader([&] {
        while (!done) {
            const QByteArray seen = contents("shared");
            // Each read must see one complete version; which of the two depends on timing and
            // doesn't matter.
            if (seen != first && seen != second)
                partial = true;
        }
    });
    std::vector<std::thread> writers;
    // The number is captured by value because the loop variable changes while the threads run.
    // Together with `i` it alternates the contents: in round 0, writer 0 writes `second` and
    // writer 1 writes `first`, so neighbours compete with different data.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                files.writeData((i + w) % 2 ? first : second, url("shared"));
        });
    for (auto &writer : writers)
        writer.join();
    // Set only after the writers have been joined, so the reader keeps checking throughout the 100
    // writes. It is joined in turn before the result is examined.
    done = true;
    reader.join();

    EXPECT_FALSE(partial);
}

} // namespace
} // namespace qora::test
