#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qora {

/// How a stream ended: the producer finished it, or the consumer stopped listening.
enum class StreamTermination {
    finished,
    cancelled,
};

/**
 * An unbounded, thread-safe channel of events from one producer to one consumer.
 *
 * The producer holds a Continuation: `yield()` buffers an event, `finish()` ends the stream after
 * the buffered events. The consumer holds the AsyncStream: `next()` blocks until an event, the end,
 * or a stop request. `onTermination` runs exactly once, on whichever thread ends the stream first:
 * the producer finishing, the consumer cancelling (`cancel()`, a stop request in `next()`), or the
 * last copy of the consumer side going away. After a consumer-side termination, buffered and later
 * events are dropped.
 */
template <typename T> class AsyncStream {
    struct State {
        std::mutex mutex;
        std::condition_variable_any wake;
        // The events not taken yet are buffer[head...]. A batch leaves with the whole vector and
        // the consumer's emptied one comes back in its place, so a steady flow allocates nothing.
        std::vector<T> buffer;
        std::size_t head = 0;
        bool finished = false; // producer is done; the buffer may still hold events
        bool terminated = false; // onTermination has been claimed
        StreamTermination how = StreamTermination::finished;
        bool cancelled = false; // consumer stopped; nothing more is delivered
        std::function<void(StreamTermination)> onTermination;
        // Told, outside the lock, when events wait in an empty buffer or the stream ends.
        std::shared_ptr<const std::function<void()>> onReady;

        // Claims the termination callback under the lock; the caller runs it outside the lock.
        std::function<void()> terminate(bool byConsumer)
        {
            std::function<void()> callback;
            std::shared_ptr<const std::function<void()>> ready;
            {
                std::lock_guard lock(mutex);
                if (!byConsumer)
                    ready = onReady;
                if (byConsumer) {
                    cancelled = true;
                    buffer.clear();
                    head = 0;
                }
                finished = true;
                if (!terminated) {
                    terminated = true;
                    how = byConsumer ? StreamTermination::cancelled : StreamTermination::finished;
                    if (onTermination)
                        callback
                            = [function = std::move(onTermination), how = how] { function(how); };
                    onTermination = nullptr;
                }
            }
            wake.notify_all();
            if (ready)
                (*ready)();
            return callback;
        }
    };

    // Ends the stream as a consumer stop when the last copy of the consumer side is gone. Not
    // copyable: a copied temporary would end the stream the moment it was made.
    struct ConsumerToken {
        explicit ConsumerToken(std::shared_ptr<State> state)
            : state(std::move(state))
        {
        }
        ConsumerToken(const ConsumerToken &) = delete;
        ConsumerToken &operator=(const ConsumerToken &) = delete;
        ~ConsumerToken()
        {
            if (auto callback = state->terminate(true))
                callback();
        }
        std::shared_ptr<State> state;
    };

public:
    class Continuation {
    public:
        Continuation() = default;

        // Buffers an event; returns false when the consumer has already stopped.
        bool yield(T value) const
        {
            bool wasEmpty;
            std::shared_ptr<const std::function<void()>> ready;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->finished)
                    return false;
                wasEmpty = m_state->head == m_state->buffer.size();
                m_state->buffer.push_back(std::move(value));
                if (wasEmpty)
                    ready = m_state->onReady;
            }
            // A consumer waits only on an empty buffer; a busy one is not woken for every event.
            if (wasEmpty) {
                m_state->wake.notify_all();
                if (ready)
                    (*ready)();
            }
            return true;
        }

        /// Buffers the events in order under one lock; returns false when the consumer has
        /// already stopped (none is buffered then).
        template <typename Events> bool yieldAll(Events &&events) const
        {
            bool wasEmpty;
            std::shared_ptr<const std::function<void()>> ready;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->finished)
                    return false;
                wasEmpty = m_state->head == m_state->buffer.size();
                for (auto &event : events)
                    m_state->buffer.push_back(T(std::move(event)));
                if (wasEmpty)
                    ready = m_state->onReady;
            }
            if (wasEmpty) {
                m_state->wake.notify_all();
                if (ready)
                    (*ready)();
            }
            return true;
        }

        void finish() const
        {
            if (auto callback = m_state->terminate(false))
                callback();
        }

        // Runs at once when the stream has already ended.
        void setOnTermination(std::function<void(StreamTermination)> callback) const
        {
            StreamTermination how;
            {
                std::lock_guard lock(m_state->mutex);
                if (!m_state->terminated) {
                    m_state->onTermination = std::move(callback);
                    return;
                }
                how = m_state->how;
            }
            if (callback)
                callback(how);
        }

        bool isTerminated() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->terminated;
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        std::shared_ptr<State> m_state;
    };

    AsyncStream() = default;

    static std::pair<AsyncStream, Continuation> makeStream()
    {
        auto state = std::make_shared<State>();
        AsyncStream stream;
        stream.m_token = std::make_shared<ConsumerToken>(state);
        return { std::move(stream), Continuation(state) };
    }

    /// Blocks until the next event. Returns nothing at the end of the stream, after `cancel()`,
    /// or when `stop` is requested (which terminates the stream).
    std::optional<T> next(std::stop_token stop = {}) const
    {
        State &state = *m_token->state;
        std::unique_lock lock(state.mutex);
        state.wake.wait(
            lock, stop, [&] { return state.head < state.buffer.size() || state.finished; });
        if (state.head < state.buffer.size() && !state.cancelled && !stop.stop_requested()) {
            std::optional<T> value(std::in_place, std::move(state.buffer[state.head++]));
            if (state.head == state.buffer.size()) {
                state.buffer.clear();
                state.head = 0;
            } else if (state.head >= 1024 && state.head * 2 >= state.buffer.size()) {
                // A consumer that never quite catches up keeps only what it has not taken.
                state.buffer.erase(
                    state.buffer.begin(), state.buffer.begin() + std::ptrdiff_t(state.head));
                state.head = 0;
            }
            return value;
        }
        const bool stopRequested = stop.stop_requested();
        lock.unlock();
        if (stopRequested)
            cancel();
        return std::nullopt;
    }

    /// Blocks like `next()`, then takes every event buffered so far, in order, in one go into
    /// `batch` (emptied first; its storage goes back to the stream for the events to come): a
    /// consumer that keeps up with a fast producer pays one lock per batch, not per event, and no
    /// allocation. Returns false, with `batch` empty, at the end of the stream, after `cancel()`,
    /// or when `stop` is requested.
    bool nextBatch(std::vector<T> &batch, std::stop_token stop = {}) const
    {
        batch.clear();
        return waitAndTake(batch, stop);
    }

    /// `nextBatch()` into a batch of its own: empty at the end of the stream, after `cancel()`, or
    /// when `stop` is requested.
    std::vector<T> nextBatch(std::stop_token stop = {}) const
    {
        std::vector<T> batch;
        waitAndTake(batch, stop);
        return batch;
    }

    /// Takes every event buffered so far, in order, into `batch` (emptied first, as by
    /// `nextBatch()`) without waiting; `ended` tells whether the stream has ended (after the events
    /// taken). Nothing after `cancel()`.
    void takeBatch(std::vector<T> &batch, bool &ended) const
    {
        batch.clear();
        State &state = *m_token->state;
        std::lock_guard lock(state.mutex);
        if (!state.cancelled)
            takeLocked(state, batch);
        ended = state.finished;
    }

    /// `ready` is called, on the producer's thread and outside the stream's lock, whenever events
    /// arrive in an empty buffer and when the producer finishes: a consumer that takes batches
    /// with `takeBatch()` learns so without a thread that waits in `next()`. It is not called for
    /// what was buffered before it was set.
    void setOnReady(std::function<void()> ready) const
    {
        auto shared
            = ready ? std::make_shared<const std::function<void()>>(std::move(ready)) : nullptr;
        std::lock_guard lock(m_token->state->mutex);
        m_token->state->onReady = std::move(shared);
    }

    /// The consumer stops listening: ends the stream and runs its termination callback.
    void cancel() const
    {
        if (auto callback = m_token->state->terminate(true))
            callback();
    }

    bool isValid() const { return m_token != nullptr; }

private:
    bool waitAndTake(std::vector<T> &batch, const std::stop_token &stop) const
    {
        State &state = *m_token->state;
        std::unique_lock lock(state.mutex);
        state.wake.wait(
            lock, stop, [&] { return state.head < state.buffer.size() || state.finished; });
        if (state.head < state.buffer.size() && !state.cancelled && !stop.stop_requested()) {
            takeLocked(state, batch);
            return true;
        }
        const bool stopRequested = stop.stop_requested();
        lock.unlock();
        if (stopRequested)
            cancel();
        return false;
    }

    // Under the lock: hands the waiting events to `batch` (empty) and the batch's storage back.
    static void takeLocked(State &state, std::vector<T> &batch)
    {
        if (state.head == 0) {
            batch.swap(state.buffer);
        } else {
            batch.reserve(state.buffer.size() - state.head);
            for (std::size_t i = state.head; i < state.buffer.size(); ++i)
                batch.push_back(std::move(state.buffer[i]));
            state.buffer.clear();
        }
        state.head = 0;
    }

    std::shared_ptr<ConsumerToken> m_token;
};

namespace detail {

/**
 * Wakes the main thread for a stream's events: a byte on a pipe that the main thread's notifier
 * watches, written by the producer when events arrive in an empty buffer. No Qt object crosses the
 * threads, and the events themselves go through the stream's own lock, so the hand-over is visible
 * to ThreadSanitizer, whose view of Qt's own (uninstrumented) queue is blind.
 */
struct MainThreadWake {
    int wakeRead = -1;
    int wakeWrite = -1;

    MainThreadWake()
    {
        int fds[2];
        if (::pipe(fds) == 0) {
            for (int fd : fds) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            }
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    ~MainThreadWake()
    {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }
    MainThreadWake(const MainThreadWake &) = delete;
    MainThreadWake &operator=(const MainThreadWake &) = delete;

    // A full pipe already holds a wake-up, so a failed write loses nothing.
    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    }
    void drainWakeups()
    {
        char bytes[64];
        while (::read(wakeRead, bytes, sizeof bytes) > 0) { }
    }
};

} // namespace detail

/// How long one pass of `consumeOnMain` hands events to the main thread before it lets the event
/// loop run; the events left wait for the next pass.
inline constexpr std::chrono::milliseconds consumeOnMainPassDuration { 8 };

/**
 * Takes the events of `stream` on the main thread and calls `onBatch` with them in
 * order, as a `std::span<T>` of consecutive events whose elements the handler may move from, while
 * `context` (an object of the main thread) exists. Each call hands over at most `batchSize` events
 * of those waiting; the clock is read once per call, and a pass that has run for
 * `consumeOnMainPassDuration` ends, so that the event loop runs between the passes (each pass
 * delivers at least one batch). The returned task completes on the main thread once the stream has
 * ended and every event has been handled, or when `context` is destroyed; destroying `context`
 * cancels the stream, which stops its producer. Call it on the main thread.
 */
template <typename T, typename OnBatch>
QCoro::Task<> consumeBatchesOnMain(
    AsyncStream<T> stream, QObject *context, OnBatch onBatch, std::size_t batchSize = 4096)
{
    using Wake = detail::MainThreadWake;

    // Touched only on the main thread.
    struct Relay {
        AsyncStream<T> stream;
        QPointer<QObject> context;
        OnBatch onBatch;
        std::size_t batchSize;
        std::shared_ptr<Wake> wake;
        QPromise<void> promise;
        std::unique_ptr<QSocketNotifier> notifier;
        bool finished = false;
        bool delivering = false;
        std::vector<T> ready; // taken from the stream in one go, delivered in order from `next`
        std::size_t next = 0;

        void finish()
        {
            if (finished)
                return;
            finished = true;
            if (notifier)
                notifier->setEnabled(false);
            promise.finish();
        }

        // One batch at a time, so that an event handler that spins a nested event loop cannot
        // overtake the events before it. The notifier sleeps meanwhile: the wake-ups that arrive
        // stay in the pipe, and it fires on them once it is enabled again, so none is lost; an
        // enabled notifier would fire on every pass of the nested loop. A pass ends once its time
        // is up and leaves the rest to the next one, so that a flood of events cannot hold the
        // main thread: painting, input and timers get their turn in between.
        void deliver()
        {
            if (delivering)
                return;
            delivering = true;
            notifier->setEnabled(false);
            wake->drainWakeups();
            const auto deadline = std::chrono::steady_clock::now() + consumeOnMainPassDuration;
            bool timeIsUp = false;
            while (!finished) {
                if (next == ready.size()) {
                    next = 0;
                    bool ended = false;
                    stream.takeBatch(ready, ended);
                    if (ready.empty()) {
                        if (ended)
                            finish();
                        break;
                    }
                }
                const std::size_t count = std::min(batchSize, ready.size() - next);
                const std::span<T> batch(ready.data() + next, count);
                next += count;
                if (context)
                    onBatch(batch);
                if (std::chrono::steady_clock::now() >= deadline) {
                    timeIsUp = true;
                    break;
                }
            }
            delivering = false;
            if (!finished) {
                notifier->setEnabled(true);
                // The rest waits for the next pass, which this wake-up starts.
                if (timeIsUp)
                    wake->wake();
            }
        }
    };

    auto wake = std::make_shared<Wake>();
    auto relay = std::shared_ptr<Relay>(new Relay { stream, context, std::move(onBatch),
        std::max<std::size_t>(1, batchSize), wake, {}, {}, false, false, {}, 0 });
    relay->promise.start();
    QFuture<void> done = relay->promise.future();

    relay->notifier = std::make_unique<QSocketNotifier>(wake->wakeRead, QSocketNotifier::Read);
    // The task may complete inside a handler's nested event loop, which releases the relay while
    // it is still delivering: it stays alive until it has returned. Weak, as the notifier that
    // holds it belongs to the relay.
    QObject::connect(relay->notifier.get(), &QSocketNotifier::activated, relay->notifier.get(),
        [weakRelay = std::weak_ptr<Relay>(relay)] {
            if (const auto alive = weakRelay.lock())
                alive->deliver();
        });

    const QMetaObject::Connection watch
        = QObject::connect(context, &QObject::destroyed, context, [stream, relay] {
              stream.cancel();
              relay->finish();
          });

    // The producer wakes the main thread itself; what it buffered before is taken at once.
    stream.setOnReady([wake] { wake->wake(); });
    wake->wake();

    co_await done;
    // A context that outlives the stream must not keep it (and the relay) alive.
    QObject::disconnect(watch);
    stream.setOnReady({});
}

/**
 * Takes the events of `stream` on the main thread and calls `onEvent`, one event at a time and
 * in order, while `context` (an object of the main thread) exists: `consumeBatchesOnMain` with
 * small batches, so that a slow handler still lets the event loop run between the passes. The
 * returned task completes on the main thread once the stream has ended and every event has been
 * handled, or when `context` is destroyed; destroying `context` cancels the stream, which stops
 * its producer. Call it on the main thread.
 */
template <typename T, typename OnEvent>
QCoro::Task<> consumeOnMain(AsyncStream<T> stream, QObject *context, OnEvent onEvent)
{
    auto eachEvent = [alive = QPointer<QObject>(context), onEvent = std::move(onEvent)](
                         std::span<T> events) mutable {
        for (T &event : events) {
            // A handler may end its screen, and the events behind it with it.
            if (!alive)
                return;
            onEvent(std::move(event));
        }
    };
    return consumeBatchesOnMain(std::move(stream), context, std::move(eachEvent), 64);
}

} // namespace qora
