/*
 * Answers process launches from scripted handlers instead of starting children. run() and stream()
 * each record the call and pick a handler under the mutex, then invoke it with the mutex released.
 * A one-shot run hands back the handler's result, while a stream's handler pushes events through a
 * continuation whose reading end goes to the caller. The handler is chosen once, at launch, so it
 * has to be registered before the call it should answer.
 */
#include "tests/Support/FakeProcessRunner.h"

#include "QORAEngine/Services/Error.h"

#include <ranges>

namespace qora::test {

void FakeCancellation::cancel()
{
    // fetch_add returns the old count, so the callback runs just for the call that moves it from 0
    // to 1, even when several threads cancel at once.
    if (m_count.fetch_add(1) == 0 && onFirstCancel)
        onFirstCancel();
}

FakeProcessRunner::Matcher FakeProcessRunner::exactly(
    const QString &executable, const QStringList &arguments)
{
    // Captures copies, since the matcher outlives the parameters. Arguments must match in number
    // and order; the environment is not compared.
    return [=](const ProcessCall &call) {
        return call.executable == executable && call.arguments == arguments;
    };
}

FakeProcessRunner::Matcher FakeProcessRunner::executable(const QString &executable)
{
    return [=](const ProcessCall &call) { return call.executable == executable; };
}

void FakeProcessRunner::onRun(Matcher matcher, RunHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_runHandlers.append({ std::move(matcher), std::move(handler) });
}

void FakeProcessRunner::onRun(
    const QString &executable, const QStringList &arguments, ProcessResult result)
{
    onRun(exactly(executable, arguments), [result](const ProcessCall &) { return result; });
}

void FakeProcessRunner::onStream(Matcher matcher, StreamHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_streamHandlers.append({ std::move(matcher), std::move(handler) });
}

void FakeProcessRunner::onStream(Matcher matcher, QStringList lines, std::int32_t exitCode)
{
    // These events are all yielded inside stream(), before it returns to its caller.
    onStream(std::move(matcher),
        [lines, exitCode](
            const ProcessCall &, Continuation continuation, std::shared_ptr<FakeCancellation>) {
            for (const QString &line : lines)
                continuation.yield(ProcessStreamEvent::line(line));
            continuation.yield(ProcessStreamEvent::exited(exitCode));
            continuation.finish();
        });
}

bool CommandLatch::wait(const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    ++m_held;
    m_changed.notify_all();
    // The result is the predicate's last value: false means stopped while still shut. A latch that
    // is already open gives true even when stop has been requested.
    const bool opened = m_changed.wait(lock, stop, [this] { return m_open; });
    --m_held;
    m_changed.notify_all();
    return opened;
}

void CommandLatch::open()
{
    std::lock_guard lock(m_mutex);
    // Nothing shuts the latch again, so later waits pass straight through.
    m_open = true;
    m_changed.notify_all();
}

int CommandLatch::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

ProcessResult FakeProcessRunner::run(const QString &executable, const QStringList &arguments,
    const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
    std::stop_token stop)
{
    const ProcessCall call { executable, arguments, environment, false, stop };
    const auto stopped = [&] {
        return Error(QStringLiteral("ProcessRunning"), ProcessRunning::stoppedErrorCode,
            QStringLiteral("“%1” was stopped before it finished.").arg(executable));
    };
    RunHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
        m_timeLimits.append(timeLimit);
        // Matchers run while the non-recursive mutex is held, so a matcher must not call back into
        // this runner.
        for (const auto &[matcher, candidate] : std::views::reverse(m_runHandlers)) {
            if (matcher(call)) {
                // Copied, so that the handler can run unlocked while another thread adds to the
                // list.
                handler = candidate;
                break;
            }
        }
    }
    // The call is already recorded here, so a run stopped early still shows in calls(). A stop
    // also takes precedence over a missing handler.
    if (stop.stop_requested())
        throw stopped();
    if (!handler)
        throw Error(QStringLiteral("NSPOSIXErrorDomain"), 2,
            QStringLiteral("The file “%1” doesn’t exist.").arg(executable));
    ProcessResult result = handler(call);
    // A stop that came while the handler ran discards its result; an exception from the handler
    // passes through unchanged.
    if (stop.stop_requested())
        throw stopped();
    return result;
}

std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>>
FakeProcessRunner::stream(
    const QString &executable, const QStringList &arguments, const ProcessEnvironment &environment)
{
    const ProcessCall call { executable, arguments, environment, true };
    auto cancellation = std::make_shared<FakeCancellation>();
    StreamHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
        m_cancellations.append(cancellation);
        for (const auto &[matcher, candidate] : std::views::reverse(m_streamHandlers)) {
            if (matcher(call)) {
                handler = candidate;
                break;
            }
        }
    }
    // The termination callback is installed before the handler gets the continuation, because the
    // handler may finish the stream at once.
    auto [stream, continuation] = AsyncStream<ProcessStreamEvent>::makeStream();
    // Like a real child, the handle is only told to stop when the consumer stops first.
    continuation.setOnTermination([cancellation](StreamTermination how) {
        if (how == StreamTermination::cancelled)
            cancellation->cancel();
    });
    if (handler) {
        // Runs on the caller's thread, so a handler that blocks also delays the return of
        // stream().
        handler(call, continuation, cancellation);
    } else {
        continuation.yield(ProcessStreamEvent::failedToStart(
            QStringLiteral("The file “%1” doesn’t exist.").arg(executable)));
        continuation.finish();
    }
    return { stream, cancellation };
}

QList<ProcessCall> FakeProcessRunner::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QList<std::shared_ptr<FakeCancellation>> FakeProcessRunner::cancellations() const
{
    std::lock_guard lock(m_mutex);
    return m_cancellations;
}

QList<std::optional<std::chrono::milliseconds>> FakeProcessRunner::timeLimits() const
{
    std::lock_guard lock(m_mutex);
    return m_timeLimits;
}

} // namespace qora::test
