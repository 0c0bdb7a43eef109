/*
 * Checks how a holder passes a cancel on to the process handle attached to it, whichever of the
 * two comes first. Fake handles count the cancels that reach them, and the last test attaches the
 * handle of a real child.
 */
#include "QORAEngine/Services/Process/CancellableProcess.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"

#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace qora::test {
namespace {

// The early cancel is remembered and passed on by attach(). The second cancel() adds nothing, so
// the count stays at 1.
TEST(CancellableProcess, a_holder_cancelled_before_attach_cancels_the_next_handle_once)
{
    CancellableProcess holder;
    auto handle = std::make_shared<FakeCancellation>();

    holder.cancel();
    holder.attach(handle);
    holder.cancel();

    EXPECT_TRUE(holder.isCanceled());
    EXPECT_EQ(handle->cancelCount(), 1);
}

TEST(CancellableProcess, cancelling_reaches_only_the_current_handle)
{
    CancellableProcess holder;
    auto earlier = std::make_shared<FakeCancellation>();
    auto current = std::make_shared<FakeCancellation>();

    holder.attach(earlier);
    // Takes the place of the earlier handle, which from now on gets no cancel.
    holder.attach(current);
    EXPECT_FALSE(holder.isCanceled());
    holder.cancel();
    holder.cancel();

    EXPECT_EQ(earlier->cancelCount(), 0);
    EXPECT_EQ(current->cancelCount(), 1);
}

TEST(CancellableProcess, a_cancel_racing_with_attach_never_misses_the_handle)
{
    for (int round = 0; round < 500; ++round) {
        CancellableProcess holder;
        auto handle = std::make_shared<FakeCancellation>();
        // The two threads run in either order: attach() finds the earlier cancel, or cancel()
        // finds the handle. Both must give exactly one cancel, neither zero nor two.
        std::thread attacher([&] { holder.attach(handle); });
        std::thread canceller([&] { holder.cancel(); });
        attacher.join();
        canceller.join();
        ASSERT_EQ(handle->cancelCount(), 1) << "round " << round;
    }
}

TEST(CancellableProcess, attaching_a_live_handle_to_a_cancelled_holder_terminates_its_child)
{
    QTemporaryDir folder;
    const QString tool = folder.filePath("tool");
    // exec turns the shell into sleep, so the signal ends the very process whose exit is reported.
    writeFile(tool, "#!/bin/sh\nexec sleep 1000\n", true);
    CancellableProcess holder;
    holder.cancel();

    auto [events, handle] = qora::LiveProcessRunner().stream(tool, {});
    holder.attach(handle);

    // The tool prints nothing, so the exit is the only event, and it carries the number of the
    // signal.
    EXPECT_EQ(collect(events), QList<ProcessStreamEvent> { ProcessStreamEvent::exited(SIGHUP) });
}

} // namespace
} // namespace qora::test
