// The Java probe and the verifier against a real /bin/zsh, started by the live runner, in a
// temporary home folder whose login files play the user's.

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"
#include "QORAEngine/Services/Probes/Verifier.h"

#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <stop_token>

namespace qora {
namespace {

using namespace std::chrono_literals;

using test::TemporaryHomeRunner;

struct LoginShellLiveTest : ::testing::Test {
    QTemporaryDir home;
    std::shared_ptr<TemporaryHomeRunner> runner;
    QString jdkHome;

    void SetUp() override
    {
        if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
            GTEST_SKIP() << "/bin/zsh is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(home.isValid());
        runner = std::make_shared<TemporaryHomeRunner>(home.path());
        jdkHome = home.path() + QStringLiteral("/jdk 21/Contents/Home");
    }

    void writeLoginFile(const char *name, const QByteArray &text)
    {
        test::writeFile(home.path() + u'/' + QString::fromUtf8(name), text);
    }

    // A `java` of our own, first on the PATH that the login files set up.
    void installJava()
    {
        test::writeFile(home.path() + QStringLiteral("/bin/java"),
            "#!/bin/sh\n"
            "echo 'openjdk version \"21.0.2\" 2024-01-16 LTS' >&2\n"
            "echo 'OpenJDK Runtime Environment Temurin-21.0.2+13' >&2\n",
            true);
    }

    Probes probes(std::chrono::milliseconds limit = defaultProbeCommandTimeLimit) const
    {
        return Probes { ShellRunner(runner), std::make_shared<test::FakeFileSystem>(), limit };
    }
};

TEST_F(LoginShellLiveTest, a_zprofile_banner_does_not_hide_JAVA_HOME)
{
    writeLoginFile(".zprofile",
        "echo 'Welcome back! Last update: today'\n"
        "print -r -- '__VLT_JAVA_HOME__:/not/the/last/line'\n"
        "export JAVA_HOME=\"$HOME/jdk 21/Contents/Home\"\n");

    EXPECT_EQ(probes().gather().javaHomeInActiveShell, std::optional<QString>(jdkHome));
    EXPECT_EQ(
        Verifier { ShellRunner(runner) }.verify().javaHomeValue, std::optional<QString>(jdkHome));
}

TEST_F(LoginShellLiveTest, a_zshrc_setup_is_seen_as_a_new_terminal_window_sees_it)
{
    // Where SDKMAN, mise and jEnv put their set-up: read by interactive shells only.
    writeLoginFile(".zshrc",
        "export JAVA_HOME=\"$HOME/jdk 21/Contents/Home\"\n"
        "export PATH=\"$HOME/bin:$PATH\"\n");
    installJava();

    // The fixture is only meaningful if a non-interactive login shell misses the set-up.
    const ProcessResult nonInteractive = runner->run(QStringLiteral("/bin/zsh"),
        { QStringLiteral("-lc"), QStringLiteral("echo __VLT_JAVA_HOME__:$JAVA_HOME") },
        std::nullopt, 10s);
    ASSERT_EQ(
        Probes::markedValue(nonInteractive.standardOutput, QStringLiteral("__VLT_JAVA_HOME__:")),
        std::nullopt);

    EXPECT_EQ(probes().gather().javaHomeInActiveShell, std::optional<QString>(jdkHome));

    const Verifier::Result result = Verifier { ShellRunner(runner) }.verify();
    EXPECT_EQ(result.javaVersionExitCode, 0);
    EXPECT_TRUE(result.javaVersionOutput.contains(QLatin1String("openjdk version \"21.0.2\"")))
        << result.javaVersionOutput.toStdString();
    EXPECT_EQ(result.javaHomeValue, std::optional<QString>(jdkHome));
    EXPECT_TRUE(result.isPassing(true));
}

TEST_F(LoginShellLiveTest, a_login_profile_that_hangs_is_cut_off_by_the_time_limit)
{
    writeLoginFile(".zprofile", "export JAVA_HOME=/opt/jdk\nsleep 600\n");

    EXPECT_EQ(probes(300ms).gather().javaHomeInActiveShell, std::nullopt);
    EXPECT_EQ((Verifier { ShellRunner(runner), 300ms }.verify()),
        (Verifier::Result { QString(), -1, std::nullopt }));
}

TEST_F(LoginShellLiveTest, a_stop_ends_the_profile_or_the_verifier_at_once_and_no_shell_is_left)
{
    // Each login shell notes its id, which is also its process group, and then waits far longer
    // than any test runs. The sleep ignores SIGTERM, as every command of an interactive zsh does:
    // only the kill after the grace period ends it.
    writeLoginFile(".zprofile", "echo $$ >> \"$HOME/shells\"\nsleep 1000\n");
    runner->live().terminationGrace = 200ms;
    const QString shellsFile = home.path() + QStringLiteral("/shells");
    const auto shells = [&] {
        QFile file(shellsFile);
        QList<pid_t> ids;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.toInt() > 0)
                    ids.append(pid_t(line.toInt()));
        return ids;
    };
    const auto fs = std::make_shared<test::FakeFileSystem>();

    struct Case {
        const char *name;
        qsizetype loginShells;
        std::function<bool(std::stop_token)> run; // whether the result holds the empty values
    };
    const Case cases[] = {
        { "profile", 1,
            [&](std::stop_token stop) {
                const SystemProfile profile
                    = SystemProfiler { ShellRunner(runner), fs }.profile(stop);
                return profile.javaState.javaHomeInActiveShell == std::nullopt;
            } },
        { "verifier", 2,
            [&](std::stop_token stop) {
                return Verifier { ShellRunner(runner) }.verify(stop)
                    == Verifier::Result { QString(), -1, std::nullopt };
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(shellsFile);
        std::stop_source stop;
        auto call = std::async(std::launch::async, c.run, stop.get_token());
        ASSERT_TRUE(test::waitUntil([&] { return shells().size() == c.loginShells; }, 30s))
            << "the login shells never started";

        stop.request_stop();

        ASSERT_TRUE(
            test::waitUntil([&] { return call.wait_for(0s) == std::future_status::ready; }, 30s))
            << "the call waited for its login shells";
        EXPECT_TRUE(call.get());
        for (const pid_t shell : shells())
            EXPECT_TRUE(test::waitUntil([shell] { return test::processGroupIsGone(shell); }))
                << "something of the login shell " << shell << " still runs";
    }
}

TEST_F(LoginShellLiveTest, JAVA_HOME_comes_back_character_for_character)
{
    // zsh's echo would turn \c into the end of its output and \n, \t into line ends and tabs.
    const QString values[] = {
        QStringLiteral("/opt/a\\cb"),
        QStringLiteral("/opt/new\\nline/tab\\there"),
        QStringLiteral("/Volumes/C\\Java\\\\bin\\"),
        QStringLiteral("-n"),
        QStringLiteral("/opt/%s%d%%/jdk"),
        QStringLiteral("/Users/Zoë/JDK 21\\0101\\x41"),
    };
    for (const QString &value : values) {
        writeLoginFile(".zprofile", "export JAVA_HOME='" + value.toUtf8() + "'\n");
        EXPECT_EQ(probes().gather().javaHomeInActiveShell, std::optional<QString>(value))
            << value.toStdString();
        EXPECT_EQ(
            Verifier { ShellRunner(runner) }.verify().javaHomeValue, std::optional<QString>(value))
            << value.toStdString();
    }
}

} // namespace
} // namespace qora
