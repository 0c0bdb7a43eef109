// Login files that start background jobs holding the shell's output (an agent, an update check,
// a `sleep &`): the probe, the verifier and a streamed run read the shell's answer as soon as the
// shell has exited, and the jobs go on. Real /bin/zsh, started by the live runner, in a temporary
// home folder whose login files play the user's.

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <ostream>
#include <sys/types.h>

namespace qora {
namespace {

using namespace std::chrono_literals;

// Far longer than a run may take; a run that waits for the jobs hits it and loses its answer.
constexpr auto runLimit = std::chrono::milliseconds(10s);

// Prints a line after `seconds`, then marks that it got that far in "$HOME/job.done".
QByteArray updateCheck(int seconds)
{
    return "{ sleep " + QByteArray::number(seconds)
        + "; echo 'a new version is available'; echo finished > \"$HOME/job.done\" } &!\n"
          "echo $! >> \"$HOME/job.pid\"\n";
}

struct Job {
    const char *name;
    QByteArray start; // shell code that starts the job and writes its process id to "$1"
};

// Each job holds the shell's output, outlives every run of the test and adds its id to a file.
const Job jobs[] = {
    { "a sleep in a subshell", "(sleep 600 & echo $! >> \"$HOME/job.pid\")\n" },
    { "a disowned agent", "sh -c 'echo $$ >> \"$HOME/job.pid\"; exec sleep 600' &!\n" },
    { "an update check that answers later", updateCheck(3) },
};

void PrintTo(const Job &job, std::ostream *out)
{
    *out << job.name;
}

class LeftBehindJobs : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::shared_ptr<test::TemporaryHomeRunner> runner;
    QString jdkHome;

    // Login files whose set-up is right, and which start `job`.
    void prepare(const QByteArray &job)
    {
        if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
            GTEST_SKIP() << "/bin/zsh is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(home.isValid());
        runner = std::make_shared<test::TemporaryHomeRunner>(home.path());
        jdkHome = home.path() + QStringLiteral("/jdk 25/Contents/Home");
        test::writeFile(home.filePath(QStringLiteral("bin/java")),
            "#!/bin/sh\necho 'openjdk version \"25\" 2025-09-16 LTS' >&2\n", true);
        // The job starts in both login files that an interactive login shell reads: two per shell.
        test::writeFile(home.filePath(QStringLiteral(".zprofile")),
            "export JAVA_HOME=\"$HOME/jdk 25/Contents/Home\"\n" + job);
        test::writeFile(
            home.filePath(QStringLiteral(".zshrc")), "export PATH=\"$HOME/bin:$PATH\"\n" + job);
    }

    void TearDown() override
    {
        // Only the jobs of this test, by their ids.
        for (const pid_t job : m_jobs)
            ::kill(job, SIGKILL);
    }

    // The jobs of the `shells` that just ended: all still running. Every job that has written its
    // id is remembered for the clean-up, whatever the outcome.
    void expectTheJobsGoOn(int shells = 1)
    {
        QFile file(home.filePath(QStringLiteral("job.pid")));
        QList<QByteArray> ids;
        const bool allThere = test::waitUntil([&] {
            ids.clear();
            if (file.open(QIODevice::ReadOnly)) {
                ids = file.readAll().split('\n');
                file.close();
            }
            ids.removeAll(QByteArray());
            return ids.size() == 2 * shells;
        });
        for (const QByteArray &id : ids) {
            const pid_t job = pid_t(id.toInt());
            ASSERT_GT(job, 0);
            m_jobs.append(job);
            EXPECT_EQ(::kill(job, 0), 0) << "the job was stopped";
        }
        EXPECT_TRUE(allThere) << ids.size() << " jobs";
    }

private:
    QList<pid_t> m_jobs;
};

class LeftBehindJobsLiveTest : public LeftBehindJobs, public ::testing::WithParamInterface<Job> {
protected:
    void SetUp() override { prepare(GetParam().start); }
};

TEST_P(LeftBehindJobsLiveTest, the_probe_reads_JAVA_HOME_as_soon_as_the_shell_has_exited)
{
    const Probes probes { ShellRunner(runner), std::make_shared<test::FakeFileSystem>(), runLimit };

    EXPECT_EQ(probes.gather().javaHomeInActiveShell, std::optional<QString>(jdkHome));
    expectTheJobsGoOn();
}

TEST_P(LeftBehindJobsLiveTest, the_verifier_passes_a_correct_set_up)
{
    const Verifier::Result result = Verifier { ShellRunner(runner), runLimit }.verify();

    EXPECT_EQ(result.javaVersionExitCode, 0);
    EXPECT_TRUE(result.javaVersionOutput.contains(QLatin1String("openjdk version \"25\"")))
        << result.javaVersionOutput.toStdString();
    EXPECT_EQ(result.javaHomeValue, std::optional<QString>(jdkHome));
    EXPECT_TRUE(result.isPassing(true));
    expectTheJobsGoOn(2);
}

TEST_P(LeftBehindJobsLiveTest, a_streamed_run_ends_with_the_shell_and_every_line_it_wrote)
{
    const QString script
        = QStringLiteral("for i in 1 2 3; do print -r -- \"line $i\"; done; exit 4");
    const QList<StreamEvent> events = test::collectToEnd(
        ShellRunner(runner).stream(QStringLiteral("/bin/zsh"), { QStringLiteral("-ilc"), script }),
        {}, runLimit);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(4));
    const QList<StreamEvent> written = events.mid(events.size() - 4, 3);
    EXPECT_EQ(written,
        (QList<StreamEvent> { StreamEvent::output(QStringLiteral("line 1")),
            StreamEvent::output(QStringLiteral("line 2")),
            StreamEvent::output(QStringLiteral("line 3")) }));
    expectTheJobsGoOn();
}

TEST_F(LeftBehindJobs, a_job_that_writes_after_the_run_is_not_cut_off)
{
    prepare(updateCheck(1));
    if (IsSkipped())
        return;
    const ProcessResult result = ShellRunner(runner).run(QStringLiteral("/bin/zsh"),
        { QStringLiteral("-ilc"), QStringLiteral("print -r -- ready") }, runLimit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.endsWith(QStringLiteral("ready\n")))
        << result.standardOutput.toStdString();
    expectTheJobsGoOn();

    // Its late line found someone reading: it went on to its last step.
    EXPECT_TRUE(
        test::waitUntil([&] { return QFile::exists(home.filePath(QStringLiteral("job.done"))); }));
}

INSTANTIATE_TEST_SUITE_P(LoginFiles, LeftBehindJobsLiveTest, ::testing::ValuesIn(jobs),
    [](const ::testing::TestParamInfo<Job> &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

} // namespace
} // namespace qora
