// The writer against other processes on a real disk: another copy of the application applying to
// the same profile, another program appending to it without a lock, and the application killed
// in the middle of a change. Every round asserts what must hold whatever the timing was; none
// asserts how long anything took.

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace qora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto processBound = std::chrono::seconds(60); // the slowest build on a busy machine

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names in `folder`, hidden ones included, read straight from the folder.
QStringList entriesOf(const QString &folder)
{
    QStringList names;
    if (DIR *directory = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = ::readdir(directory)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != u"." && name != u"..")
                names.append(name);
        }
        ::closedir(directory);
    }
    names.sort();
    return names;
}

// One run of the helper program, spoken to through its standard input and output.
class Helper {
public:
    explicit Helper(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VLT_PROFILE_WRITE_HELPER), arguments);
        m_started = m_process.waitForStarted(int(processBound.count() * 1000));
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool started() const { return m_started; }
    /// The next line, without its line feed; empty when the helper ended first.
    QByteArray line()
    {
        const auto deadline = Clock::now() + processBound;
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || Clock::now() > deadline)
                return m_process.readAll().trimmed();
            m_process.waitForReadyRead(100);
        }
        return m_process.readLine().chopped(1);
    }
    void say(const QByteArray &text)
    {
        m_process.write(text + '\n');
        m_process.waitForBytesWritten();
    }
    bool finish() { return m_process.waitForFinished(int(processBound.count() * 1000)); }
    QByteArray rest() { return m_process.readAll(); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    bool m_started = false;
};

// A previewing helper: its proposed text once it has read the file.
struct Applier {
    explicit Applier(const QString &profile, const QString &line)
        : helper({ QStringLiteral("apply"), profile, line })
    {
        const QByteArray first = helper.line();
        if (first.startsWith("proposed "))
            proposed = QByteArray::fromHex(first.mid(9));
        previewed = helper.line() == "previewed";
    }
    Helper helper;
    QByteArray proposed;
    bool previewed = false;
};

class FileAppendWriterRaces : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QTemporaryDir home;
    const QString profile = home.filePath(QStringLiteral(".zprofile"));
    const QString backup = profile + QStringLiteral(".bak");
};

// Two windows, or the application started twice: both preview the same text, then both apply at
// once. One change is made and the other is refused as changed; no block is ever lost.
TEST_F(FileAppendWriterRaces, of_two_applies_racing_on_one_file_one_is_made_and_the_other_refused)
{
    const QByteArray original = "export A=1\n";
    constexpr int rounds = 100;
    int firstWon = 0;
    int secondWon = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::writeFile(profile, original);
        test::writeFile(backup, "an older backup\n");
        Applier first(profile, QStringLiteral("export WINNER=first"));
        Applier second(profile, QStringLiteral("export WINNER=second"));
        ASSERT_TRUE(first.previewed && second.previewed);

        first.helper.say("go");
        second.helper.say("go");
        const QByteArray firstOutcome = first.helper.line();
        const QByteArray secondOutcome = second.helper.line();

        const QByteArray outcomes = firstOutcome + " and " + secondOutcome;
        ASSERT_TRUE(outcomes == "applied and changed" || outcomes == "changed and applied")
            << outcomes.toStdString();
        const Applier &winner = firstOutcome == "applied" ? first : second;
        (firstOutcome == "applied" ? firstWon : secondWon) += 1;
        EXPECT_EQ(bytesOf(profile), winner.proposed);
        EXPECT_EQ(bytesOf(backup), original);
        EXPECT_EQ(entriesOf(home.path()), (QStringList { ".zprofile", ".zprofile.bak" }));
    }
    std::cout << "[          ] " << rounds << " rounds: the first helper's change made " << firstWon
              << " times, the second's " << secondWon << " times, the other refused each time\n";
}

// Records when the change of the profile starts to be put in place: an append that had completed
// before then was in the file when it was replaced.
class CommitClock : public LiveFileSystem {
public:
    explicit CommitClock(QString profile)
        : m_profile(std::move(profile))
    {
    }
    std::unique_ptr<StagedFile> stageFile(
        const QByteArray &data, const QUrl &url, const WriteOptions &options) override
    {
        auto staged = LiveFileSystem::stageFile(data, url, options);
        if (url.toLocalFile() != m_profile)
            return staged;
        return std::make_unique<Timed>(std::move(staged), *this);
    }
    std::optional<Clock::time_point> commitStart() const
    {
        std::lock_guard lock(m_mutex);
        return m_commitStart;
    }

private:
    class Timed final : public StagedFile {
    public:
        Timed(std::unique_ptr<StagedFile> inner, CommitClock &clock)
            : m_inner(std::move(inner))
            , m_clock(clock)
        {
        }
        void commit() override
        {
            {
                std::lock_guard lock(m_clock.m_mutex);
                m_clock.m_commitStart = Clock::now();
            }
            m_inner->commit();
        }

    private:
        std::unique_ptr<StagedFile> m_inner;
        CommitClock &m_clock;
    };

    QString m_profile;
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_commitStart;
};

// Another program appends line after line, without a lock, while the change is applied. Whatever
// it had written before the change was put in place is in the result, or the change is refused
// and the file keeps it; no line is ever lost or doubled.
TEST_F(FileAppendWriterRaces, an_append_by_another_program_is_never_lost_while_a_change_is_made)
{
    const QByteArray original = "export A=1\n";
    constexpr int rounds = 200;
    constexpr int lines = 30;
    int made = 0;
    int refusedBefore = 0;
    int refusedWhilePutInPlace = 0;
    int appendsDuringTheChange = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::writeFile(profile, original);
        test::writeFile(backup, "an older backup\n");
        // From one line after another to a line every few milliseconds, around the time a change
        // takes to be made.
        const int pause = (round * 37) % 3000;
        Helper appender(
            { QStringLiteral("append"), profile, QString::number(lines), QString::number(pause) });
        ASSERT_TRUE(appender.started());
        // The preview is read while the other program is busy.
        ASSERT_TRUE(test::waitUntil(
            [&] { return QFileInfo(profile).size() > original.size() || !appender.running(); },
            processBound));

        auto fs = std::make_shared<CommitClock>(profile);
        const FileAppendWriter writer(QUrl::fromLocalFile(profile), fs);
        const auto preview
            = writer.preview({ QStringLiteral("export MADE=1") }, QStringLiteral("Test"));
        enum class Outcome { made, refused, refusedLate } outcome = Outcome::made;
        try {
            writer.apply(preview);
        } catch (const FileAppendWriter::WriteError &error) {
            ASSERT_EQ(error.kind(), FileAppendWriter::WriteError::Kind::changedSincePreview)
                << error.localizedDescription().toStdString();
            outcome = fs->commitStart() ? Outcome::refusedLate : Outcome::refused;
        }
        const bool stillAppending = appender.running();
        ASSERT_TRUE(appender.finish());

        // When each line's write had returned.
        QList<std::pair<int, Clock::time_point>> completed;
        for (const QByteArray &entry : appender.rest().split('\n')) {
            const QList<QByteArray> fields = entry.split(' ');
            if (fields.size() == 2)
                completed.append({ fields[0].toInt(),
                    Clock::time_point(std::chrono::nanoseconds(fields[1].toLongLong())) });
        }
        ASSERT_EQ(completed.size(), lines);
        const std::optional<Clock::time_point> putInPlace = fs->commitStart();
        if (stillAppending && putInPlace && completed.last().second > *putInPlace)
            ++appendsDuringTheChange;

        const QByteArray result = bytesOf(profile);
        QByteArray appended = result;
        switch (outcome) {
        case Outcome::made:
            ++made;
            ASSERT_TRUE(result.startsWith(preview.proposedContents.toUtf8()))
                << "not the reviewed change: " << result.left(200).toStdString();
            EXPECT_EQ(bytesOf(backup), preview.originalContents.toUtf8());
            appended.remove(0, preview.proposedContents.toUtf8().size());
            appended.prepend(preview.originalContents.toUtf8());
            break;
        case Outcome::refused:
            ++refusedBefore;
            EXPECT_EQ(bytesOf(backup), QByteArray("an older backup\n"));
            break;
        case Outcome::refusedLate:
            ++refusedWhilePutInPlace;
            EXPECT_EQ(bytesOf(backup), preview.originalContents.toUtf8());
            break;
        }
        ASSERT_TRUE(appended.startsWith(original));
        QList<QByteArray> found = appended.mid(original.size()).split('\n');
        ASSERT_EQ(found.takeLast(), QByteArray()) << "a line was cut";
        QSet<int> seen;
        for (const QByteArray &line : found) {
            ASSERT_TRUE(line.startsWith("appended "))
                << "a line of neither: " << line.toStdString();
            EXPECT_FALSE(seen.contains(line.mid(9).toInt())) << "doubled: " << line.toStdString();
            seen.insert(line.mid(9).toInt());
        }
        for (const auto &[n, when] : completed) {
            if (!putInPlace || when < *putInPlace) {
                EXPECT_TRUE(seen.contains(n)) << "appended " << n << " was lost";
            }
        }
        EXPECT_EQ(entriesOf(home.path()), (QStringList { ".zprofile", ".zprofile.bak" }));
    }
    std::cout << "[          ] " << rounds << " rounds with another program appending: " << made
              << " changes made, " << refusedBefore << " refused when the copy was staged, "
              << refusedWhilePutInPlace << " refused while it was put in place; in "
              << appendsDuringTheChange
              << " rounds it was still appending when the change was put in place\n";
}

// The application killed at every stage of a change to a 2 MiB profile: the profile is always
// either as it was or exactly the reviewed change, its backup holds the text before that change,
// and whatever staged copy the kill left beside them is gone after the next change, while the
// user's files of similar names stay.
TEST_F(
    FileAppendWriterRaces, a_kill_at_any_stage_leaves_the_file_whole_and_the_next_change_clears_up)
{
    QByteArray original = "# a long profile\n";
    while (original.size() < (2 << 20))
        original += "alias l" + QByteArray::number(original.size()) + "='ls -l'\n";
    const QByteArray olderBackup = "an older backup\n";
    const QMap<QString, QByteArray> usersFiles {
        { "..zprofile.vlt-0123456789abcdef", "the user's own" },
        { "..zprofile.bak.vlt-0123456789abcdef01234567", "the user's own too" },
        { ".zprofile.vlt-notes", "notes" },
    };
    for (auto it = usersFiles.begin(); it != usersFiles.end(); ++it)
        test::writeFile(home.filePath(it.key()), it.value());
    QStringList expectedEntries = usersFiles.keys() + QStringList { ".zprofile", ".zprofile.bak" };
    expectedEntries.sort();

    // When to kill: at once, once a staged backup or profile shows, once the backup is in place,
    // once the profile has been replaced.
    const auto stagedBackup = [&] {
        for (const QString &name : entriesOf(home.path()))
            if (name.startsWith("..zprofile.bak.vlt-") && !usersFiles.contains(name))
                return true;
        return false;
    };
    const auto stagedProfile = [&] {
        for (const QString &name : entriesOf(home.path()))
            if (name.startsWith("..zprofile.vlt-") && !usersFiles.contains(name))
                return true;
        return false;
    };
    const auto backupInPlace = [&] { return QFileInfo(backup).size() == original.size(); };
    const QList<std::function<bool()>> triggers {
        [] { return true; },
        stagedBackup,
        stagedProfile,
        backupInPlace,
        [&] {
            struct stat now;
            return ::stat(QFile::encodeName(profile).constData(), &now) == 0
                && qint64(now.st_size) != original.size();
        },
    };

    constexpr int rounds = 80;
    int unchanged = 0;
    int changed = 0;
    int leftBehind = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::writeFile(profile, original);
        test::writeFile(backup, olderBackup);
        Applier applier(profile, QStringLiteral("export KILLED=1"));
        ASSERT_TRUE(applier.previewed);
        const auto &trigger = triggers[round % triggers.size()];
        applier.helper.say("go");
        const auto deadline = Clock::now() + processBound;
        while (!trigger() && applier.helper.running() && Clock::now() < deadline)
            std::this_thread::yield(); // the helper it races needs the processor more
        applier.helper.kill();

        const QByteArray result = bytesOf(profile);
        if (result == original) {
            ++unchanged;
            const QByteArray saved = bytesOf(backup);
            EXPECT_TRUE(saved == olderBackup || saved == original);
        } else {
            ++changed;
            EXPECT_EQ(result, applier.proposed) << "neither the file as it was nor the change";
            EXPECT_EQ(bytesOf(backup), original);
        }
        if (entriesOf(home.path()) != expectedEntries)
            ++leftBehind;

        const FileAppendWriter next(
            QUrl::fromLocalFile(profile), std::make_shared<LiveFileSystem>());
        const auto preview
            = next.preview({ QStringLiteral("export NEXT=1") }, QStringLiteral("Next"));
        next.apply(preview);
        EXPECT_EQ(bytesOf(profile), preview.proposedContents.toUtf8());
        EXPECT_EQ(entriesOf(home.path()), expectedEntries);
    }
    for (auto it = usersFiles.begin(); it != usersFiles.end(); ++it)
        EXPECT_EQ(bytesOf(home.filePath(it.key())), it.value()) << it.key().toStdString();
    std::cout << "[          ] " << rounds << " kills: the profile unchanged " << unchanged
              << " times, changed " << changed << " times; " << leftBehind
              << " kills left files of ours beside it\n";
}

} // namespace
} // namespace qora
