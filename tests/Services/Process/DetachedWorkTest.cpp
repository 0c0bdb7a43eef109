#include "QORAEngine/Services/DetachedWork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace qora {
namespace {

using namespace std::chrono_literals;

// The wait at exit: it holds while a run goes on, ends as soon as the last one has, and by then
// the run has let go of what it captured (a stream's state, an installer's copy).
TEST(DetachedWork, the_wait_lasts_until_the_last_run_has_ended_and_let_go_of_its_captures)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = captured;

    DetachedWork::start([released, captured = std::move(captured)] { released.wait(); });
    DetachedWork::start([released] { released.wait(); });

    EXPECT_FALSE(DetachedWork::waitUntilAllEnded(50ms)) << "both runs are still waiting";
    release.set_value();
    ASSERT_TRUE(DetachedWork::waitUntilAllEnded(60s));
    EXPECT_TRUE(watched.expired()) << "a run counts as ended only once its captures are gone";
}

} // namespace
} // namespace qora
