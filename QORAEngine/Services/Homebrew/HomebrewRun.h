#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Process/CancellableProcess.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace qora {

/**
 * One run of `HomebrewInstaller` or `BrewRunner` on its detached thread: the stream it sends into,
 * the holder of its running child, and the stop that the consumer's cancel raises. The work sends
 * output lines and exactly one final event, then calls `finishAndCleanUp()`.
 *
 * Touched only by the run's own thread, apart from the termination callback that `start()` wires
 * up, which reaches the holder and the stop (both thread-safe).
 */
struct HomebrewRun {
    AsyncStream<StreamEvent>::Continuation out;
    CancellableProcess holder;
    std::stop_source stop;
    /// How long a cancelled child may take to end before the private folder is removed anyway.
    std::chrono::milliseconds childEndLimit = std::chrono::seconds(10);

    /// Runs `work` on a detached thread and returns the stream it sends into at once. Stopping
    /// the consumer terminates the running child, then raises `stop`.
    static AsyncStream<StreamEvent> start(
        std::chrono::milliseconds childEndLimit, std::function<void(HomebrewRun &)> work);

    void send(StreamEvent event) const { out.yield(std::move(event)); }
    void line(const QString &text) const { send(StreamEvent::output(text)); }

    /// Prepares the private `sudo` wrapper. When that fails, the run ends here: the reason, -1,
    /// and the end of the stream; nothing is returned then.
    std::optional<PrivilegedExecutor::Prepared> prepare(
        const PrivilegedExecutor &executor, const QString &prompt) const;

    struct Child {
        std::optional<std::int32_t> exitCode; // none when the child reported no exit
        QString loweredOutput; // every line lower-cased, each followed by "\n"
        bool launchFailed = false;
    };

    /// Runs one child to its end, sending each of its lines on unchanged as it arrives; a child
    /// that cannot start gets one line, `launchFailurePrefix` and the reason. On the run's stop it
    /// returns at once with what has arrived, while the terminated child is still read to its end
    /// for `finishAndCleanUp()`. Throws what `process` throws.
    Child runChild(ProcessRunning &process, const QString &executable, const QStringList &arguments,
        const PrivilegedExecutor::Environment &environment, const QString &launchFailurePrefix);

    /// Finishes the stream, waits until every child has ended (a cancelled one for at most
    /// `childEndLimit`), then calls `cleanUp`: the private folder holds the `sudo` wrapper and the
    /// askpass script that a child still winding down may call.
    void finishAndCleanUp(const std::function<void()> &cleanUp);

private:
    struct ChildStream;
    std::vector<std::shared_ptr<ChildStream>> m_children;
};

/// The text to show for a failure: the localized description of a qora::Error, else `what()`.
QString errorDescription(const std::exception &error);

/// Whether already lower-cased output holds any of `patterns`.
bool containsAnyOf(const QString &loweredOutput, const QStringList &patterns);

} // namespace qora
