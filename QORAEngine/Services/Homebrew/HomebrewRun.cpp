/*
 * Runs the work of a Homebrew install on a detached thread and carries its events to the
 * consumer's stream. `start` ties a cancelled stream to the child holder and the stop source;
 * `runChild` reads a child through a relay that a stop can interrupt, while a second thread
 * follows the child to its real end. `finishAndCleanUp` waits for those ends, within a limit,
 * before it removes what `prepare` set up, so it must come last.
 */
#include "QORAEngine/Services/Homebrew/HomebrewRun.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Services/Error.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace qora {

// A child's low-level stream, read to its end on a thread of its own. The run reads a relay of it,
// so a stop ends only the run's reading, not the child's stream: its end stays visible.
struct HomebrewRun::ChildStream {
    explicit ChildStream(AsyncStream<ProcessStreamEvent> events)
        : events(std::move(events))
    {
    }

    const AsyncStream<ProcessStreamEvent> events;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex`; set by the reader thread and awaited in `finishAndCleanUp`.
    bool ended = false;
};

AsyncStream<StreamEvent> HomebrewRun::start(
    std::chrono::milliseconds childEndLimit, std::function<void(HomebrewRun &)> work)
{
    auto [stream, continuation] = AsyncStream<StreamEvent>::makeStream();
    auto run = std::make_shared<HomebrewRun>();
    run->out = continuation;
    run->childEndLimit = childEndLimit;
    // The holder first, so the child is terminated before the rest of the run stops.
    continuation.setOnTermination([run = std::weak_ptr<HomebrewRun>(run)](StreamTermination how) {
        // A normal `finish` also ends the stream, but must not cancel anything.
        if (how != StreamTermination::cancelled)
            return;
        // The detached thread owns the run. Once its work has returned the lock fails, and there
        // is nothing left to stop.
        if (const auto live = run.lock()) {
            live->holder.cancel();
            live->stop.request_stop();
        }
    });
    DetachedWork::start([work = std::move(work), run] { work(*run); });
    return stream;
}

std::optional<PrivilegedExecutor::Prepared> HomebrewRun::prepare(
    const PrivilegedExecutor &executor, const QString &prompt) const
{
    try {
        return executor.prepare(prompt);
    } catch (const std::exception &error) {
        line(QStringLiteral("Failed to set up privileged executor: ") + errorDescription(error));
        send(StreamEvent::completed(-1));
        // The stream is ended here because no `Prepared` exists to clean up; callers just return.
        out.finish();
        return std::nullopt;
    }
}

HomebrewRun::Child HomebrewRun::runChild(ProcessRunning &process, const QString &executable,
    const QStringList &arguments, const PrivilegedExecutor::Environment &environment,
    const QString &launchFailurePrefix)
{
    auto [events, handle] = process.stream(executable, arguments, environment);
    holder.attach(handle);

    auto stream = std::make_shared<ChildStream>(events);
    // Kept so that `finishAndCleanUp` can wait for this child even after a stop has cut the relay
    // short.
    m_children.push_back(stream);
    // Plain variables, not structured bindings: clang 14 cannot capture those in a lambda.
    auto relayPair = AsyncStream<ProcessStreamEvent>::makeStream();
    AsyncStream<ProcessStreamEvent> relay = std::move(relayPair.first);
    AsyncStream<ProcessStreamEvent>::Continuation relayIn = std::move(relayPair.second);
    DetachedWork::start([stream, relayIn] {
        while (auto event = stream->events.next())
            relayIn.yield(std::move(*event));
        {
            std::lock_guard lock(stream->mutex);
            // Set before the relay finishes, so after an uninterrupted read the later wait returns
            // at once.
            stream->ended = true;
        }
        stream->wake.notify_all();
        relayIn.finish();
    });

    Child child;
    // Ends when the relay finishes or a stop is requested; in the second case `exitCode` may still
    // be empty.
    while (const auto event = relay.next(stop.get_token())) {
        std::visit(
            Overloaded {
                [&](const ProcessStreamEvent::Line &output) {
                    // The newline keeps a phrase from matching across two lines: "User" followed
                    // by "canceled" becomes "user\ncanceled\n".
                    child.loweredOutput += output.text.toLower() + u'\n';
                    line(output.text);
                },
                [&](const ProcessStreamEvent::Exited &exited) { child.exitCode = exited.code; },
                [&](const ProcessStreamEvent::FailedToStart &failed) {
                    line(launchFailurePrefix + failed.message);
                    child.launchFailed = true;
                },
            },
            event->value);
    }
    return child;
}

void HomebrewRun::finishAndCleanUp(const std::function<void()> &cleanUp)
{
    // Finished before the wait, so the consumer is not held up by a child that is slow to end.
    out.finish();
    // One deadline for all children: with a limit of 10 seconds, two slow ones share those 10
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + childEndLimit;
    for (const auto &child : m_children) {
        std::unique_lock lock(child->mutex);
        if (!child->wake.wait_until(lock, deadline, [&] { return child->ended; })) {
            // The reader needs this mutex to record its end once `cancel` releases it.
            lock.unlock();
            // It outlived its signals and the limit; stop reading so that its reader thread ends.
            child->events.cancel();
        }
    }
    m_children.clear();
    cleanUp();
}

QString errorDescription(const std::exception &error)
{
    // Also finds classes derived from `Error`, such as `URLError`; other exceptions give their
    // `what()` text, read as UTF-8.
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->localizedDescription();
    return QString::fromUtf8(error.what());
}

bool containsAnyOf(const QString &loweredOutput, const QStringList &patterns)
{
    // The comparison is case-sensitive, so the patterns must be lower case like the output.
    for (const QString &pattern : patterns)
        if (loweredOutput.contains(pattern))
            return true;
    return false;
}

} // namespace qora
