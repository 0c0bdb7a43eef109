/*
 * Checks how Verifier judges a Java installation from two zsh runs, one for `java -version` and
 * one that prints JAVA_HOME. The first test applies the pass rule to results built by hand; the
 * others script the runner and look at what verify() starts and returns. A run that cannot start,
 * times out or is stopped becomes a result with exit code -1, which the pass rule rejects, so
 * callers get a value and not an exception.
 */
#include "QORAEngine/Services/Probes/Verifier.h"

#include "QORAEngine/Services/Error.h"
#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <algorithm>
#include <future>
#include <stop_token>

namespace qora {
namespace {

using namespace std::chrono_literals;
using test::FakeProcessRunner;
using test::ProcessCall;

const QString temurinVersion = QStringLiteral(
    "openjdk version \"21.0.2\" 2024-01-16 LTS\n"
    "OpenJDK Runtime Environment Temurin-21.0.2+13 (build 21.0.2+13-LTS)\n"
    "OpenJDK 64-Bit Server VM Temurin-21.0.2+13 (build 21.0.2+13-LTS, mixed mode)\n");
// Does not contain the word "version", so it fails the pass rule on its text as well as on its
// exit code.
const QString noJavaStub
    = QStringLiteral("The operation couldn’t be completed. Unable to locate a Java Runtime.\n"
                     "Please visit http://www.java.com for information on installing Java.\n");

// java prints its version report on standard error, so the shell merges it into standard output,
// the stream that verify() keeps.
const QStringList javaVersionArguments
    = { QStringLiteral("-ilc"), QStringLiteral("java -version 2>&1") };
// The marker separates the value from whatever the startup files of an interactive login shell
// print.
const QStringList javaHomeArguments = { QStringLiteral("-ilc"),
    QStringLiteral("printf '%s\\n' \"__VLT_VERIFY_JAVA_HOME__:$JAVA_HOME\"") };

TEST(Verifier, the_pass_rule_needs_exit_zero_a_version_and_when_asked_JAVA_HOME)
{
    const std::optional<QString> home
        = QStringLiteral("/Library/Java/JavaVirtualMachines/x/Contents/Home");
    const struct {
        const char *name;
        // Holds the output, the exit code and JAVA_HOME, in that order. An empty JAVA_HOME counts
        // like an unset one, so both pass only when it is not asked for.
        Verifier::Result result;
        bool passesWithoutHome;
        bool passesWithHome;
    } cases[] = {
        { "Temurin with JAVA_HOME", { temurinVersion, 0, home }, true, true },
        { "Temurin with JAVA_HOME unset", { temurinVersion, 0, std::nullopt }, true, false },
        { "Temurin with an empty JAVA_HOME", { temurinVersion, 0, QString() }, true, false },
        { "upper-case VERSION counts", { "OPENJDK VERSION \"17\"", 0, home }, true, true },
        { "the system's java stub", { noJavaStub, 1, home }, false, false },
        { "a version printed with a failing exit code", { temurinVersion, 1, home }, false, false },
        { "exit zero without the word version", { "java: ok\n", 0, home }, false, false },
        { "the shell could not start", { QString(), -1, std::nullopt }, false, false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result.isPassing(false), c.passesWithoutHome) << c.name;
        EXPECT_EQ(c.result.isPassing(true), c.passesWithHome) << c.name;
    }
}

TEST(Verifier, runs_both_checks_in_interactive_login_shells_bounded_in_time)
{
    auto runner = std::make_shared<FakeProcessRunner>();
    // The redirection puts java's report on standard output; the run's own standard error is noise.
    runner->onRun(QStringLiteral("/bin/zsh"), javaVersionArguments,
        { 0, QStringLiteral("Welcome!\n") + temurinVersion, QStringLiteral("zsh: warning\n") });
    // Exit code 1 is ignored for this run; only the marker line counts. The blanks and tab after
    // /opt/jdk-21 are trimmed, the greeting is skipped, and the marker on standard error must not
    // be picked up.
    runner->onRun(QStringLiteral("/bin/zsh"), javaHomeArguments,
        { 1, QStringLiteral("Welcome!\n__VLT_VERIFY_JAVA_HOME__:/opt/jdk-21  \t\n"),
            QStringLiteral("__VLT_VERIFY_JAVA_HOME__:/wrong\n") });
    const Verifier verifier { ShellRunner(runner), 900ms };

    // The greeting stays in the output, because the whole standard output is kept and not just
    // java's part.
    const Verifier::Result expected { QStringLiteral("Welcome!\n") + temurinVersion, 0,
        QStringLiteral("/opt/jdk-21") };
    EXPECT_EQ(verifier.verify(), expected);

    QList<ProcessCall> calls = runner->calls();
    // The runs overlap and may be recorded in either order. Both argument lists start with "-ilc",
    // so the second argument decides, and "java" sorts before "printf".
    std::sort(calls.begin(), calls.end(),
        [](const ProcessCall &a, const ProcessCall &b) { return a.arguments < b.arguments; });
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].executable, QStringLiteral("/bin/zsh"));
    EXPECT_EQ(calls[0].arguments, javaVersionArguments);
    EXPECT_EQ(calls[1].executable, QStringLiteral("/bin/zsh"));
    EXPECT_EQ(calls[1].arguments, javaHomeArguments);
    for (const ProcessCall &call : calls)
        EXPECT_FALSE(call.environment.has_value());
    EXPECT_EQ(
        runner->timeLimits(), (QList<std::optional<std::chrono::milliseconds>> { 900ms, 900ms }));
}

TEST(Verifier, a_shell_that_cannot_start_runs_out_of_time_or_is_stopped_fails_the_checks)
{
    // The single outcome shared by all three kinds of failure below: no output, exit code -1 and
    // no JAVA_HOME.
    const Verifier::Result failed { QString(), -1, std::nullopt };

    auto missing = std::make_shared<FakeProcessRunner>();
    EXPECT_EQ((Verifier { ShellRunner(missing) }.verify()), failed) << "launch failure";

    auto hanging = std::make_shared<FakeProcessRunner>();
    // A time limit reaches Verifier as an Error thrown from the run, and verify() has to turn it
    // into the failed result.
    hanging->onRun(FakeProcessRunner::executable(QStringLiteral("/bin/zsh")),
        [](const ProcessCall &) -> ProcessResult {
            throw Error(QStringLiteral("ProcessRunning"), 4, QStringLiteral("timed out"));
        });
    EXPECT_EQ((Verifier { ShellRunner(hanging) }.verify()), failed) << "time limit";

    // Both shells are held until their run is stopped; had they finished, Java would pass.
    test::CommandLatch latch;
    auto held = std::make_shared<FakeProcessRunner>();
    held->onRun(FakeProcessRunner::executable(QStringLiteral("/bin/zsh")),
        [&latch](const ProcessCall &call) {
            latch.wait(call.stop);
            return ProcessResult { 0, temurinVersion, QString() };
        });
    std::stop_source stop;
    auto verifying = std::async(std::launch::async,
        [&] { return Verifier { ShellRunner(held) }.verify(stop.get_token()); });
    // Opens the latch before the future is destroyed. That destructor waits for the task, so an
    // early return from a failed assertion would otherwise hang on the two held shells.
    const auto release = qScopeGuard([&] { latch.open(); });
    // Waits until both shells are running, so the stop is shown to end commands in progress and
    // not just to prevent new ones.
    ASSERT_TRUE(test::waitUntil([&] { return latch.held() == 2; }));

    stop.request_stop();

    ASSERT_EQ(verifying.wait_for(30s), std::future_status::ready) << "the check waited on";
    EXPECT_EQ(verifying.get(), failed) << "stopped";
}

TEST(Verifier, the_two_checks_run_at_the_same_time)
{
    test::Rendezvous rendezvous(2);
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->onRun(
        FakeProcessRunner::executable(QStringLiteral("/bin/zsh")), [&](const ProcessCall &) {
            rendezvous.arrive();
            // The content does not matter here; only the overlap is checked. Run one after the
            // other, the first shell would wait out the patience and met() would stay false.
            return ProcessResult { 0, QString(), QString() };
        });
    Verifier { ShellRunner(runner) }.verify();
    EXPECT_TRUE(rendezvous.met());
}

} // namespace
} // namespace qora
