#pragma once

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "tests/Support/StreamTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qora::test {

/// One event as readable text, so that whole runs compare and print as lists.
inline std::string describe(const PKGInstaller::Event &event)
{
    using E = PKGInstaller::Event;
    return std::visit(
        Overloaded {
            [](const E::Fetching &) { return std::string("fetching"); },
            [](const E::SlowResponse &) { return std::string("slowResponse"); },
            [](const E::Downloading &d) {
                return "downloading " + std::to_string(d.bytesReceived) + "/"
                    + (d.totalBytes ? std::to_string(*d.totalBytes) : std::string("none"));
            },
            [](const E::Verifying &) { return std::string("verifying"); },
            [](const E::Installing &) { return std::string("installing"); },
            [](const E::Completed &) { return std::string("completed"); },
            [](const E::Canceled &) { return std::string("canceled"); },
            [](const E::Error &e) { return "error: " + e.message.toStdString(); },
        },
        event.value);
}

/// A flag that one thread raises and others wait for, with a limit.
class Latch {
public:
    // Notifies under the lock: a waiter may destroy the latch as soon as it sees it open.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, limit, [this] { return m_open; });
    }
    bool isOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

/**
 * Reads the stream to its end and returns every event as text. `onEvent` sees each event as it
 * arrives and may return false to stop listening there (the consumer cancels). A run that does not
 * end fails its test instead of hanging it.
 */
inline std::vector<std::string> drain(const AsyncStream<PKGInstaller::Event> &stream,
    const std::function<bool(const PKGInstaller::Event &)> &onEvent = {})
{
    std::vector<std::string> events;
    for (const PKGInstaller::Event &event : collectToEnd(stream, onEvent))
        events.push_back(describe(event));
    return events;
}

} // namespace qora::test
