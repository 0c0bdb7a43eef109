/*
 * Exercises a writer that adds a dated, labelled block to a shell profile and keeps the earlier
 * text in a backup beside it. A preview is built from the file's current text; applying it
 * compares that text with the disk, stages the backup and the new file, then commits the backup
 * and lastly the file. Appending does both in one call, unless its presence text is found. The
 * first fixture runs on a fake file system whose log and injected failures expose the order of
 * these steps. The second uses real files for links, permissions and raw bytes, and the last test
 * fills a small volume.
 */
#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Writers/ZprofileWriter.h"
#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/SmallVolume.h"
#include "tests/Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <sys/stat.h>

using namespace qora;
using qora::test::FakeFileSystem;
using qora::test::FileOperation;

namespace {

// Paths for the fake file system. The on-disk fixture below declares members named home and
// zprofile that hide the first two of these, so the same name means a different path there.
const QString home = QStringLiteral("/Users/tester");
const QString zprofile = home + QStringLiteral("/.zprofile");
const QString backup = home + QStringLiteral("/.zprofile.bak");
const QString shellenvLine = QStringLiteral("eval \"$(/opt/homebrew/bin/brew shellenv)\"");

// The zone is given explicitly, so the instant is the same whatever zone the machine running the
// tests is in.
QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Sets TZ for the life of the guard, so the default zone of headerLine is a known one.
class TimeZoneGuard {
public:
    // Both members are initialised before the body changes TZ. The flag is needed because qgetenv
    // returns an empty value both for an unset variable and for one set to nothing, and the two
    // must be restored differently.
    explicit TimeZoneGuard(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library caches the zone, so it has to be told to read TZ again after each change,
        // here and in the destructor.
        tzset();
    }
    // Restores TZ even when a test leaves its scope early. Guards used one after the other need
    // separate scopes, so that the first has put the old value back before the second saves it.
    ~TimeZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

class FileAppendWriterTest : public ::testing::Test {
protected:
    // Declared before the writer, whose initialiser takes this pointer; members are initialised in
    // declaration order. The writer holds its own pointer, so a test that replaces fs must assign
    // writer.fs as well, or the writer would go on using the old file system.
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>(home);
    FileAppendWriter writer { QUrl::fromLocalFile(zprofile), fs };

    // A missing file yields a marker text instead of an empty string, so comparing the result with
    // an empty string also proves that the file exists. Bytes that are not valid UTF-8 would be
    // altered by the decoding; tests about those compare fs->contents directly.
    QString contents(const QString &path) const
    {
        const auto bytes = fs->contents(path);
        return bytes ? QString::fromUtf8(*bytes) : QStringLiteral("<missing>");
    }

    // Builds the input of apply without calling preview, so a test can pair any previewed text
    // with any state on disk. The flags alreadySet and wasCreated keep their defaults, and
    // linesAdded is the same whatever the proposed text is.
    static FileAppendWriter::DiffPreview handMadePreview(
        const QString &original, const QString &proposed)
    {
        FileAppendWriter::DiffPreview preview;
        preview.path = QUrl::fromLocalFile(zprofile);
        preview.backupPath = QUrl::fromLocalFile(backup);
        preview.originalContents = original;
        preview.proposedContents = proposed;
        preview.linesAdded = { QStringLiteral("export B=2") };
        return preview;
    }

    // Runs `append` and checks its header against today's date, read on both sides of the call
    // so that a change of day in between cannot fail the test.
    FileAppendWriter::DiffPreview appendShellenv(
        const QString &presence = QStringLiteral("brew shellenv"))
    {
        const QString label = QStringLiteral("Homebrew shellenv");
        const QString before = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        auto preview = writer.append({ shellenvLine }, label, presence);
        const QString after = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        // An already-set preview has no added lines and thus no header to check. Otherwise there
        // are two: the header at index 0 and the shellenv line at index 1.
        if (!preview.alreadySet) {
            EXPECT_EQ(preview.linesAdded.size(), 2);
            // The size check above does not end the function when it fails, so value(0) is used:
            // it gives an empty string for an empty list where operator[] would be out of range.
            const QString header = preview.linesAdded.value(0);
            EXPECT_TRUE(header == before || header == after) << header.toStdString();
        }
        return preview;
    }
};

TEST_F(FileAppendWriterTest, header_line_names_the_date_the_product_and_the_label)
{
    EXPECT_EQ(FileAppendWriter::headerLine(
                  QStringLiteral("Java configuration"), utc(2026, 5, 16, 9, 0), QTimeZone::utc()),
        QStringLiteral("# 2026-05-16 Veltrim \u2014 Java configuration"));
}

// The same instant can fall on different days. 12:00 UTC is 02:00 on the 17th at UTC+14 but 01:00
// on the 16th at UTC-11, and 05:00 UTC on 1 January is still 18:00 on 31 December there. In Berlin
// 22:30 UTC is 00:30 the next day with the summer offset; the winter offset of one hour would give
// 23:30 and the wrong day.
TEST_F(FileAppendWriterTest, header_date_is_the_day_in_the_given_time_zone)
{
    struct Case {
        const char *zone;
        QDateTime instant;
        const char *day;
    };
    const Case cases[] = {
        { "Pacific/Kiritimati", utc(2026, 5, 16, 12, 0), "2026-05-17" }, // UTC+14
        { "Pacific/Pago_Pago", utc(2026, 5, 16, 12, 0), "2026-05-16" }, // UTC-11
        { "Pacific/Pago_Pago", utc(2026, 1, 1, 5, 0), "2025-12-31" }, // across a year
        { "Europe/Berlin", utc(2026, 3, 29, 22, 30), "2026-03-30" }, // summer time: UTC+2
    };
    for (const Case &c : cases) {
        const QString line
            = FileAppendWriter::headerLine(QStringLiteral("x"), c.instant, QTimeZone(c.zone));
        EXPECT_EQ(line, QStringLiteral("# %1 Veltrim \u2014 x").arg(QLatin1String(c.day)))
            << c.zone;
    }
}

// Leaves out the zone argument and changes TZ instead. One instant is checked in two zones that
// disagree about the day, so a default that ignored TZ, such as plain UTC, would fail the first
// check.
TEST_F(FileAppendWriterTest, header_date_defaults_to_the_users_current_time_zone)
{
    const QDateTime instant = utc(2026, 5, 16, 12, 0);
    {
        TimeZoneGuard zone("Pacific/Kiritimati");
        EXPECT_EQ(FileAppendWriter::headerLine(QStringLiteral("x"), instant),
            QStringLiteral("# 2026-05-17 Veltrim \u2014 x"));
    }
    {
        TimeZoneGuard zone("Pacific/Pago_Pago");
        EXPECT_EQ(FileAppendWriter::headerLine(QStringLiteral("x"), instant),
            QStringLiteral("# 2026-05-16 Veltrim \u2014 x"));
    }
}

TEST_F(FileAppendWriterTest, header_date_uses_ascii_digits_whatever_the_users_locale)
{
    // A default-constructed QLocale is a copy of the current default, kept here so that it can be
    // put back.
    const QLocale previous;
    // This locale writes numbers with Arabic-Indic digits, so a date formatted through the default
    // locale would not match the expected ASCII text.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString line = FileAppendWriter::headerLine(
        QStringLiteral("x"), utc(2026, 5, 16, 9, 0), QTimeZone::utc());
    // The default locale is shared by the whole process; it is restored before the comparison so
    // that later tests do not inherit it.
    QLocale::setDefault(previous);
    EXPECT_EQ(line, QStringLiteral("# 2026-05-16 Veltrim \u2014 x"));
}

// The separator aims at one blank line before the block. A final line feed counts only if no
// carriage return stands directly before it: none counted gives two line feeds, one gives one, and
// two or more give nothing. In "a\r\nb\r\n\n" the last line feed counts and the one before it does
// not, so one is added. A missing or empty file needs no separator.
TEST_F(FileAppendWriterTest, block_is_separated_from_the_existing_text_by_its_line_ends)
{
    struct Case {
        const char *name;
        std::optional<QString> existing; // none: the file is missing
        QString separator;
    };
    const Case cases[] = {
        { "missing file", std::nullopt, "" },
        { "empty file", QString(""), "" },
        { "last line without line feed", QString("alias ll='ls -l'"), "\n\n" },
        { "one final line feed", QString("alias ll='ls -l'\n"), "\n" },
        { "two final line feeds", QString("alias ll='ls -l'\n\n"), "" },
        { "three final line feeds", QString("alias ll='ls -l'\n\n\n"), "" },
        { "only a line feed", QString("\n"), "\n" },
        { "CR LF ending", QString("alias ll='ls -l'\r\n"), "\n\n" },
        { "two CR LF endings", QString("a\r\n\r\n"), "\n\n" },
        { "CR LF then LF", QString("a\r\nb\r\n\n"), "\n" },
        { "LF then CR LF", QString("a\n\r\n"), "\n\n" },
        { "lone CR ending", QString("a\r"), "\n\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty file system, so neither the profile nor the backup of the
        // case before can leak in.
        fs = std::make_shared<FakeFileSystem>(home);
        writer.fs = fs;
        if (c.existing)
            fs->addFile(zprofile, c.existing->toUtf8());

        const auto preview = appendShellenv();

        const QString existing = c.existing.value_or(QString());
        EXPECT_EQ(preview.originalContents, existing);
        // A missing and an empty file give the same texts; this flag is what tells them apart.
        EXPECT_EQ(preview.wasCreated, !c.existing.has_value());
        EXPECT_FALSE(preview.alreadySet);
        // The header is taken from the preview because it holds today's date; appendShellenv has
        // already checked its wording.
        EXPECT_EQ(preview.proposedContents,
            existing + c.separator + preview.linesAdded.value(0) + u'\n' + shellenvLine + u'\n');
        EXPECT_EQ(contents(zprofile), preview.proposedContents);
        // For a missing profile this expects an empty backup, not the marker for a missing one.
        EXPECT_EQ(contents(backup), existing);
    }
}

// The backup path is the file's full path with .bak added, so the two share a folder.
TEST_F(FileAppendWriterTest, preview_names_the_file_and_its_backup_beside_it)
{
    fs->addFile(zprofile, "export A=1\n");
    const auto preview = appendShellenv();
    EXPECT_EQ(preview.path, QUrl::fromLocalFile(zprofile));
    EXPECT_EQ(preview.backupPath, QUrl::fromLocalFile(backup));
    EXPECT_EQ(preview.linesAdded.value(1), shellenvLine);
}

TEST_F(FileAppendWriterTest, append_on_a_missing_file_writes_an_empty_backup_first_then_the_file)
{
    const auto preview = appendShellenv();
    EXPECT_TRUE(preview.wasCreated);
    // Both files are staged before either is committed, so a failure while writing leaves both
    // places as they were. The backup is committed first, so the earlier text is already saved
    // when the profile is replaced. Reads do not appear in this log.
    EXPECT_EQ(fs->log(),
        (QStringList { "stageFile " + backup, "stageFile " + zprofile, "commit " + backup,
            "commit " + zprofile }));
    EXPECT_EQ(contents(backup), QString());
    EXPECT_EQ(contents(zprofile), preview.proposedContents);
}

// The presence text is looked for in the whole file, so a commented-out mention is enough to stop
// the append. This differs from hasActiveLine, which ignores comment lines.
TEST_F(FileAppendWriterTest, append_presence_search_covers_comments_and_writes_nothing_when_found)
{
    fs->addFile(zprofile, "# brew shellenv is set up elsewhere\n");
    fs->addFile(backup, "older");
    const auto preview = appendShellenv();
    EXPECT_TRUE(preview.alreadySet);
    EXPECT_TRUE(preview.linesAdded.isEmpty());
    EXPECT_EQ(preview.proposedContents, preview.originalContents);
    // The backup path is filled in even though no backup is written, so a caller must not take it
    // as a sign that one was made.
    EXPECT_EQ(preview.backupPath, QUrl::fromLocalFile(backup));
    EXPECT_TRUE(fs->log().isEmpty());
    EXPECT_EQ(contents(backup), QStringLiteral("older"));
}

// Without a presence argument the block is proposed even though the very same line is already in
// the file. Detecting duplicates is therefore up to the caller.
TEST_F(FileAppendWriterTest, a_preview_without_presence_test_proposes_the_block_and_writes_nothing)
{
    const QByteArray existing = "export PATH=\"$HOME/.jenv/bin:$PATH\"\n";
    fs->addFile(zprofile, existing);
    const QStringList lines { QStringLiteral("export PATH=\"$HOME/.jenv/bin:$PATH\"") };
    const auto preview = writer.preview(lines, QStringLiteral("jEnv"));
    EXPECT_FALSE(preview.alreadySet);
    EXPECT_FALSE(preview.wasCreated);
    ASSERT_EQ(preview.linesAdded.size(), 2);
    EXPECT_TRUE(preview.linesAdded.value(0).endsWith(QStringLiteral(" — jEnv")));
    // The existing text ends with one line feed, so a single further one makes the blank line
    // before the header.
    EXPECT_EQ(preview.proposedContents,
        QString::fromUtf8(existing) + u'\n' + preview.linesAdded.join(u'\n') + u'\n');
    EXPECT_TRUE(fs->log().isEmpty());
    EXPECT_EQ(contents(zprofile), QString::fromUtf8(existing));
}

TEST_F(FileAppendWriterTest, append_fails_with_the_read_error_and_writes_nothing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool failRead;
    };
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a line feed follows it, so decoding
    // must fail. The second case has valid bytes and an injected failure of the text read that the
    // preview step of append uses.
    const Case cases[] = {
        { "not valid UTF-8", QByteArray("caf\xe9\n"), false },
        { "unreadable", QByteArray("export A=1\n"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        writer.fs = fs;
        fs->addFile(zprofile, c.bytes);
        if (c.failRead)
            fs->failOn(FileOperation::readString, zprofile);
        // WriteError has its own handler, placed before the general one, so that a write failure
        // cannot pass for the expected read error. Callers can thus tell that the failure came
        // before apply had started.
        try {
            writer.append({ shellenvLine }, QStringLiteral("Homebrew shellenv"),
                QStringLiteral("brew shellenv"));
            ADD_FAILURE() << "append succeeded";
        } catch (const FileAppendWriter::WriteError &) {
            ADD_FAILURE() << "a read failure was reported as a write failure";
        } catch (const Error &error) {
            EXPECT_TRUE(error.localizedDescription().contains(zprofile));
        }
        EXPECT_TRUE(fs->log().isEmpty());
        // Compared as raw bytes, since the decoding in contents() would hide a change to the
        // invalid byte.
        EXPECT_EQ(fs->contents(zprofile), c.bytes);
    }
}

// Every step that can fail, and what the user's file and backup hold afterwards: both files are
// written whole before either takes its place.
TEST_F(
    FileAppendWriterTest, apply_never_touches_the_file_before_its_backup_and_never_half_writes_it)
{
    using Kind = FileAppendWriter::WriteError::Kind;
    const QString original = QStringLiteral("export A=1\n");
    const QString stageBackup = "stageFile " + backup;
    const QString stageFile = "stageFile " + zprofile;
    const QString commitBackup = "commit " + backup;
    // The log lists the steps reached, with the failing one last if it is a stage or a commit.
    // backupAfter is the text the backup must hold once apply has thrown.
    struct Case {
        const char *name;
        FileOperation operation;
        QString path;
        Kind kind;
        QStringList log;
        QString backupAfter;
        const char *prefix;
    };
    // The kind depends on the step that failed. apply reads the profile as bytes through readFile,
    // and a failure there counts as backupFailed with nothing staged. Until the backup is
    // committed the old one survives. When the last commit fails, the backup already holds the
    // original text, which is also what the profile still contains.
    const Case cases[] = {
        { "reading the file", FileOperation::readFile, zprofile, Kind::backupFailed, {},
            "old backup", "Couldn't write backup file: " },
        { "writing the backup", FileOperation::stageFile, backup, Kind::backupFailed,
            { stageBackup }, "old backup", "Couldn't write backup file: " },
        { "writing the file", FileOperation::stageFile, zprofile, Kind::writeFailed,
            { stageBackup, stageFile }, "old backup", "Couldn't write file: " },
        { "putting the backup in place", FileOperation::commit, backup, Kind::backupFailed,
            { stageBackup, stageFile, commitBackup }, "old backup",
            "Couldn't write backup file: " },
        { "putting the file in place", FileOperation::commit, zprofile, Kind::writeFailed,
            { stageBackup, stageFile, commitBackup, "commit " + zprofile }, original,
            "Couldn't write file: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        writer.fs = fs;
        fs->addFile(zprofile, original.toUtf8());
        fs->addFile(backup, "old backup");
        const auto preview = handMadePreview(original, original + QStringLiteral("export B=2\n"));
        fs->failOn(c.operation, c.path);

        try {
            writer.apply(preview);
            ADD_FAILURE() << "apply succeeded";
        } catch (const FileAppendWriter::WriteError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            // The message is a prefix chosen by kind followed by the text of the underlying error,
            // which itself names the path that failed.
            EXPECT_EQ(error.localizedDescription(),
                QLatin1String(c.prefix) + error.underlying().localizedDescription());
            EXPECT_TRUE(error.underlying().localizedDescription().contains(c.path));
        }
        EXPECT_EQ(fs->log(), c.log);
        EXPECT_EQ(contents(zprofile), original);
        EXPECT_EQ(contents(backup), c.backupAfter);
    }
}

TEST_F(FileAppendWriterTest, a_folder_where_the_backup_goes_is_kept_with_its_contents)
{
    fs->addFile(zprofile, "export A=1\n");
    // A file below the backup path makes that path a folder. Putting the backup in place must fail
    // and not replace the folder, since that would delete what the user keeps in it.
    fs->addFile(backup + QStringLiteral("/notes.txt"), "the user's notes");
    const auto preview = handMadePreview("export A=1\n", "export A=1\nexport B=2\n");

    try {
        writer.apply(preview);
        ADD_FAILURE() << "apply succeeded";
    } catch (const FileAppendWriter::WriteError &error) {
        // The failure belongs to the backup, and the profile must stay unchanged because its
        // earlier text could not be saved.
        EXPECT_EQ(error.kind(), FileAppendWriter::WriteError::Kind::backupFailed);
    }
    EXPECT_EQ(fs->contents(backup + QStringLiteral("/notes.txt")), QByteArray("the user's notes"));
    EXPECT_EQ(contents(zprofile), QStringLiteral("export A=1\n"));
}

// apply has to test alreadySet before it does anything else. Otherwise it would replace a useful
// older backup with a copy of an unchanged file.
TEST_F(FileAppendWriterTest, applying_an_already_set_preview_touches_nothing)
{
    fs->addFile(zprofile, "export JAVA_HOME=/x\n");
    fs->addFile(backup, "old backup");
    auto preview = handMadePreview("export JAVA_HOME=/x\n", "export JAVA_HOME=/x\n");
    preview.alreadySet = true;
    // Cleared to match what append returns when the presence text is found.
    preview.linesAdded.clear();
    writer.apply(preview);
    EXPECT_TRUE(fs->log().isEmpty());
    EXPECT_EQ(contents(backup), QStringLiteral("old backup"));

    // Here the target is missing and the previewed text is empty, the same state as a first
    // append, which does create an empty backup. The flag alone must prevent that.
    auto missing = handMadePreview({}, {});
    missing.alreadySet = true;
    missing.path = QUrl::fromLocalFile(home + QStringLiteral("/.zshrc"));
    missing.backupPath = QUrl::fromLocalFile(home + QStringLiteral("/.zshrc.bak"));
    writer.apply(missing);
    EXPECT_FALSE(fs->fileExists(home + QStringLiteral("/.zshrc.bak")));
    EXPECT_TRUE(fs->log().isEmpty());
}

// One backup is kept, not a history: after two appends it holds the text with the first block, and
// the text from before both is no longer stored anywhere.
TEST_F(FileAppendWriterTest, a_second_change_replaces_the_backup_with_the_text_after_the_first)
{
    fs->addFile(zprofile, "export A=1\n");
    // This text occurs nowhere in the file, so both calls append although the second finds the
    // shellenv line already there.
    const auto first = appendShellenv(QStringLiteral("never present"));
    const auto second = appendShellenv(QStringLiteral("never present"));
    EXPECT_EQ(second.originalContents, first.proposedContents);
    EXPECT_EQ(contents(backup), first.proposedContents);
    EXPECT_EQ(contents(zprofile), second.proposedContents);
    // Keeps just the commit entries: within each append the backup goes in before the file.
    EXPECT_EQ(fs->log().filter(QStringLiteral("commit ")),
        (QStringList {
            "commit " + backup, "commit " + zprofile, "commit " + backup, "commit " + zprofile }));
}

// apply takes both paths from the preview and not from the writer's own target, so a preview stays
// tied to the file it was made from.
TEST_F(FileAppendWriterTest, apply_writes_the_snapshot_to_the_previews_own_paths)
{
    const QString zshrc = home + QStringLiteral("/.zshrc");
    fs->addFile(zshrc, "as previewed\n");
    auto preview
        = handMadePreview(QStringLiteral("as previewed\n"), QStringLiteral("as previewed\nnew\n"));
    preview.path = QUrl::fromLocalFile(zshrc);
    preview.backupPath = QUrl::fromLocalFile(zshrc + QStringLiteral(".bak"));

    writer.apply(preview); // the writer targets ~/.zprofile, which stays missing

    EXPECT_EQ(contents(zshrc), QStringLiteral("as previewed\nnew\n"));
    EXPECT_EQ(contents(zshrc + QStringLiteral(".bak")), QStringLiteral("as previewed\n"));
    EXPECT_FALSE(fs->fileExists(zprofile));
}

// Another editor or run changed the file between the preview and the user's Apply.
TEST_F(FileAppendWriterTest, apply_refuses_a_preview_of_text_the_file_no_longer_holds)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> onDisk; // none: the file is gone
        QString previewedFrom;
    };
    // The comparison is with the text the preview started from. A missing file differs from a
    // preview of "export A=1\n", and a file that now has text differs from a preview made when
    // there was none. Applying either would drop the newer state without notice.
    const Case cases[] = {
        { "a line appended since", QByteArray("export A=1\nexport LATER=1\n"),
            QStringLiteral("export A=1\n") },
        { "created since", QByteArray("export NEW=1\n"), QString() },
        { "removed since", std::nullopt, QStringLiteral("export A=1\n") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        writer.fs = fs;
        if (c.onDisk)
            fs->addFile(zprofile, *c.onDisk);
        fs->addFile(backup, "old backup");
        const auto preview = handMadePreview(c.previewedFrom, c.previewedFrom + "export B=2\n");
        try {
            writer.apply(preview);
            ADD_FAILURE() << "apply succeeded";
        } catch (const FileAppendWriter::WriteError &error) {
            EXPECT_EQ(error.kind(), FileAppendWriter::WriteError::Kind::changedSincePreview);
            EXPECT_TRUE(error.localizedDescription().contains(zprofile));
        }
        // Both sides are optional, so in the removed case this also checks that apply did not
        // create the file again.
        EXPECT_EQ(fs->contents(zprofile), c.onDisk);
        EXPECT_EQ(contents(backup), QStringLiteral("old backup"));
        // The mismatch is found before anything is staged, which is why the old backup survives
        // here.
        EXPECT_TRUE(fs->log().isEmpty());
    }
}

// The file system finds another program's change only as the new file is put in place, after the
// backup of the previewed text is saved: the file keeps the other program's text.
TEST_F(FileAppendWriterTest, a_change_found_only_as_the_file_is_replaced_is_refused_and_kept)
{
    fs->addFile(zprofile, "export A=1\n");
    fs->addFile(backup, "old backup");
    // Simulates another program writing at the last moment. The hook runs when the profile is
    // about to be committed, so the comparison at the start of apply has already passed and the
    // new backup is in place.
    fs->beforeCommit(zprofile, [&] { fs->addFile(zprofile, "export A=1\nexport LATER=1\n"); });
    const auto preview = handMadePreview("export A=1\n", "export A=1\nexport B=2\n");
    try {
        writer.apply(preview);
        ADD_FAILURE() << "apply succeeded";
    } catch (const FileAppendWriter::WriteError &error) {
        EXPECT_EQ(error.kind(), FileAppendWriter::WriteError::Kind::changedSincePreview);
        // The message has to name both files: the user needs to know that the profile kept the
        // other program's text and where the text behind the preview can be found.
        EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("Couldn't write file: ") + zprofile
                + QStringLiteral(" changed while the change was being made; it was left as it is, "
                                 "and ")
                + backup + QStringLiteral(" holds the text the change was prepared from."));
    }
    EXPECT_EQ(contents(zprofile), QStringLiteral("export A=1\nexport LATER=1\n"));
    // Unlike a mismatch found at the start, this one costs the old backup, because the backup had
    // been committed before the change was noticed.
    EXPECT_EQ(contents(backup), QStringLiteral("export A=1\n"));
}

// A line is active when it contains one of the needles, in the same case, and its first character
// after white space is not a hash. A hash further along does not make it a comment. Missing and
// undecodable files give false where append would throw for the latter.
TEST_F(FileAppendWriterTest, active_lines_skip_comments_and_split_at_every_line_end)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: missing
        QStringList needles;
        bool expected;
    };
    // The control characters matter because each ends a line. In "alias a=b\r# mise activate\r"
    // the carriage return starts a new line that begins with a hash, so nothing is active; taken
    // as one line it would begin with alias, contain the needle and wrongly give true. NEL, U+2028
    // and U+2029 are given as their UTF-8 bytes. A no-break space before the hash counts as white
    // space.
    const Case cases[] = {
        { "missing file", std::nullopt, { "mise activate" }, false },
        { "active line", QByteArray("eval \"$(mise activate zsh)\"\n"), { "mise activate" }, true },
        { "with the shims option", QByteArray("eval \"$(mise activate zsh --shims)\""),
            { "mise activate" }, true },
        { "commented out", QByteArray("# eval \"$(mise activate zsh)\"\n"), { "mise activate" },
            false },
        { "indented comment", QByteArray(" \t# eval \"$(mise activate zsh)\"\n"),
            { "mise activate" }, false },
        { "hash later in the line", QByteArray("source x # mise activate\n"), { "mise activate" },
            true },
        { "case differs", QByteArray("eval \"$(Mise Activate zsh)\"\n"), { "mise activate" },
            false },
        { "any of several needles", QByteArray("export PATH=\"$HOME/.jenv/bin:$PATH\"\n"),
            { "jenv init", ".jenv/bin" }, true },
        { "none of several needles", QByteArray("export PATH=/usr/bin\n"),
            { "jenv init", ".jenv/bin" }, false },
        { "comment after CR", QByteArray("alias a=b\r# mise activate\r"), { "mise activate" },
            false },
        { "comment after vertical tab", QByteArray("alias a=b\v# mise activate"),
            { "mise activate" }, false },
        { "comment after form feed", QByteArray("alias a=b\f# mise activate"), { "mise activate" },
            false },
        { "comment after NEL", QByteArray("alias a=b\xc2\x85# mise activate"), { "mise activate" },
            false },
        { "comment after U+2028", QByteArray("alias a=b\xe2\x80\xa8# mise activate"),
            { "mise activate" }, false },
        { "comment after U+2029", QByteArray("alias a=b\xe2\x80\xa9# mise activate"),
            { "mise activate" }, false },
        { "comment after no-break space", QByteArray("\xc2\xa0# mise activate"),
            { "mise activate" }, false },
        { "not valid UTF-8", QByteArray("eval \"$(mise activate zsh)\" \xff\n"),
            { "mise activate" }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        writer.fs = fs;
        if (c.file)
            fs->addFile(zprofile, *c.file);
        EXPECT_EQ(writer.hasActiveLine(c.needles), c.expected);
    }
}

// The line is there and active, but the read fails. The query answers false and does not throw, so
// false can also mean that the file could not be examined.
TEST_F(FileAppendWriterTest, an_unreadable_file_has_no_active_line)
{
    fs->addFile(zprofile, "eval \"$(mise activate zsh)\"\n");
    fs->failOn(FileOperation::readString, zprofile);
    EXPECT_FALSE(writer.hasActiveLine({ QStringLiteral("mise activate") }));
}

// Returns the raw bytes, so a byte-order mark or a carriage return stays visible to comparisons.
// The marker keeps a file that cannot be opened apart from an empty one. Links are followed.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Follows links, so for a linked profile this reports the target's mode. The mask drops the file
// type and keeps the permission bits with set-user-ID, set-group-ID and sticky; -1 means that stat
// failed and matches no real mode.
int permissionsOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

// The same paths on a real disk, in a temporary home.
class FileAppendWriterOnDiskTest : public ::testing::Test {
protected:
    // The folder is removed with the fixture. It must be declared first, since the path and then
    // the writer are built from it. If it could not be created its path is empty and zprofile
    // would become /.zprofile, which is why each test asserts isValid before it touches a file.
    QTemporaryDir home;
    QString zprofile = home.path() + QStringLiteral("/.zprofile");
    FileAppendWriter writer { QUrl::fromLocalFile(zprofile), std::make_shared<LiveFileSystem>() };

    static bool isLink(const QString &path) { return QFileInfo(path).isSymLink(); }
    // An assertion in a helper returns from the helper alone: a failing chmod is recorded, but the
    // calling test carries on.
    static void setPermissions(const QString &path, int permissions)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)), 0);
    }

    // Passes no presence text, so the result proposes a change even if the line is already in the
    // file.
    FileAppendWriter::DiffPreview previewOfExport() const
    {
        return writer.preview({ QStringLiteral("export B=2") }, QStringLiteral("Test"));
    }
};

TEST_F(FileAppendWriterOnDiskTest, first_change_creates_the_file_and_an_empty_backup)
{
    ASSERT_TRUE(home.isValid());
    // ZprofileWriter composes the block with its own label, while the plain writer applies it; the
    // preview carries all that apply needs.
    const auto preview = ZprofileWriter(writer).preview();
    EXPECT_TRUE(preview.wasCreated);
    EXPECT_FALSE(QFile::exists(zprofile)) << "a preview writes nothing";

    writer.apply(preview);

    EXPECT_EQ(bytesOf(zprofile + ".bak"), QByteArray());
    EXPECT_EQ(bytesOf(zprofile), preview.proposedContents.toUtf8());
    EXPECT_TRUE(bytesOf(zprofile).contains(" Veltrim \xe2\x80\x94 Java configuration\n"));
}

TEST_F(FileAppendWriterOnDiskTest, later_changes_keep_the_users_bytes_and_replace_the_backup)
{
    ASSERT_TRUE(home.isValid());
    // Mixes non-ASCII text, a CR LF and a last line without a line feed, so any normalising of
    // line ends or encoding would show up in the backup or the file.
    const QByteArray original = "# Jörg's profile ☕\r\nalias ll='ls -l'";
    qora::test::writeFile(zprofile, original);
    qora::test::writeFile(zprofile + ".bak", "a backup from an older change\n");

    const auto first = writer.append(
        { shellenvLine }, QStringLiteral("Homebrew shellenv"), QStringLiteral("never present"));
    EXPECT_EQ(bytesOf(zprofile + ".bak"), original);
    // The original has no final line feed, so two are added before the hash that opens the header.
    EXPECT_TRUE(bytesOf(zprofile).startsWith(original + "\n\n# "));

    // The line added by the first call contains this presence text, so the second call has nothing
    // to do.
    const auto second = writer.append(
        { shellenvLine }, QStringLiteral("Homebrew shellenv"), QStringLiteral("brew shellenv"));
    EXPECT_TRUE(second.alreadySet);
    EXPECT_EQ(bytesOf(zprofile + ".bak"), original) << "an already-set change keeps the backup";
    EXPECT_EQ(bytesOf(zprofile), first.proposedContents.toUtf8());
}

// The backup must copy the file's bytes, not re-encode the previewed text, because that text no
// longer has the byte-order mark.
TEST_F(FileAppendWriterOnDiskTest, the_backup_is_the_file_byte_for_byte_and_as_private_as_the_file)
{
    ASSERT_TRUE(home.isValid());
    struct Case {
        const char *name;
        QByteArray bytes;
        int permissions;
    };
    const Case cases[] = {
        { "byte-order mark, owner only", "\xEF\xBB\xBF# profile\nexport A=1\n", 0600 },
        { "CR LF, group may read", "alias a=b\r\n", 0640 },
        { "no final line feed", "export A=1", 0644 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qora::test::writeFile(zprofile, c.bytes);
        setPermissions(zprofile, c.permissions);
        qora::test::writeFile(zprofile + ".bak", "an older backup, readable by all\n");
        // The older backup is readable by all. Were its mode kept, replacing it would expose the
        // text of a profile that its owner had restricted to 0600.
        setPermissions(zprofile + ".bak", 0644);

        const auto preview = previewOfExport();
        EXPECT_FALSE(preview.originalContents.startsWith(QChar(0xFEFF)));
        writer.apply(preview);

        // The mark is missing from both preview texts, so the expected file is the mark, if there
        // was one, followed by the proposed text in UTF-8.
        const QByteArray byteOrderMark = c.bytes.startsWith("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
        EXPECT_EQ(bytesOf(zprofile + ".bak"), c.bytes);
        EXPECT_EQ(permissionsOf(zprofile + ".bak"), c.permissions);
        EXPECT_EQ(bytesOf(zprofile), byteOrderMark + preview.proposedContents.toUtf8());
        EXPECT_EQ(permissionsOf(zprofile), c.permissions);
        EXPECT_TRUE(bytesOf(zprofile).startsWith(c.bytes));
        // Lists hidden files too, so a temporary file left over from staging would be noticed.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { ".zprofile", ".zprofile.bak" }));
    }
}

// A linked profile is written through to its target, so the link survives and a folder of managed
// settings gets the change. The backup goes beside the link as a regular file, with the text and
// the mode of the target.
TEST_F(FileAppendWriterOnDiskTest, a_linked_profile_is_changed_where_it_lives_and_backed_up_here)
{
    ASSERT_TRUE(home.isValid());
    const QString kept = home.path() + QStringLiteral("/dotfiles/zprofile");
    qora::test::writeFile(kept, "export A=1\n");
    setPermissions(kept, 0600);
    ASSERT_TRUE(QFile::link(kept, zprofile));

    const auto preview = previewOfExport();
    writer.apply(preview);

    EXPECT_TRUE(isLink(zprofile));
    EXPECT_EQ(bytesOf(kept), preview.proposedContents.toUtf8());
    EXPECT_EQ(permissionsOf(kept), 0600);
    EXPECT_FALSE(isLink(zprofile + ".bak"));
    EXPECT_EQ(bytesOf(zprofile + ".bak"), QByteArray("export A=1\n"));
    EXPECT_EQ(permissionsOf(zprofile + ".bak"), 0600);
}

// ~/.zprofile planted as a link to a file of another user in a folder that anyone may write.
TEST_F(
    FileAppendWriterOnDiskTest, a_link_to_another_users_file_is_refused_and_both_stay_as_they_were)
{
    ASSERT_TRUE(home.isValid());
    // Giving a file to another user takes root rights, so the test is skipped for ordinary users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the planted file another owner";
    const QString shared = home.path() + QStringLiteral("/shared");
    const QString theirs = shared + QStringLiteral("/zprofile");
    qora::test::writeFile(theirs, "export THEIRS=1\n");
    // Anyone may create files in this folder, and the sticky bit keeps users from removing each
    // other's, as is usual for /tmp.
    setPermissions(shared, 01777);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(theirs, zprofile));

    // Previewing through the link still works, since it only reads; the refusal comes in apply.
    const auto preview = previewOfExport();
    try {
        writer.apply(preview);
        ADD_FAILURE() << "applied through the link";
    } catch (const FileAppendWriter::WriteError &error) {
        EXPECT_EQ(error.kind(), FileAppendWriter::WriteError::Kind::writeFailed);
        EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("Couldn't write file: The file “.zprofile” couldn’t be saved because it "
                           "links to “")
                + theirs + QStringLiteral("”, a file that belongs to another user."));
    }

    EXPECT_EQ(bytesOf(theirs), QByteArray("export THEIRS=1\n"));
    // Checked besides the contents because replacing the file with a new one of the same text
    // would change its owner.
    EXPECT_EQ(QFileInfo(theirs).ownerId(), 65534u);
    EXPECT_TRUE(isLink(zprofile));
    EXPECT_EQ(QFileInfo(zprofile).symLinkTarget(), theirs);
    // There is no .zprofile.bak in the list: the link is refused before the backup is put in
    // place, and nothing staged is left behind in either folder.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { ".zprofile", "shared" }));
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "zprofile" });
}

// A link at the backup path is treated unlike one at the profile path. Following it would
// overwrite an unrelated file with the profile's text, so the link itself is replaced by a regular
// file.
TEST_F(FileAppendWriterOnDiskTest, a_link_where_the_backup_goes_is_replaced_never_followed)
{
    ASSERT_TRUE(home.isValid());
    const QString elsewhere = home.path() + QStringLiteral("/someone-elses-file");
    qora::test::writeFile(elsewhere, "not ours\n");
    qora::test::writeFile(zprofile, "export A=1\n");
    ASSERT_TRUE(QFile::link(elsewhere, zprofile + ".bak"));

    writer.apply(previewOfExport());

    EXPECT_EQ(bytesOf(elsewhere), QByteArray("not ours\n"));
    EXPECT_FALSE(isLink(zprofile + ".bak"));
    EXPECT_EQ(bytesOf(zprofile + ".bak"), QByteArray("export A=1\n"));
}

TEST_F(FileAppendWriterOnDiskTest, a_profile_link_that_leads_to_no_regular_file_changes_nothing)
{
    ASSERT_TRUE(home.isValid());
    const QString pipe = home.path() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    qora::test::writeFile(zprofile + ".bak", "old backup\n");
    // The first target exists but is not a regular file; the second does not exist, which makes
    // the profile a dangling link. Neither may be taken for a missing profile that can be created.
    const QStringList targets { pipe, home.path() + QStringLiteral("/gone") };
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        // Removes the link and not its target, so the pipe outlives the first round.
        QFile::remove(zprofile);
        ASSERT_TRUE(QFile::link(target, zprofile));
        // Opening a pipe for reading normally waits until some process opens it for writing. The
        // attempt runs on its own thread so that such a wait fails the test instead of hanging it.
        // Either the preview or apply may be the one to throw.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                writer.apply(previewOfExport());
                return std::string("applied");
            } catch (const Error &error) {
                return error.localizedDescription().toStdString();
            }
        });
        // After ten seconds the attempt counts as blocked. Opening the writing end releases the
        // reader, and closing it at the end of this block lets the read finish; without that,
        // get() below would wait forever.
        if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            QFile unblock(pipe);
            unblock.open(QIODevice::WriteOnly);
            ADD_FAILURE() << "the preview blocked on the pipe";
        }
        EXPECT_NE(attempt.get(), "applied");
        EXPECT_TRUE(isLink(zprofile));
        EXPECT_EQ(bytesOf(zprofile + ".bak"), QByteArray("old backup\n"));
    }
    // Nothing may be created at the far end of the dangling link.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/gone")));
    // QDir::System is needed for the pipe and the dangling link to be listed at all.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        (QStringList { ".zprofile", ".zprofile.bak", "pipe" }));
}

// A full disk at every level, from nothing free to room enough: each apply either leaves the whole
// new file and the whole backup, or fails and leaves the file and the old backup as they were.
TEST(FileAppendWriterOnAFullDisk, every_fill_level_ends_complete_or_untouched)
{
    qora::test::SmallVolume volume(160 * 1024);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.unavailableReason().toStdString();
    const QString profile = volume.path() + QStringLiteral("/.zprofile");
    const QString backupPath = profile + QStringLiteral(".bak");
    // 12,411 bytes, as in the report of the fault: all of it fits a single buffered write.
    QByteArray original = "\xEF\xBB\xBF# Jörg's profile\n";
    // Each added line is at most 21 bytes, so the loop ends between 12,387 and 12,407 bytes. That
    // leaves room for the last line to reach exactly 12,411 with 3 to 23 hashes and a line feed.
    // The current size in each alias makes the lines differ, so misplaced bytes would be noticed.
    while (original.size() < 12411 - 24)
        original += "alias l" + QByteArray::number(original.size()) + "='ls -l'\n";
    original += QByteArray(12411 - original.size() - 1, '#') + '\n';
    ASSERT_EQ(original.size(), 12411);
    // Differs from the profile in both size and content, so a backup that was partly replaced
    // matches neither expected text.
    const QByteArray oldBackup = QByteArray(5000, 'b') + '\n';
    FileAppendWriter writer(QUrl::fromLocalFile(profile), std::make_shared<LiveFileSystem>());

    int completed = 0;
    int refused = 0;
    // Both files are written and the preview is made before the space is taken away, so apply is
    // the one step that meets the full disk.
    volume.forEachFillLevel([&](qint64 free) {
        qora::test::writeFile(profile, original);
        ::chmod(QFile::encodeName(profile).constData(), 0600);
        qora::test::writeFile(backupPath, oldBackup);
        const auto preview = ZprofileWriter(writer).preview();
        volume.leaveFree(free);

        try {
            writer.apply(preview);
            ++completed;
            // The preview's text lacks the byte-order mark that the file begins with, so it is put
            // back for the comparison.
            EXPECT_EQ(bytesOf(profile), "\xEF\xBB\xBF" + preview.proposedContents.toUtf8());
            EXPECT_EQ(bytesOf(backupPath), original);
            EXPECT_EQ(permissionsOf(backupPath), 0600);
        } catch (const FileAppendWriter::WriteError &error) {
            ++refused;
            // Running out of space must be the reason given; a failure of another kind would
            // otherwise be counted as a proper refusal.
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("enough space")))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(bytesOf(profile), original);
            EXPECT_EQ(bytesOf(backupPath), oldBackup);
        }
        // Holds for both outcomes: the profile keeps its mode, and no partly written temporary
        // file stays behind to use up the little space there is.
        EXPECT_EQ(permissionsOf(profile), 0600);
        EXPECT_EQ(volume.entries(), (QStringList { ".zprofile", ".zprofile.bak" }));
    });
    // Each outcome must occur at least once. If every level succeeded or every level failed, half
    // of the checks above would never have run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(completed, 0);
}

} // namespace
