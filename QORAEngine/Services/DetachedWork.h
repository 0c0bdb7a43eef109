#pragma once

#include <chrono>
#include <functional>

namespace qora {

/**
 * The background runs that the engine starts and nobody joins: the installers' work, the stream
 * readers and relays. Each is counted while it runs, so that a process about to end can give them
 * a bounded time to finish before its statics are destroyed under them (a cancelled run still
 * terminates its child and reports its end). Thread-safe; usable until the process ends.
 */
namespace DetachedWork {

/// Runs `work` on a thread of its own that nobody joins. Its captures are released before the
/// run counts as ended.
void start(std::function<void()> work);

/// Waits until no run started by `start` is left, or `limit` has passed; true when none is left.
bool waitUntilAllEnded(std::chrono::milliseconds limit);

} // namespace DetachedWork

} // namespace qora
