/*
 * Stresses the live process runner from four threads, then checks that the test process holds the
 * same descriptors as before and that no script or zombie child is left. Each worker mixes
 * ordinary exits, failed launches, a time limit and streams cancelled in different ways, and
 * counts each unexpected result in one shared atomic. The descriptor baseline is taken after a
 * first run and before the threads start, and both leak checks poll, since cleanup may finish
 * after the call that caused it.
 */
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace qora::test {
namespace {

using namespace std::chrono_literals;

// The entry names are the descriptor numbers. Many of them link to pipes or sockets rather than
// files, which QDir lists only with the System filter. Reading the folder takes a descriptor too,
// but the system hands out the lowest free number, so equal states give equal sets.
QSet<QString> openDescriptors()
{
    const QStringList entries
        = QDir(QStringLiteral("/proc/self/fd"))
              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(entries.cbegin(), entries.cend());
}

// Processes that still run one of the test's scripts (children or their children), and zombie
// children of this process that nobody has reaped.
QStringList leftovers(const QString &scriptFolder)
{
    QStringList found;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : processes) {
        // Names such as "self" or "meminfo" convert to 0, so only the numbered process folders
        // pass.
        if (pid.toInt() <= 0)
            continue;
        // A script started through its #! line has its own path among the interpreter's arguments,
        // and the temporary folder makes that path unique to this test. A process that ended since
        // the listing simply fails to open.
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly)
            && commandLine.readAll().contains(scriptFolder.toUtf8()))
            found.append(pid + QStringLiteral(" runs a script"));
        // A zombie has an empty command line, so it can only be found by its state.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // In "42 (a b) Z 7 ...", skipping the bracket and the blank after it leaves "Z 7 ...":
        // field 0 is the state and field 1 the parent.
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ..."; the name may hold blanks, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self)
            found.append(pid + QStringLiteral(" is an unreaped child"));
    }
    return found;
}

TEST(ProcessLeaks, hundreds_of_runs_leave_no_descriptor_and_no_process_behind)
{
    if (!QFile::exists("/proc/self/fd"))
        GTEST_SKIP() << "needs /proc";
    QTemporaryDir folder;
    const QString quick = folder.filePath("quick");
    const QString chatty = folder.filePath("chatty");
    const QString sleeper = folder.filePath("sleeper");
    writeFile(quick, "#!/bin/sh\necho out\necho err >&2\nexit 2\n", true);
    writeFile(chatty, "#!/bin/sh\nfor i in 1 2 3 4 5; do echo line $i; done\n", true);
    // Starts a child of its own, so ending the shell alone is not enough. The sleep far outlasts
    // the 30 s waits below, so a leaked script cannot pass by ending in time.
    writeFile(sleeper, "#!/bin/sh\nsleep 1000 &\necho ready\nwait\n", true);
    const QString missing = folder.filePath("missing");

    auto runner = std::make_shared<qora::LiveProcessRunner>();
    // Set before the workers start, because they all share this runner.
    runner->terminationGrace = 500ms;
    const ShellRunner shell(runner);
    runner->run(quick, {}); // warm up whatever the first launch opens for good
    const QSet<QString> before = openDescriptors();

    std::atomic<int> failures { 0 };
    auto work = [&](int worker) {
        for (int round = 0; round < 25; ++round) {
            try {
                if (runner->run(quick, {}).exitCode != 2)
                    ++failures;
            } catch (...) {
                ++failures;
            }
            try {
                runner->run(missing, {});
                ++failures;
            } catch (const Error &) {
            }
            // Rounds 0, 8, 16 and 24, so sixteen timed-out runs in all.
            if (round % 8 == 0) {
                try {
                    runner->run(sleeper, {}, std::nullopt, 50ms);
                    ++failures;
                } catch (const Error &) {
                }
            }
            // Five lines and the exit event.
            if (collect(runner->stream(chatty, {}).first).size() != 6)
                ++failures;
            // A failed launch arrives as one output line and a completed event, not as an
            // exception.
            if (collect(shell.stream(missing, {})).size() != 2)
                ++failures;

            // Cancelled runs: by the handle, by the consumer, by dropping the stream, and through
            // the shell runner.
            auto [events, handle] = runner->stream(sleeper, {});
            // Waiting for the first line makes sure that the script is really running when it is
            // cancelled.
            if (nextEvent(events) != ProcessStreamEvent::line("ready"))
                ++failures;
            // Adding the worker number makes the four threads take four different cases in the
            // same round.
            switch ((worker + round) % 4) {
            case 0:
                handle->cancel();
                collect(events);
                break;
            case 1:
                events.cancel();
                break;
            case 2:
                events = {};
                break;
            case 3: {
                // Two sleepers are alive here, and each is cancelled by its own route.
                auto mapped = shell.stream(sleeper, {});
                if (nextEvent(mapped) != StreamEvent::output("ready"))
                    ++failures;
                mapped.cancel();
                handle->cancel();
                break;
            }
            }
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back(work, worker);
    for (auto &worker : workers)
        worker.join();

    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before; }, 30s))
        << "still open: " << (openDescriptors() - before).values().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return leftovers(folder.path()).isEmpty(); }, 30s))
        << leftovers(folder.path()).join(u", ").toStdString();
}

} // namespace
} // namespace qora::test
