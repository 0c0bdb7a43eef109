#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <QList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace qora::test {

namespace detail {

// Requests a stop on `source` unless it is itself stopped first, after `timeout`.
class Watchdog {
public:
    Watchdog(std::stop_source &source, std::chrono::milliseconds timeout)
        : m_thread([&source, timeout](std::stop_token done) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            if (!wake.wait_for(lock, done, timeout, [] { return false; }) && !done.stop_requested())
                source.request_stop();
        })
    {
    }

private:
    std::jthread m_thread;
};

} // namespace detail

/**
 * Reads `stream` to its end on the calling thread. After `timeout` it gives up and cancels the
 * stream, so a stream that never ends fails the test with what arrived instead of hanging it.
 */
template <typename T>
QList<T> collect(
    AsyncStream<T> stream, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    std::stop_source stop;
    detail::Watchdog watchdog(stop, timeout);
    QList<T> events;
    while (auto event = stream.next(stop.get_token()))
        events.append(std::move(*event));
    return events;
}

/**
 * Reads `stream` to its end like `collect`, but a stream still open after `timeout` also fails the
 * running test, so a run that sends its last event and never ends cannot pass. `keepListening`
 * sees each event as it arrives and may return false to stop there: the stream is then cancelled,
 * which is no failure.
 */
template <typename T>
QList<T> collectToEnd(const AsyncStream<T> &stream,
    const std::type_identity_t<std::function<bool(const T &)>> &keepListening = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    std::stop_source stop;
    QList<T> events;
    {
        detail::Watchdog watchdog(stop, timeout);
        while (auto event = stream.next(stop.get_token())) {
            events.append(std::move(*event));
            if (keepListening && !keepListening(events.last())) {
                stream.cancel();
                break;
            }
        }
    }
    if (stop.stop_requested())
        ADD_FAILURE() << "the stream had not ended after " << timeout.count() << " ms";
    return events;
}

/// The next event, or nothing at the end of the stream or after `timeout` (which cancels it).
template <typename T>
std::optional<T> nextEvent(
    const AsyncStream<T> &stream, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    std::stop_source stop;
    detail::Watchdog watchdog(stop, timeout);
    return stream.next(stop.get_token());
}

} // namespace qora::test

namespace qora {

// Readable failure messages for the stream events.
inline void PrintTo(const ProcessStreamEvent &event, std::ostream *out)
{
    if (const auto *line = std::get_if<ProcessStreamEvent::Line>(&event.value))
        *out << "line(" << line->text.toStdString() << ")";
    else if (const auto *exited = std::get_if<ProcessStreamEvent::Exited>(&event.value))
        *out << "exited(" << exited->code << ")";
    else if (const auto *failed = std::get_if<ProcessStreamEvent::FailedToStart>(&event.value))
        *out << "failedToStart(" << failed->message.toStdString() << ")";
}

inline void PrintTo(const StreamEvent &event, std::ostream *out)
{
    if (const auto *output = std::get_if<StreamEvent::Output>(&event.value))
        *out << "output(" << output->text.toStdString() << ")";
    else if (const auto *completed = std::get_if<StreamEvent::Completed>(&event.value))
        *out << "completed(" << completed->exitCode << ")";
    else
        *out << "canceled";
}

} // namespace qora
