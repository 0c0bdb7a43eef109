/*
 * Runs real shell scripts through the process runner in its two forms: run(), which returns exit
 * code and outputs or throws, and stream(), which gives a stream of line and exit events plus a
 * handle to cancel. The fixture writes the scripts into a temporary folder. Scripts that start
 * long-lived processes report the ids, mostly through files, so that the tests can check which
 * processes ended and which went on. Tests about stopping first wait for such an id, because a
 * signal sent earlier could arrive before the script is ready for it.
 */
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "QORAEngine/Services/Error.h"

#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qora::test {
namespace {

using namespace std::chrono_literals;
using Event = ProcessStreamEvent;

// Generous limit for runs that must finish: a runner that deadlocks fails instead of hanging.
constexpr auto safetyLimit = std::chrono::milliseconds(60s);

// Has the same name as the class under test, which is why that class is written with its namespace
// below. Each test gets a fixture of its own, so a changed grace period or a script does not carry
// over to the next one.
class LiveProcessRunner : public ::testing::Test {
protected:
    // An executable /bin/sh script in the test's temporary folder.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_folder.filePath(name);
        // The first line and the execute permission are added here, so a body holds only the
        // commands.
        writeFile(path, "#!/bin/sh\n" + body, true);
        return path;
    }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    // Gone, or a zombie that only its new parent has yet to reap.
    static bool processIsGone(pid_t process)
    {
        // Signal 0 sends nothing and only checks whether the process exists. Other errors, such as
        // a missing permission, mean that it does.
        if (::kill(process, 0) != 0 && errno == ESRCH)
            return true;
        // A zombie still answers signal 0, so its state has to be read here. An entry that cannot
        // be opened counts as gone, as the process may have vanished since the check above.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = stat.readAll();
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // the search starts from the last one. In "123 (sleep) Z 1" that is index 10, and 10 + 2
        // is the state letter.
        return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
    }

    // A process id that a script wrote to a file, once it is there.
    pid_t pidFrom(const QString &file)
    {
        QByteArray text;
        waitUntil([&] {
            QFile pidFile(file);
            text = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed() : QByteArray();
            // The shell creates the file before echo writes to it, so an existing but empty file
            // means that the id is still to come.
            return !text.isEmpty();
        });
        // Becomes 0 if no id arrived. Callers that go on to use the id check for this, as kill()
        // with 0 addresses the test's own process group.
        return pid_t(text.toInt());
    }

    qora::LiveProcessRunner runner;

private:
    QTemporaryDir m_folder;
};

TEST_F(LiveProcessRunner, one_shot_run_returns_the_exit_code_and_both_outputs_apart)
{
    const QString tool
        = script("tool", "printf 'out 1\\nout 2\\n'\nprintf 'err é\\n' >&2\nexit 3\n");

    const ProcessResult result = runner.run(tool, {}, std::nullopt, safetyLimit);

    // The equality covers all three parts, so output that landed in the wrong one fails as well.
    EXPECT_EQ(
        result, (ProcessResult { 3, QStringLiteral("out 1\nout 2\n"), QStringLiteral("err é\n") }));
}

TEST_F(LiveProcessRunner, one_shot_run_passes_the_arguments_unchanged)
{
    // The quoted "$@" keeps each argument whole and the brackets make an empty one visible as [].
    // A runner that went through a shell would expand $HOME and strip the quotes.
    const QString tool = script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");

    const ProcessResult result = runner.run(
        tool, { "one", "two words", "", "$HOME", "'quoted'" }, std::nullopt, safetyLimit);

    EXPECT_EQ(result.standardOutput, QStringLiteral("[one][two words][][$HOME]['quoted']"));
}

TEST_F(LiveProcessRunner, one_shot_run_reads_megabytes_from_both_outputs_without_blocking)
{
    // Error output first, then standard output, then error output again: a runner that drains one
    // pipe before the other fills the second pipe and the child never finishes.
    const QString tool = script("flood",
        "head -c 2097152 /dev/zero | tr '\\0' e >&2\n"
        "head -c 3145728 /dev/zero | tr '\\0' o\n"
        "head -c 1048576 /dev/zero | tr '\\0' e >&2\n");

    const ProcessResult result = runner.run(tool, {}, std::nullopt, safetyLimit);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QString(3145728, u'o'));
    // The two error parts together: 2097152 + 1048576 = 3145728 bytes.
    EXPECT_EQ(result.standardError, QString(3145728, u'e'));
}

TEST_F(LiveProcessRunner, one_shot_run_reports_output_that_is_not_utf8_as_empty)
{
    // Octal 351 is a lead byte in UTF-8, and the line feed cannot continue it. The whole standard
    // output is then reported as empty, including the valid "caf", while the error output is
    // judged separately and stays.
    const QString tool = script("latin1", "printf 'caf\\351\\n'\nprintf 'intact\\n' >&2\n");

    const ProcessResult result = runner.run(tool, {}, std::nullopt, safetyLimit);

    EXPECT_EQ(result, (ProcessResult { 0, QString(), QStringLiteral("intact\n") }));
}

TEST_F(LiveProcessRunner, a_child_ended_by_a_signal_reports_the_signal_number)
{
    const QString tool = script("killed", "kill -KILL $$\n");

    // The exit code is the plain signal number, 9, and not the 128 + 9 = 137 that a shell would
    // report.
    EXPECT_EQ(runner.run(tool, {}, std::nullopt, safetyLimit).exitCode, SIGKILL);

    const auto events = collect(runner.stream(script("terminated", "kill -TERM $$\n"), {}).first);
    EXPECT_EQ(events, QList<Event> { Event::exited(SIGTERM) });
}

TEST_F(LiveProcessRunner, a_child_that_cannot_start_is_a_launch_failure_with_a_readable_message)
{
    // Exists but has no execute permission, which must be told apart from a file that is missing.
    writeFile(path("plain.txt"), "not a program\n", false);
    // Has the execute permission, but neither a "#!" line nor a header that the system can run.
    writeFile(path("garbage"), "\x7f\x01\x02\x03 not an executable format", true);
    struct Case {
        QString executable;
        QString message;
    };
    const QList<Case> cases {
        { path("missing"), QStringLiteral("The file “missing” doesn’t exist.") },
        { path("plain.txt"),
            QStringLiteral(
                "The file “plain.txt” couldn’t be run because you don’t have permission.") },
        { path("garbage"),
            QStringLiteral("The file “garbage” couldn’t be run because it isn’t in a format that "
                           "can be run.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        try {
            runner.run(c.executable, {}, std::nullopt, safetyLimit);
            // Reached only if no exception came; without it a silent success would pass.
            ADD_FAILURE() << "run() did not throw";
        } catch (const Error &error) {
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
        const auto events = collect(runner.stream(c.executable, {}).first);
        // The stream reports the same message as its only event: no exit follows, since there was
        // no child.
        EXPECT_EQ(events, QList<Event> { Event::failedToStart(c.message) });
    }
}

TEST_F(LiveProcessRunner, an_explicit_environment_is_the_childs_whole_environment)
{
    // Put into the test's own environment, so the child sees it exactly when the environment is
    // inherited.
    qputenv("VLT_RUNNER_TEST_MARKER", "inherited");
    const QString tool
        = script("env", "printf '%s|%s|%s' \"$GIVEN\" \"$VLT_RUNNER_TEST_MARKER\" \"$HOME\"\n");

    // Contains neither the marker nor HOME, so the last two fields printed by the tool must be
    // empty.
    const auto given
        = runner.run(tool, {}, QMap<QString, QString> { { "GIVEN", "yes é" } }, safetyLimit);
    // Has to run before the marker is removed again.
    const auto inherited = runner.run(tool, {}, std::nullopt, safetyLimit);
    qunsetenv("VLT_RUNNER_TEST_MARKER");

    EXPECT_EQ(given.standardOutput, QStringLiteral("yes é||"));
    EXPECT_EQ(inherited.standardOutput,
        QStringLiteral("|inherited|") + QString::fromLocal8Bit(qgetenv("HOME")));
}

TEST_F(LiveProcessRunner, a_child_reads_end_of_file_from_dev_null_as_its_standard_input)
{
    if (!QFile::exists("/proc/self/fd"))
        GTEST_SKIP() << "needs /proc";
    // A child that asks a question must get an answer at once, however the application was started.
    const QString tool = script("ask",
        "if read answer; then echo \"read: $answer\"; else echo eof; fi\n"
        "readlink /proc/self/fd/0\n");

    // The application's own standard input holds an answer, as a terminal would.
    int answer[2];
    // Stands in for a terminal: a child that inherited this input would read an answer from it
    // instead of the end of the file.
    ASSERT_EQ(::pipe(answer), 0);
    // Two lines of 6 bytes, one for each of the two runs below, so that the second would find an
    // answer too.
    ASSERT_EQ(::write(answer[1], "typed\ntyped\n", 12), 12);
    // Kept so that the input can be put back before the expectations; a failing one then leaves
    // the following tests with the usual input.
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(answer[0], STDIN_FILENO);
    ::close(answer[0]);

    const auto oneShot = runner.run(tool, {}, std::nullopt, safetyLimit);
    const auto streamed = collect(runner.stream(tool, {}).first);

    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(answer[1]);

    // The failed read prints eof, and the link shows what descriptor 0 of the child really is.
    EXPECT_EQ(oneShot.standardOutput, QStringLiteral("eof\n/dev/null\n"));
    EXPECT_EQ(streamed,
        (QList<Event> { Event::line("eof"), Event::line("/dev/null"), Event::exited(0) }));
}

TEST_F(LiveProcessRunner, a_child_inherits_none_of_the_applications_other_descriptors)
{
    if (!QFile::exists("/proc/self/fd"))
        GTEST_SKIP() << "needs /proc";
    // A descriptor opened without close-on-exec, as some libraries do.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // A descriptor made by dup2() has no close-on-exec flag, so it would pass into the child
    // unless the runner closes it. The high number keeps it apart from those that the shell opens
    // itself.
    ASSERT_EQ(::dup2(stray, 200), 200);
    ::close(stray);
    const QString tool
        = script("fds", "if [ -e /proc/$$/fd/200 ]; then echo leaked; else echo clean; fi\n");

    const auto result = runner.run(tool, {}, std::nullopt, safetyLimit);
    ::close(200);

    EXPECT_EQ(result.standardOutput, QStringLiteral("clean\n"));
}

TEST_F(LiveProcessRunner, a_time_limit_stops_the_child_and_its_whole_process_group)
{
    // The shell writes the id of the background sleep and then waits, so both processes are alive
    // when the limit passes.
    const QString tool = script("hang", "sleep 1000 &\necho $! > \"$1\"\nwait\n");

    try {
        // The limit has to leave the script enough time to write the id.
        runner.run(tool, { path("grandchild.pid") }, std::nullopt, 200ms);
        ADD_FAILURE() << "run() did not throw";
    } catch (const Error &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("ProcessRunning"));
        EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("“hang” didn’t finish within 200 milliseconds and was stopped."));
    }
    // The grandchild is not started by the runner, so its end shows that the signal went to the
    // group and not just to the child.
    const pid_t grandchild = pidFrom(path("grandchild.pid"));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(waitUntil([&] { return processIsGone(grandchild); }));
}

TEST_F(LiveProcessRunner, a_time_limit_kills_whatever_of_the_group_ignores_the_requests_to_stop)
{
    // Shortens the wait between the requests to stop and the kill, so the cases do not take long.
    runner.terminationGrace = 100ms;
    // Each script writes the id of the process that ignores SIGHUP and SIGTERM to the file in $1.
    struct Case {
        const char *name;
        QByteArray body;
    };
    // An ignored signal stays ignored across exec, so the sleep inherits the trap of its shell. In
    // the last two cases the child itself obeys and ends early, and the rest of the group must
    // still be killed. With its outputs closed, the last grandchild cannot be noticed through the
    // pipes.
    const QList<Case> cases {
        { "the child itself", "trap '' HUP TERM\necho $$ > \"$1\"\nexec sleep 1000\n" },
        { "a grandchild that holds the outputs open",
            "sh -c 'trap \"\" HUP TERM; echo $$ > \"$1\"; exec sleep 1000' sh \"$1\" &\nwait\n" },
        { "a grandchild that closed its outputs",
            "sh -c 'trap \"\" HUP TERM; echo $$ > \"$1\"; exec sleep 1000 >/dev/null 2>&1' \\\n"
            "    sh \"$1\" &\nwait\n" },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case, because pidFrom() takes whatever id it finds and would accept that
        // of the case before.
        const QString pidFile = path(QStringLiteral("stubborn%1.pid").arg(index++));

        // Half a second gives the script time to set its trap and write the id before it is
        // stopped.
        EXPECT_THROW(
            runner.run(script("stubborn", c.body), { pidFile }, std::nullopt, 500ms), Error);

        const pid_t stubborn = pidFrom(pidFile);
        ASSERT_GT(stubborn, 0);
        EXPECT_TRUE(waitUntil([&] { return processIsGone(stubborn); }));
    }
}

TEST_F(LiveProcessRunner, a_stop_request_ends_a_one_shot_run_as_a_passed_time_limit_does)
{
    runner.terminationGrace = 100ms;
    // The tool notes its start, then waits on a grandchild that ignores the requests to stop.
    const QString tool = script("hang",
        "echo $$ > \"$1\"\n"
        "sh -c 'trap \"\" HUP TERM; echo $$ > \"$1\"; exec sleep 1000' sh \"$2\" &\n"
        "wait\n");
    // Both stopped runs must fail with the same error. The code sets a stop apart from a passed
    // time limit, which shares its domain.
    const auto expectStopped = [](const std::function<void()> &run) {
        try {
            run();
            ADD_FAILURE() << "run() did not throw";
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("ProcessRunning"));
            EXPECT_EQ(error.code(), ProcessRunning::stoppedErrorCode);
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("“hang” was stopped before it finished."));
        }
    };

    {
        SCOPED_TRACE("stopped while it runs");
        std::stop_source stop;
        std::thread requester([&] {
            // Returns once the grandchild has written its id, which it does after setting the
            // trap; the stop therefore meets a process that already ignores the requests.
            pidFrom(path("stubborn.pid"));
            stop.request_stop();
        });
        expectStopped([&] {
            runner.run(tool, { path("child.pid"), path("stubborn.pid") }, std::nullopt, safetyLimit,
                stop.get_token());
        });
        requester.join();
        const pid_t child = pidFrom(path("child.pid"));
        const pid_t stubborn = pidFrom(path("stubborn.pid"));
        ASSERT_GT(stubborn, 0);
        EXPECT_TRUE(waitUntil([&] { return processIsGone(stubborn); }));
        // The child's id also serves as the id of its group, so this covers whatever else the tool
        // started.
        EXPECT_TRUE(processGroupIsGone(child));
    }
    {
        SCOPED_TRACE("stopped before the launch");
        std::stop_source stop;
        // Requested before run() is called, so the run must throw without launching the tool.
        stop.request_stop();
        expectStopped([&] {
            runner.run(tool, { path("early.pid"), path("early-stubborn.pid") }, std::nullopt,
                safetyLimit, stop.get_token());
        });
        // Writing this file is the first thing that the tool does, so its absence shows that the
        // tool never ran.
        EXPECT_FALSE(QFile::exists(path("early.pid"))) << "no child was started";
    }
    {
        SCOPED_TRACE("never stopped");
        std::stop_source stop;
        // A token whose stop is never requested must leave the result as it would be without one.
        EXPECT_EQ(runner.run(script("quick", "echo done\n"), {}, std::nullopt, safetyLimit,
                      stop.get_token()),
            (ProcessResult { 0, QStringLiteral("done\n"), QString() }));
    }
}

TEST_F(LiveProcessRunner, a_time_limit_that_is_not_reached_changes_nothing)
{
    const QString tool = script("quick", "echo done\nexit 4\n");

    // The limit is far longer than the script needs, so its own exit code and output come back and
    // nothing is thrown.
    EXPECT_EQ(runner.run(tool, {}, std::nullopt, 30s),
        (ProcessResult { 4, QStringLiteral("done\n"), QString() }));
}

TEST_F(LiveProcessRunner, streamed_run_delivers_the_lines_then_the_exit_then_ends)
{
    const QString tool = script("two", "echo first\necho second\nexit 5\n");

    const auto events = collect(runner.stream(tool, {}).first);

    // The exit comes after the last line, and no event follows it.
    EXPECT_EQ(
        events, (QList<Event> { Event::line("first"), Event::line("second"), Event::exited(5) }));
}

TEST_F(LiveProcessRunner, streamed_run_merges_both_outputs_in_the_order_written)
{
    // Alternates between the two outputs, so a runner that read them through separate pipes could
    // not know the order.
    const QString tool = script("merge", "echo 1\necho 2 >&2\necho 3\necho 4 >&2\n");

    const auto events = collect(runner.stream(tool, {}).first);

    // The events do not tell which of the outputs a line came from.
    EXPECT_EQ(events,
        (QList<Event> { Event::line("1"), Event::line("2"), Event::line("3"), Event::line("4"),
            Event::exited(0) }));
}

TEST_F(LiveProcessRunner, streamed_run_splits_at_every_line_end_and_drops_empty_lines)
{
    // LF, CR, CR LF, NEL, U+2028, U+2029, an empty line, and a last line without a line end.
    const QString tool = script("ends",
        "printf 'a\\nb\\rc\\r\\nd\\302\\205e\\342\\200\\250f\\342\\200\\251"
        "\\n\\n\\r\\ng\\n\\nlast'\n");

    const auto events = collect(runner.stream(tool, {}).first);

    EXPECT_EQ(events,
        (QList<Event> { Event::line("a"), Event::line("b"), Event::line("c"), Event::line("d"),
            Event::line("e"), Event::line("f"), Event::line("g"), Event::line("last"),
            Event::exited(0) }));
}

TEST_F(LiveProcessRunner, streamed_run_decodes_characters_split_across_reads)
{
    // The pauses make the reader see each part of a character in a read of its own; a CR LF split
    // the same way must not produce an extra line.
    const QString tool = script("split",
        "printf 'caf\\303'; sleep 0.2; printf '\\251 \\342'; sleep 0.2\n"
        "printf '\\202\\254\\r'; sleep 0.2; printf '\\nbad \\377 byte\\n'\n");

    const auto events = collect(runner.stream(tool, {}).first);

    EXPECT_EQ(events,
        (QList<Event> { Event::line(QStringLiteral("café €")),
            Event::line(QStringLiteral("bad \uFFFD byte")), Event::exited(0) }));
}

TEST_F(LiveProcessRunner, streamed_run_starts_at_once_and_buffers_everything_until_read)
{
    // 20000 lines are far more than a pipe holds: the child only finishes if the runner reads on
    // while nobody consumes the stream.
    const QString tool = script("many",
        "i=0\nwhile [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
        "touch \"$1\"\n");

    // The script touches the file after its last line, so the file shows that the child got
    // through its whole output.
    auto [events, handle] = runner.stream(tool, { path("finished") });
    // No event has been read at this point; the first read is the collect() below.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("finished")); }, 30s));

    const auto received = collect(events);
    // 20000 lines and one exit event.
    ASSERT_EQ(received.size(), 20001);
    EXPECT_EQ(received.first(), Event::line("line 0"));
    EXPECT_EQ(received.at(19999), Event::line("line 19999"));
    EXPECT_EQ(received.last(), Event::exited(0));
}

TEST_F(LiveProcessRunner, cancelling_the_handle_stops_the_child_and_its_whole_process_group)
{
    runner.terminationGrace = 100ms;
    // Each script prints the id of the process that must end, once it is ready.
    struct Case {
        const char *name;
        QByteArray body;
        Event last;
    };
    // The last event tells which process was stubborn. If only a grandchild ignores the requests,
    // the child still ends by SIGHUP; if the child does so itself, the exit shows the SIGKILL that
    // follows the grace period.
    const QList<Case> cases {
        { "a grandchild that obeys", "sleep 1000 &\necho \"$!\"\nwait\n", Event::exited(SIGHUP) },
        { "a grandchild that ignores the requests and holds the output open",
            "sh -c 'trap \"\" HUP TERM; echo $$; exec sleep 1000' &\nwait\n",
            Event::exited(SIGHUP) },
        { "a child that ignores the requests", "trap '' HUP TERM\necho $$\nexec sleep 1000\n",
            Event::exited(SIGKILL) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [events, handle] = runner.stream(script("wait", c.body), {});
        // The id is printed once the trap is set or the background process started, so the cancel
        // cannot come too early.
        const auto first = nextEvent(events);
        ASSERT_TRUE(first.has_value());
        const pid_t process = pid_t(std::get<Event::Line>(first->value).text.toInt());
        ASSERT_GT(process, 0);

        handle->cancel();
        // A repeated cancel must change nothing: a single exit event still follows.
        handle->cancel();

        // The first event has already been taken, so just the exit is left.
        EXPECT_EQ(collectToEnd(events), QList<Event> { c.last });
        EXPECT_TRUE(waitUntil([&] { return processIsGone(process); }));
        // stream() returns a general handle; for this runner it is known to be the live kind,
        // which the cast relies on.
        EXPECT_TRUE(std::static_pointer_cast<qora::LiveProcessCancellation>(handle)->isCanceled());
    }
}

TEST_F(LiveProcessRunner, cancelling_an_interactive_login_zsh_ends_its_script_and_its_whole_group)
{
    // The version-manager runners' shell: it ignores SIGTERM, so a cancel that only terminated
    // the running command would let it go on with the next steps of the script.
    if (!QFile::exists(QStringLiteral("/bin/zsh")))
        GTEST_SKIP() << "needs /bin/zsh";
    runner.terminationGrace = 100ms;
    QDir().mkpath(path("home"));
    // An interactive login shell reads startup files, and a home folder of the test's own keeps
    // those of the user out of the run.
    const auto environment = TemporaryHomeRunner(path("home")).environment();
    const QString later = path("later");

    struct Case {
        const char *name;
        QString script;
    };
    // Each later step appends to a file, so a script that went on after the cancel leaves a trace.
    // In both cases the printed id is that of zsh: the second passes its $$ to the inner sh as an
    // argument, outside the single quotes.
    const QList<Case> cases {
        { "while a command runs",
            QStringLiteral(
                "echo started $$; sleep 2; echo step2 >> '%1'; sleep 1; echo step3 >> '%1'")
                .arg(later) },
        { "while a command runs that ignores the requests to stop",
            QStringLiteral(
                "sh -c 'trap \"\" HUP TERM; echo started \"$1\"; exec sleep 1000' sh $$; "
                "echo step2 >> '%1'")
                .arg(later) },
    };
    for (const Case &c : cases) {
        for (const bool byConsumer : { true, false }) {
            SCOPED_TRACE(
                std::string(c.name) + (byConsumer ? ", consumer stops" : ", handle cancelled"));
            // The cases share this path, so a file left by one of them would fail the next.
            QFile::remove(later);
            auto [events, handle]
                = runner.stream(QStringLiteral("/bin/zsh"), { "-ilc", c.script }, environment);
            pid_t group = 0;
            // The shell may print lines of its own first, so events are skipped until the one with
            // the id.
            while (const auto event = nextEvent(events)) {
                const auto *line = std::get_if<Event::Line>(&event->value);
                if (line && line->text.startsWith(QStringLiteral("started "))) {
                    // "started " has 8 characters, so "started 4711" gives 4711.
                    group = pid_t(line->text.mid(8).toInt());
                    break;
                }
            }
            // The stream may have ended without the line, and a group of 0 would mean the test's
            // own.
            ASSERT_GT(group, 0);

            if (byConsumer) {
                // Ends the stream from the reading side, so there is no exit event to expect; only
                // the processes can be checked.
                events.cancel();
            } else {
                handle->cancel();
                const auto rest = collectToEnd(events);
                // The shell may still print something while it ends, so only the last event is
                // checked.
                ASSERT_FALSE(rest.isEmpty());
                EXPECT_TRUE(std::holds_alternative<Event::Exited>(rest.last().value));
            }

            // Once nothing of the group is left, no later step can run any more.
            EXPECT_TRUE(waitUntil([&] { return processGroupIsGone(group); }));
            // Looked at after the group has gone; before that, a step could still have been about
            // to write.
            EXPECT_FALSE(QFile::exists(later));
        }
    }
}

TEST_F(LiveProcessRunner, a_cancelled_run_ends_once_the_child_is_gone_though_others_hold_its_output)
{
    if (QStandardPaths::findExecutable(QStringLiteral("setsid")).isEmpty())
        GTEST_SKIP() << "needs setsid";
    runner.terminationGrace = 100ms;
    // A daemon in a session of its own keeps the output open after the child has gone, and the
    // signals to the child's group do not reach it.
    const QString tool = script("daemon",
        "setsid sh -c 'echo outsider $$; exec sleep 1000' &\n"
        "echo child $$\n"
        "exec sleep 1000\n");
    for (const bool byConsumer : { true, false }) {
        SCOPED_TRACE(byConsumer ? "consumer stops" : "handle cancelled");
        auto [events, handle] = runner.stream(tool, {});
        QMap<QString, pid_t> processes;
        // The two processes print at the same time and in no fixed order, so the lines are filed
        // under their first word.
        while (processes.size() < 2) {
            const auto event = nextEvent(events);
            ASSERT_TRUE(event.has_value());
            const QStringList words = std::get<Event::Line>(event->value).text.split(u' ');
            ASSERT_EQ(words.size(), 2);
            processes.insert(words[0], pid_t(words[1].toInt()));
        }
        const pid_t child = processes.value(QStringLiteral("child"));
        const pid_t outsider = processes.value(QStringLiteral("outsider"));
        ASSERT_GT(outsider, 0);
        // Nothing else ends this process, so the guard does, also when a later assertion leaves
        // the test. It comes after the check above because kill() with 0 would hit the test's own
        // group.
        const auto stopOutsider = qScopeGuard([outsider] { ::kill(outsider, SIGKILL); });
        ASSERT_GT(child, 0);

        if (byConsumer) {
            events.cancel();
        } else {
            handle->cancel();
            // The exit must arrive although the outsider, still running, holds the output open.
            EXPECT_EQ(collectToEnd(events), QList<Event> { Event::exited(SIGHUP) });
        }

        // A zombie would still answer signal 0, so a failing call shows that the runner has also
        // collected the child's exit status.
        EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; })); // reaped
        EXPECT_EQ(::kill(outsider, 0), 0) << "outside the group, the daemon is not stopped";
    }
}

// A child that leaves a job behind holding both of its outputs, and writes far more than a pipe
// holds before it exits: the run ends with the child, with every byte that it wrote, and the job
// goes on. The time limit only turns a run that waits for the job into a failure.
TEST_F(LiveProcessRunner, a_job_left_holding_the_outputs_neither_holds_the_run_nor_loses_its_output)
{
    const QString tool = script("leaves-a-job",
        "sleep 1000 &\n"
        "echo $! >> \"$1\"\n"
        "i=0\n"
        "while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
        "echo last words >&2\n"
        "exit 3\n");
    // Filled as the ids become known; the guard below refers to this list, so it also stops jobs
    // that are added later.
    QList<pid_t> jobs;
    const auto stopJobs = qScopeGuard([&] {
        for (const pid_t job : jobs)
            ::kill(job, SIGKILL);
    });
    // Notes the job for the guard before returning its id, so a failed expectation does not leave
    // the job running.
    const auto jobOf = [&](const QString &file) {
        jobs.append(pidFrom(path(file)));
        return jobs.last();
    };
    QStringList written;
    for (int i = 0; i < 20000; ++i)
        written.append(QStringLiteral("line %1").arg(i));

    // The background sleep holds both pipes for 1000 seconds, so a runner that waited for the end
    // of the outputs would run into this limit and throw.
    const ProcessResult result = runner.run(tool, { path("run.pid") }, std::nullopt, 10s);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, written.join(u'\n') + u'\n');
    EXPECT_EQ(result.standardError, QStringLiteral("last words\n"));
    // Signal 0 succeeds only while the job exists.
    EXPECT_EQ(::kill(jobOf("run.pid"), 0), 0) << "the job was stopped";

    auto [events, handle] = runner.stream(tool, { path("stream.pid") });
    QList<Event> expected;
    for (const QString &line : written)
        expected.append(Event::line(line));
    // The stream merges both outputs, so the error line follows the last numbered line, as it was
    // written after it.
    expected.append(Event::line(QStringLiteral("last words")));
    expected.append(Event::exited(3));
    // In all 20000 lines, the error line and the exit: 20002 events.
    EXPECT_EQ(collectToEnd(events, {}, 10s), expected);
    EXPECT_EQ(::kill(jobOf("stream.pid"), 0), 0) << "the job was stopped";
}

TEST_F(LiveProcessRunner, a_consumer_that_stops_listening_terminates_the_child)
{
    // Each way in which a consumer can stop: cancel(), a stop request, dropping the stream.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        const QString pidFile = path(QStringLiteral("child%1.pid").arg(way));
        auto [events, handle]
            = runner.stream(script("sleeper", "echo $$ > \"$1\"\nexec sleep 1000\n"), { pidFile });
        // Waits until the child is running, so that there is something to terminate when the
        // consumer stops.
        const pid_t child = pidFrom(pidFile);
        ASSERT_GT(child, 0);
        if (way == 0) {
            events.cancel();
        } else if (way == 1) {
            std::stop_source stop;
            stop.request_stop();
            // The stop was requested beforehand, so next() returns without an event and ends the
            // stream.
            EXPECT_FALSE(events.next(stop.get_token()).has_value());
        } else {
            // Drops the only consumer handle while the process handle is still held, so holding
            // that one does not keep the child running.
            events = {};
        }
        EXPECT_TRUE(waitUntil([&] { return processIsGone(child); }));
    }
}

} // namespace
} // namespace qora::test
