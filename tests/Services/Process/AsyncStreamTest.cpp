/*
 * Exercises an in-process event stream from both ends: a producer handle yields into an unbounded
 * buffer, and a consumer drains it by blocking reads, in batches, or through coroutines that
 * deliver on the main thread. The stream tests pin down ordering, who may end a stream, and that
 * the termination callback runs once with the first ending. The main-thread tests start a
 * coroutine task, then spin the event loop until the task is ready, so the handler and its
 * captured locals must live until then. A last test checks that background work leaves the main
 * thread and that its awaiter comes back to it.
 */
#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Background.h"

#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <poll.h>

namespace qora::test {
namespace {

using Stream = AsyncStream<int>;

// Counts the calls of a stream's termination callback and remembers how it ended.
struct TerminationProbe {
    // Atomic because the ending can be reported from a thread other than the one that checks it.
    std::atomic<int> calls { 0 };
    // Starts as `finished`, so this value means nothing until `calls` is above zero; tests check
    // both.
    std::atomic<StreamTermination> how { StreamTermination::finished };

    // The returned function captures `this`, so the probe must stay alive and in place for as long
    // as the stream can still end.
    std::function<void(StreamTermination)> callback()
    {
        return [this](StreamTermination ending) {
            // Stored before the count goes up, so whoever sees the new count also sees the ending
            // that belongs to it.
            how = ending;
            ++calls;
        };
    }
};

// Coroutines are free functions: a capturing lambda coroutine would outlive its captures.
QCoro::Task<> consumeThenCount(Stream stream, QObject *context, std::function<void(int)> onEvent,
    const QList<int> *received, int *receivedAtCompletion)
{
    // Execution passes this point only once the consumer has completed, so the size stored next
    // tells how many events had been handled by then. Both pointers refer to the caller's locals,
    // which must outlive the task.
    co_await consumeOnMain(stream, context, std::move(onEvent));
    *receivedAtCompletion = int(received->size());
}

// Counts, application-wide, how often each socket notifier fires, and remembers the last one.
class NotifierActivations : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so notifiers
    // created inside the stream code are counted without access to them.
    NotifierActivations() { QCoreApplication::instance()->installEventFilter(this); }
    ~NotifierActivations() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct) {
            ++counts[watched];
            last = qobject_cast<QSocketNotifier *>(watched);
        }
        // False lets the event travel on to the notifier; returning true would swallow it and the
        // relay would never deliver.
        return false;
    }

    // The pointers serve only as keys here and are not dereferenced.
    QHash<QObject *, int> counts;
    // Not cleared when the notifier is destroyed, so use it only while that notifier is known to
    // exist, as inside a handler it has just triggered.
    QSocketNotifier *last = nullptr;
};

// Peeks without consuming anything: the zero timeout makes `poll` return at once, and the waiting
// bytes stay for the real reader. A `poll` error (-1) counts as not readable.
bool isReadable(int fd)
{
    pollfd descriptor { fd, POLLIN, 0 };
    return ::poll(&descriptor, 1, 0) > 0;
}

// The work lambda copies the `workThread` pointer, and the thread it names is recorded from inside
// the work. The line after the `co_await` records where the coroutine resumed, so the two can be
// compared.
QCoro::Task<> awaitBackground(QThread **workThread, QThread **resumedOn, int *result)
{
    *result = co_await background([workThread] {
        *workThread = QThread::currentThread();
        return 42;
    });
    *resumedOn = QThread::currentThread();
}

TEST(AsyncStream, delivers_every_event_in_order_before_the_end)
{
    auto [stream, continuation] = Stream::makeStream();
    EXPECT_FALSE(continuation.isTerminated());

    // The thread gets its own copy of the continuation and yields while this thread is already
    // reading, so reads and writes overlap.
    std::thread producer([continuation = continuation] {
        for (int i = 0; i < 5000; ++i)
            continuation.yield(i);
        continuation.finish();
    });
    // Reads until the stream ends, which is why the join comes afterwards: joining first would
    // only test a buffer that is already full.
    const auto events = collect(stream);
    producer.join();

    ASSERT_EQ(events.size(), 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(events[i], i);
    EXPECT_FALSE(stream.next().has_value()); // stays at its end
}

// Producer and consumer share one thread here, so a `yield` that blocked on a full buffer would
// hang the test, and one that dropped events would fail the count.
TEST(AsyncStream, buffers_without_limit_while_nobody_reads)
{
    auto [stream, continuation] = Stream::makeStream();

    for (int i = 0; i < 200000; ++i)
        ASSERT_TRUE(continuation.yield(i));
    continuation.finish();

    EXPECT_EQ(collect(stream).size(), 200000);
}

TEST(AsyncStream, runs_the_termination_callback_exactly_once_whatever_ends_the_stream)
{
    struct Case {
        const char *name;
        std::function<void(Stream &, const Stream::Continuation &)> end;
        StreamTermination expected;
    };
    // Each row ends the stream in its own way; the last two end it more than once, and the first
    // ending must be the one reported.
    const QList<Case> cases {
        { "producer finishes", [](Stream &, auto &c) { c.finish(); }, StreamTermination::finished },
        { "consumer cancels", [](Stream &s, auto &) { s.cancel(); }, StreamTermination::cancelled },
        { "stop request",
            [](Stream &s, auto &) {
                // The stop is requested before `next` is called, with an event still buffered: the
                // token wins over the event and the stream ends as cancelled.
                std::stop_source stop;
                stop.request_stop();
                s.next(stop.get_token());
            },
            StreamTermination::cancelled },
        { "last consumer copy dropped",
            [](Stream &s, auto &) {
                // Clearing `s` leaves `copy` as the remaining consumer handle, so the stream ends
                // only when `copy` goes out of scope at the end of the lambda.
                Stream copy = s;
                s = {};
            },
            StreamTermination::cancelled },
        { "finish then cancel",
            [](Stream &s, auto &c) {
                c.finish();
                s.cancel();
                c.finish();
            },
            StreamTermination::finished },
        { "cancel then finish",
            [](Stream &s, auto &c) {
                s.cancel();
                c.finish();
                s.cancel();
            },
            StreamTermination::cancelled },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so that it outlives both handles. The checks after the
        // block would then also catch a second call made while they are destroyed.
        TerminationProbe probe;
        {
            auto [stream, continuation] = Stream::makeStream();
            continuation.setOnTermination(probe.callback());
            continuation.yield(1);
            c.end(stream, continuation);
            EXPECT_TRUE(continuation.isTerminated());
        }
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.how, c.expected);
    }
}

TEST(AsyncStream, a_callback_set_after_the_end_runs_at_once)
{
    auto [stream, continuation] = Stream::makeStream();
    stream.cancel();
    TerminationProbe probe;

    // The callback runs inside this call and receives the ending that was recorded earlier, so a
    // producer that registers late still learns of it.
    continuation.setOnTermination(probe.callback());

    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.how, StreamTermination::cancelled);
}

TEST(AsyncStream, a_consumer_stop_drops_buffered_events_and_refuses_new_ones)
{
    auto [stream, continuation] = Stream::makeStream();
    continuation.yield(1);
    continuation.yield(2);

    stream.cancel();

    // Returns empty at once, although 1 and 2 were never read: cancelling discards the buffer,
    // whereas finishing keeps it.
    EXPECT_FALSE(stream.next().has_value());
    EXPECT_FALSE(continuation.yield(3));
}

TEST(AsyncStream, a_finished_stream_still_delivers_what_it_buffered)
{
    auto [stream, continuation] = Stream::makeStream();
    continuation.yield(1);
    continuation.yield(2);
    continuation.finish();

    // Finishing closes the producer side only: 3 is refused, while 1 and 2 stay readable.
    EXPECT_FALSE(continuation.yield(3));
    EXPECT_EQ(collect(stream), (QList<int> { 1, 2 }));
}

TEST(AsyncStream, a_stop_request_wakes_a_waiting_consumer_and_terminates_the_producer)
{
    auto [stream, continuation] = Stream::makeStream();
    TerminationProbe probe;
    continuation.setOnTermination(probe.callback());
    std::stop_source stop;
    std::atomic<bool> returned { false };

    // The request below may arrive before or after this thread starts waiting, and both must end
    // the same way. The test keeps its own stream handle, so the cancellation cannot come from the
    // thread's copy being dropped.
    std::thread consumer([&, stream = stream] {
        EXPECT_FALSE(stream.next(stop.get_token()).has_value());
        returned = true;
    });
    stop.request_stop();
    // Hangs if the stop request fails to wake the consumer.
    consumer.join();

    EXPECT_TRUE(returned);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.how, StreamTermination::cancelled);
    EXPECT_FALSE(continuation.yield(1));
}

TEST(AsyncStream, batches_keep_the_order_of_single_events_and_end_like_them)
{
    auto [stream, continuation] = Stream::makeStream();
    const std::vector<int> many { 2, 3, 4 };
    continuation.yield(1);
    EXPECT_TRUE(continuation.yieldAll(many));
    continuation.yield(5);

    // One batch takes everything buffered so far, in order; a single next() then sees the rest,
    // and a batch whatever next() left.
    std::vector<int> batch { 99 };
    // The 99 already in the vector must disappear: a batch replaces the content instead of
    // appending to it.
    EXPECT_TRUE(stream.nextBatch(batch));
    EXPECT_EQ(batch, (std::vector<int> { 1, 2, 3, 4, 5 }));
    continuation.yieldAll(std::vector<int> { 6, 7, 8 });
    EXPECT_EQ(stream.next(), std::optional<int>(6));
    continuation.finish();
    EXPECT_TRUE(stream.nextBatch(batch));
    EXPECT_EQ(batch, (std::vector<int> { 7, 8 }));
    // At the end the call returns false and also empties the vector, so 7 and 8 from the previous
    // batch cannot be taken for new events.
    EXPECT_FALSE(stream.nextBatch(batch));
    EXPECT_TRUE(batch.empty());
}

// A consumer that lags behind for long: what it took is dropped from the buffer as it goes, and
// the events still come in order, each once.
TEST(AsyncStream, a_lagging_single_consumer_gets_every_event_in_order)
{
    auto [stream, continuation] = Stream::makeStream();
    std::vector<int> received;
    int next = 0;
    // Each round adds 3000 events and takes 2000, so the backlog grows by 1000 a round: 4000 of
    // the 12000 events are left for the final loop.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3000; ++i)
            continuation.yield(next++);
        // The buffer holds at least 3000 events here, so `next` does not wait. Should the stream
        // end early, the -1 would show up as a mismatch in the order check.
        for (int i = 0; i < 2000; ++i)
            received.push_back(stream.next().value_or(-1));
    }
    continuation.finish();
    while (const std::optional<int> value = stream.next())
        received.push_back(*value);
    ASSERT_EQ(received.size(), std::size_t(next));
    for (int i = 0; i < next; ++i)
        ASSERT_EQ(received[std::size_t(i)], i);
}

TEST(AsyncStream, a_batch_is_refused_whole_once_the_consumer_has_stopped)
{
    auto [stream, continuation] = Stream::makeStream();
    stream.cancel();
    // A false result covers the whole batch; the empty read below confirms that no part of it was
    // buffered.
    EXPECT_FALSE(continuation.yieldAll(std::vector<int> { 1, 2 }));
    std::vector<int> batch;
    EXPECT_FALSE(stream.nextBatch(batch));
    EXPECT_TRUE(batch.empty());
}

TEST(AsyncStream, a_stop_request_wakes_a_consumer_waiting_for_a_batch)
{
    auto [stream, continuation] = Stream::makeStream();
    TerminationProbe probe;
    continuation.setOnTermination(probe.callback());
    std::stop_source stop;
    std::thread consumer([&, stream = stream] {
        std::vector<int> batch;
        // Waits with nothing buffered and no producer running, so only the stop token can release
        // it.
        EXPECT_FALSE(stream.nextBatch(batch, stop.get_token()));
        EXPECT_TRUE(batch.empty());
    });
    stop.request_stop();
    consumer.join();
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(probe.how.load(), StreamTermination::cancelled);
}

TEST(AsyncStream, the_termination_callback_may_end_another_stream)
{
    // The shape of a mapping stream: ending the outer one cancels the inner one from its callback.
    auto [inner, innerContinuation] = Stream::makeStream();
    auto [outer, outerContinuation] = Stream::makeStream();
    TerminationProbe innerProbe;
    innerContinuation.setOnTermination(innerProbe.callback());
    // The callback owns a copy of the inner stream, so it can still cancel it when the outer one
    // ends.
    outerContinuation.setOnTermination([inner = inner](StreamTermination) { inner.cancel(); });

    // Drops the outer stream's only consumer handle, which ends it and runs the callback above
    // before the next line.
    outer = {};

    EXPECT_EQ(innerProbe.calls, 1);
    EXPECT_TRUE(innerContinuation.isTerminated());
}

TEST(ConsumeOnMain, delivers_events_on_the_main_thread_in_order_then_completes)
{
    auto [stream, continuation] = Stream::makeStream();
    QObject context;
    QList<int> received;
    bool allOnMain = true;
    int receivedAtCompletion = -1;

    // The -1 in `receivedAtCompletion` is replaced when the coroutine resumes; reading 500 there
    // shows that completion came after the last event, not merely after the end was noticed.
    auto task = consumeThenCount(
        stream, &context,
        [&](int value) {
            allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
            received.append(value);
        },
        &received, &receivedAtCompletion);
    std::thread producer([continuation = continuation] {
        for (int i = 0; i < 500; ++i)
            continuation.yield(i);
        continuation.finish();
    });

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    producer.join();
    EXPECT_EQ(receivedAtCompletion, 500);
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], i);
}

TEST(ConsumeBatchesOnMain, hands_over_every_event_in_order_in_batches_no_larger_than_asked)
{
    // Events buffered before the consumer starts, then a producer that yields in bursts and one by
    // one: the producer itself wakes the main thread, so no event waits for a later one.
    auto [stream, continuation] = Stream::makeStream();
    for (int i = 0; i < 10; ++i)
        continuation.yield(i);
    QObject context;
    QList<int> received;
    qsizetype largestBatch = 0;
    bool allOnMain = true;

    auto task = consumeBatchesOnMain(
        stream, &context,
        [&](std::span<int> events) {
            allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
            largestBatch = std::max<qsizetype>(largestBatch, qsizetype(events.size()));
            for (const int value : events)
                received.append(value);
        },
        4);
    // Lets the consumer use up the first ten events before the producer starts, so what follows
    // must wake a consumer with nothing left to take.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 10; }));
    std::thread producer([continuation = continuation] {
        std::vector<int> burst;
        for (int i = 10; i < 1000; ++i)
            burst.push_back(i);
        continuation.yieldAll(burst);
        for (int i = 1000; i < 1100; ++i)
            continuation.yield(i);
        continuation.finish();
    });

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    producer.join();
    ASSERT_EQ(received.size(), 1100);
    for (int i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], i);
    // Equality, not just an upper limit: it also rules out a consumer that hands over events one
    // at a time.
    EXPECT_EQ(largestBatch, 4);
    EXPECT_TRUE(allOnMain);
}

TEST(ConsumeBatchesOnMain, a_stream_that_ends_without_events_completes_with_no_batch)
{
    // The end arrives either before the consumer starts or just after; in neither case may the
    // handler be called with an empty span.
    for (const bool endedBeforeStart : { true, false }) {
        SCOPED_TRACE(endedBeforeStart);
        auto [stream, continuation] = Stream::makeStream();
        if (endedBeforeStart)
            continuation.finish();
        QObject context;
        int batches = 0;
        auto task = consumeBatchesOnMain(stream, &context, [&](std::span<int>) { ++batches; });
        if (!endedBeforeStart)
            continuation.finish();
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
        EXPECT_EQ(batches, 0);
    }
}

TEST(ConsumeOnMain,
    a_flood_of_buffered_events_is_handed_over_in_passes_with_the_loop_running_between)
{
    // Every event is already waiting and each one keeps its handler busy for a moment (a log line
    // being laid out): handing them all over in one go would hold the main thread for the whole
    // burst, with no timer, input or painting in between.
    constexpr int count = 2000;
    auto [stream, continuation] = Stream::makeStream();
    for (int i = 0; i < count; ++i)
        continuation.yield(i);
    continuation.finish();

    QObject context;
    int loopTurns = 0;
    QTimer ticker;
    // A zero-interval timer fires whenever the event loop gets a turn, so `loopTurns` measures how
    // often the relay gave control back.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &context, [&] { ++loopTurns; });
    ticker.start();
    QList<int> received;
    std::optional<int> turnsAtFirstEvent;
    int turnsAtLastEvent = 0;
    bool ordered = true;

    auto task = consumeOnMain(stream, &context, [&](int value) {
        if (!turnsAtFirstEvent)
            turnsAtFirstEvent = loopTurns;
        // Compared before the append, when the size equals the index this event should have: the
        // first event must be 0, the next 1.
        ordered = ordered && value == int(received.size());
        received.append(value);
        turnsAtLastEvent = loopTurns;
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < busyUntil) { }
    });

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(received.size(), count);
    EXPECT_TRUE(ordered);
    ASSERT_TRUE(turnsAtFirstEvent.has_value());
    // The handlers take 40 ms in all, several passes' worth.
    EXPECT_GE(turnsAtLastEvent - *turnsAtFirstEvent, 2);
}

TEST(ConsumeOnMain, destroying_the_context_cancels_the_stream_and_completes)
{
    auto [stream, continuation] = Stream::makeStream();
    TerminationProbe probe;
    continuation.setOnTermination(probe.callback());
    auto context = std::make_unique<QObject>();
    int received = 0;

    auto task = consumeOnMain(stream, context.get(), [&](int) { ++received; });
    continuation.yield(1);
    // Makes sure delivery is under way before the context goes, so this covers stopping a running
    // consumer rather than one that never started.
    ASSERT_TRUE(waitUntil([&] { return received == 1; }));
    context.reset();
    continuation.yield(2); // refused: the stream has ended

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    // Gives any event still queued for the main thread a chance to arrive, so the count below
    // would expose a late delivery.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.how, StreamTermination::cancelled);
}

TEST(ConsumeOnMain, nothing_is_delivered_after_the_context_goes_during_an_event)
{
    // A screen that closes itself on an event: the events behind it, posted or not, are dropped.
    auto [stream, continuation] = Stream::makeStream();
    auto context = std::make_unique<QObject>();
    int received = 0;
    for (int i = 0; i < 1000; ++i)
        continuation.yield(i);
    continuation.finish();

    // The handler destroys its own context during the first of 1000 events. It touches only the
    // test's locals, which outlive the task.
    auto task = consumeOnMain(stream, context.get(), [&](int) {
        ++received;
        context.reset();
    });

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 1);
}

TEST(ConsumeOnMain, a_nested_event_loop_in_a_handler_does_not_wake_the_relay_again_and_again)
{
    // A handler that shows a modal dialog spins a nested event loop while the reader thread hands
    // over the next event: the relay must stay quiet until the handler returns, then go on.
    auto [stream, continuation] = Stream::makeStream();
    QObject context;
    // Installed before the consumer starts, so the activation that delivers event 1 is already
    // recorded when the handler looks for it.
    NotifierActivations activations;
    QList<int> received;
    std::optional<int> activationsDuringTheLoop;

    continuation.yield(1);
    auto task = consumeOnMain(stream, &context, [&, continuation = continuation](int value) {
        received.append(value);
        // Only the first event runs the nested loop; 2 and 3 are just recorded.
        if (value != 1)
            return;
        QSocketNotifier *relay = activations.last; // the notifier that delivered this event
        if (!relay) {
            ADD_FAILURE() << "no notifier delivered the event";
            return;
        }
        // Taken after the activation that led here was counted, so the difference below contains
        // only activations during the nested loop.
        const int before = activations.counts.value(relay);
        continuation.yield(2);
        // The wake-up for event 2 is waiting in the relay's pipe; every pass of the loop below
        // would deliver it to a notifier that is still enabled.
        EXPECT_TRUE(waitUntil([&] { return isReadable(int(relay->socket())); }));
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        activationsDuringTheLoop = activations.counts.value(relay) - before;
    });

    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    // Also fails if the handler returned early, because the optional is then still empty.
    EXPECT_EQ(activationsDuringTheLoop, 0);
    // The relay listens again once the handler has returned.
    continuation.yield(3);
    continuation.finish();
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(received, (QList<int> { 1, 2, 3 }));
}

TEST(ConsumeOnMain, a_context_destroyed_in_a_nested_event_loop_of_a_handler_ends_the_relay_cleanly)
{
    // The consumer completes inside the handler's nested loop; the events behind are dropped and
    // nothing of the finished relay is touched once the handler returns.
    auto [stream, continuation] = Stream::makeStream();
    auto context = std::make_unique<QObject>();
    QList<int> received;
    int receivedAtCompletion = -1;
    for (int i = 0; i < 100; ++i)
        continuation.yield(i);
    continuation.finish();

    auto task = consumeThenCount(
        stream, context.get(),
        [&](int value) {
            // Appended before the context is destroyed, so the completion that runs in the nested
            // wait finds a size of 1.
            received.append(value);
            context.reset();
            // Waits inside the handler until the outer coroutine has resumed, so the consumer is
            // already complete while one of its handlers is still on the stack.
            EXPECT_TRUE(waitUntil([&] { return receivedAtCompletion >= 0; }));
        },
        &received, &receivedAtCompletion);

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QList<int> { 0 });
    EXPECT_EQ(receivedAtCompletion, 1);
}

TEST(Background, runs_the_work_off_the_main_thread_and_resumes_on_it)
{
    QThread *workThread = nullptr;
    QThread *resumedOn = nullptr;
    int result = 0;

    auto task = awaitBackground(&workThread, &resumedOn, &result);

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(result, 42);
    // A null `workThread` would pass this check too; the 42 above is what shows that the work ran.
    EXPECT_NE(workThread, qApp->thread());
    EXPECT_EQ(resumedOn, qApp->thread());
}

} // namespace
} // namespace qora::test
