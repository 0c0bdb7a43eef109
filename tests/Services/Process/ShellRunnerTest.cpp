/*
 * Checks that the shell runner turns a process stream into output and completed events, hands
 * calls on without an environment, and carries a consumer's cancellation down to the process.
 * Three tests script a fake runner and inspect the calls, time limits and cancellations it
 * recorded. The other two use the live runner, for a program that cannot start and for a real
 * child that must end.
 */
#include "QORAEngine/Services/Process/ShellRunner.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"

#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qora::test {
namespace {

using namespace std::chrono_literals;

auto anyCall()
{
    return [](const ProcessCall &) { return true; };
}

TEST(ShellRunner, maps_lines_and_the_exit_and_runs_with_the_applications_environment)
{
    auto fake = std::make_shared<FakeProcessRunner>();
    fake->onStream(anyCall(), QStringList { "one", "two" }, 7);
    fake->onRun("/bin/zsh", { "-lc", "true" }, ProcessResult { 2, "o", "e" });
    const ShellRunner shell(fake);

    const auto events = collect(shell.stream("/usr/bin/tool", { "--flag" }));
    const auto result = shell.run("/bin/zsh", { "-lc", "true" }, 1500ms);

    EXPECT_EQ(events,
        (QList<StreamEvent> {
            StreamEvent::output("one"), StreamEvent::output("two"), StreamEvent::completed(7) }));
    EXPECT_EQ(result, (ProcessResult { 2, "o", "e" }));
    // Calls are recorded in the order they were made: the stream first, then the run.
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].executable, QStringLiteral("/usr/bin/tool"));
    EXPECT_EQ(calls[0].arguments, QStringList { "--flag" });
    EXPECT_FALSE(calls[0].environment.has_value());
    EXPECT_FALSE(calls[1].environment.has_value());
    // Two calls but one entry: the stream records no time limit, and the run's 1500 ms arrive
    // unchanged.
    EXPECT_EQ(fake->timeLimits(), (QList<std::optional<std::chrono::milliseconds>> { 1500ms }));
}

TEST(ShellRunner, a_child_that_cannot_start_gives_one_failure_line_and_exit_code_minus_one)
{
    const ShellRunner shell(std::make_shared<qora::LiveProcessRunner>());

    const auto events = collect(shell.stream("/no/such/folder/zsh", { "-lc", "true" }));

    EXPECT_EQ(events,
        (QList<StreamEvent> {
            StreamEvent::output(QStringLiteral(
                "Failed to start /no/such/folder/zsh: The file “zsh” doesn’t exist.")),
            StreamEvent::completed(-1) }));
}

TEST(ShellRunner, a_low_level_stream_that_ends_without_a_final_event_just_ends)
{
    auto fake = std::make_shared<FakeProcessRunner>();
    // Finishes after one line without an exit event. The shell runner must not make up a completed
    // event for it.
    fake->onStream(anyCall(),
        [](const ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<FakeCancellation>) {
            continuation.yield(ProcessStreamEvent::line("partial"));
            continuation.finish();
        });

    const auto events = collect(ShellRunner(fake).stream("/bin/tool", {}));

    EXPECT_EQ(events, QList<StreamEvent> { StreamEvent::output("partial") });
}

TEST(ShellRunner, a_consumer_that_stops_listening_cancels_the_handle_and_the_low_level_stream)
{
    auto fake = std::make_shared<FakeProcessRunner>();
    // Declared outside the callback so that the copy keeps the stream open after the callback
    // returns and can be asked later whether it was terminated.
    FakeProcessRunner::Continuation producer;
    fake->onStream(anyCall(),
        [&](const ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<FakeCancellation>) {
            continuation.yield(ProcessStreamEvent::line("working"));
            producer = continuation; // never finishes on its own
        });

    auto events = ShellRunner(fake).stream("/bin/tool", {});
    EXPECT_EQ(nextEvent(events), StreamEvent::output("working"));
    events.cancel();

    // Only once the low-level stream has ended is the handle checked, as the cancellation may take
    // a moment to get there.
    EXPECT_TRUE(waitUntil([&] { return producer.isTerminated(); }));
    ASSERT_EQ(fake->cancellations().size(), 1);
    EXPECT_TRUE(fake->cancellations().first()->isCancelled());
}

TEST(ShellRunner, a_consumer_that_stops_listening_terminates_the_live_child)
{
    QTemporaryDir folder;
    const QString tool = folder.filePath("tool");
    // The shell prints its own process number, and exec keeps that number for the sleep, so the
    // first line identifies the long-running child.
    writeFile(tool, "#!/bin/sh\necho $$\nexec sleep 1000\n", true);
    const ShellRunner shell(std::make_shared<qora::LiveProcessRunner>());

    {
        auto events = shell.stream(tool, {});
        const auto first = nextEvent(events);
        ASSERT_TRUE(first.has_value());
        const pid_t child = pid_t(std::get<StreamEvent::Output>(first->value).text.toInt());
        // Text that is not a number converts to 0, and kill with 0 would address the test's own
        // process group.
        ASSERT_GT(child, 0);

        std::stop_source stop;
        stop.request_stop();
        // The stop is requested beforehand, so the read returns empty instead of waiting for a
        // second line that never comes. The stream stays in scope during the wait below, so the
        // stopped read must end the child, not the destructor. Signal 0 only asks whether the
        // process exists, and a zombie still does, so the wait also needs the child to be reaped.
        EXPECT_FALSE(events.next(stop.get_token()).has_value());
        // Reaped by the runner once terminated.
        EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; }));
    }
}

} // namespace
} // namespace qora::test
