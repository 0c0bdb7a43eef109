#pragma once

#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace qora {

/**
 * The stop handle of one live streamed run. Cancelling hangs up the child and sends SIGTERM to its
 * process group (so the child's own children stop too); the runner sends SIGKILL to whatever is
 * left of the group once the child has exited and its output has ended, or at the latest when the
 * grace period has passed. Cancelling again, before the launch or after the child has exited does
 * nothing more. Thread-safe.
 */
class LiveProcessCancellation : public ProcessCancellation {
public:
    void cancel() override;
    bool isCanceled() const;

    /// The runner hands over the launched child, and what to call (under the handle's lock) once
    /// a cancellation has reached it; both happen at once when cancelled earlier.
    void attach(pid_t process, std::function<void()> onCancel = {});
    /// The runner reports that the child has exited and is about to be reaped: from now on its
    /// process id may belong to someone else, so nothing is sent to it any more.
    void detach();

private:
    mutable std::mutex m_lock;
    pid_t m_process = 0; // 0: no child, or the child has exited
    std::function<void()> m_onCancel;
    bool m_canceled = false;
};

/**
 * Runs executables with posix_spawn. Each child gets /dev/null as standard input, pipes for its
 * outputs and a process group of its own; every child is waited for, so none is left a zombie.
 * A run ends when its child has exited and what it wrote has been read; whatever jobs the child
 * left behind still write to its pipes is read and thrown away on a shared thread until they close
 * them, so such a job is neither waited for nor killed by a closed pipe.
 * Thread-safe; `run()` blocks its caller, `stream()` reads on a thread of its own.
 */
class LiveProcessRunner : public ProcessRunning {
public:
    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment = std::nullopt,
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
        std::stop_token stop = {}) override;

    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment = std::nullopt) override;

    /// After a time limit has passed, a stop was requested or a stream was cancelled, and the child
    /// was asked to stop: how long its process group may take to exit before what is left of it is
    /// sent SIGKILL.
    std::chrono::milliseconds terminationGrace { 2000 };
};

} // namespace qora
