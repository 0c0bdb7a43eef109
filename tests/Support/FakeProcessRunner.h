#pragma once

#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace qora::test {

struct ProcessCall {
    QString executable;
    QStringList arguments;
    ProcessEnvironment environment;
    bool streamed = false;
    std::stop_token stop = {}; // a one-shot run's; a handler that blocks should end on it
};

/**
 * Holds the commands that wait on it until the test opens it, or until their run is stopped, so a
 * test can act while engine work is known to be under way. Thread-safe.
 */
class CommandLatch {
public:
    /// Blocks until the latch is open (true) or `stop` is requested (false).
    bool wait(const std::stop_token &stop);
    void open();
    /// How many commands are held right now.
    int held() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
    int m_held = 0;
};

/// A stop handle that records its cancellations and can run a callback on the first one.
class FakeCancellation : public ProcessCancellation {
public:
    void cancel() override;
    int cancelCount() const { return m_count.load(); }
    bool isCancelled() const { return m_count.load() > 0; }
    std::function<void()> onFirstCancel;

private:
    std::atomic<int> m_count { 0 };
};

/**
 * A scripted ProcessRunning. Handlers are matched on the call, the most recently added first; a
 * call that matches nothing fails to launch (one-shot: throws qora::Error; stream: failedToStart),
 * the way a missing executable does. A one-shot run whose stop is requested before its handler
 * starts or by the time it returns throws the runner's "stopped" error, as the live runner does.
 * Every call is recorded. Thread-safe.
 */
class FakeProcessRunner : public ProcessRunning {
public:
    using Matcher = std::function<bool(const ProcessCall &)>;
    using RunHandler = std::function<ProcessResult(const ProcessCall &)>; // may throw
    using Continuation = AsyncStream<ProcessStreamEvent>::Continuation;
    /// Produces the stream's events; it may keep the continuation and yield later from any thread.
    using StreamHandler
        = std::function<void(const ProcessCall &, Continuation, std::shared_ptr<FakeCancellation>)>;

    static Matcher exactly(const QString &executable, const QStringList &arguments);
    static Matcher executable(const QString &executable);

    void onRun(Matcher matcher, RunHandler handler);
    void onRun(const QString &executable, const QStringList &arguments, ProcessResult result);
    void onStream(Matcher matcher, StreamHandler handler);
    /// A stream that delivers `lines` then `exited(exitCode)` and ends.
    void onStream(Matcher matcher, QStringList lines, std::int32_t exitCode);

    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
        std::stop_token stop = {}) override;
    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment) override;

    QList<ProcessCall> calls() const;
    /// The cancellation handles of the streams handed out, in order.
    QList<std::shared_ptr<FakeCancellation>> cancellations() const;
    /// The time limits the one-shot runs were given, in call order.
    QList<std::optional<std::chrono::milliseconds>> timeLimits() const;

private:
    mutable std::mutex m_mutex;
    QList<std::pair<Matcher, RunHandler>> m_runHandlers;
    QList<std::pair<Matcher, StreamHandler>> m_streamHandlers;
    QList<ProcessCall> m_calls;
    QList<std::shared_ptr<FakeCancellation>> m_cancellations;
    QList<std::optional<std::chrono::milliseconds>> m_timeLimits;
};

} // namespace qora::test
