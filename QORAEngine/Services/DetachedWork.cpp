#include "QORAEngine/Services/DetachedWork.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace qora::DetachedWork {

namespace {

struct Runs {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

// Never destroyed: a run may end while the process's statics are being destroyed.
Runs &runs()
{
    static Runs *const shared = new Runs;
    return *shared;
}

} // namespace

void start(std::function<void()> work)
{
    Runs &all = runs();
    {
        std::lock_guard lock(all.mutex);
        ++all.running;
    }
    const auto ended = [&all] {
        std::lock_guard lock(all.mutex);
        if (--all.running == 0)
            all.ended.notify_all();
    };
    try {
        std::thread([work = std::move(work), ended]() mutable {
            {
                const std::function<void()> own = std::move(work);
                own();
            }
            ended();
        }).detach();
    } catch (...) {
        // No thread was started: nothing is left to wait for.
        ended();
        throw;
    }
}

bool waitUntilAllEnded(std::chrono::milliseconds limit)
{
    Runs &all = runs();
    std::unique_lock lock(all.mutex);
    return all.ended.wait_for(lock, limit, [&] { return all.running == 0; });
}

} // namespace qora::DetachedWork
