#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Process/CancellableProcess.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

namespace qora {

/**
 * One run of `HomebrewInstaller` or `BrewRunner` on its detached thread: the stream it sends into,
 * the holder of its running child, and the stop that the consumer's cancel raises. The work sends
 * output lines and exactly one final event, then finishes the stream.
 *
 * Touched only by the run's own thread, apart from the termination callback that `start()` wires
 * up, which reaches the holder and the stop (both thread-safe).
 */
struct HomebrewRun {
    AsyncStream<StreamEvent>::Continuation out;
    CancellableProcess holder;
    std::stop_source stop;

    /// Runs `work` on a detached thread and returns the stream it sends into at once. Stopping
    /// the consumer terminates the running child, then raises `stop`.
    static AsyncStream<StreamEvent> start(std::function<void(HomebrewRun &)> work);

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

    /// Runs one child to its end (or the run's stop), sending each of its lines on unchanged as
    /// it arrives; a child that cannot start gets one line, `launchFailurePrefix` and the reason.
    /// Throws what `process` throws.
    Child runChild(ProcessRunning &process, const QString &executable, const QStringList &arguments,
        const PrivilegedExecutor::Environment &environment, const QString &launchFailurePrefix);
};

/// The text to show for a failure: the localized description of a qora::Error, else `what()`.
QString errorDescription(const std::exception &error);

/// Whether already lower-cased output holds any of `patterns`.
bool containsAnyOf(const QString &loweredOutput, const QStringList &patterns);

} // namespace qora
