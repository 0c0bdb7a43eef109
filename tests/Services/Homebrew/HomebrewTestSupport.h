#pragma once

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace qora::test {

inline std::string describe(const StreamEvent &event)
{
    return std::visit(Overloaded {
                          [](const StreamEvent::Output &output) {
                              return "output: " + output.text.toStdString();
                          },
                          [](const StreamEvent::Completed &completed) {
                              return "completed: " + std::to_string(completed.exitCode);
                          },
                          [](const StreamEvent::Canceled &) { return std::string("canceled"); },
                      },
        event.value);
}

/// Every event of the stream up to its end, described. A run that never ends is stopped after
/// a generous safety limit and fails the test instead of hanging it.
inline std::vector<std::string> drain(AsyncStream<StreamEvent> stream)
{
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [stream, token = stop.get_token()] {
        std::vector<std::string> events;
        while (const auto event = stream.next(token))
            events.push_back(describe(*event));
        return events;
    });
    if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        stop.request_stop();
        ADD_FAILURE() << "the stream did not end";
    }
    return reading.get();
}

/// The next event, or nothing when the stream ended.
inline std::optional<std::string> nextEvent(const AsyncStream<StreamEvent> &stream)
{
    auto reading = std::async(std::launch::async, [stream] {
        const auto event = stream.next();
        return event ? std::optional<std::string>(describe(*event)) : std::nullopt;
    });
    if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        stream.cancel();
        ADD_FAILURE() << "no event arrived";
    }
    return reading.get();
}

inline std::vector<std::string> outputs(std::initializer_list<const char *> lines)
{
    std::vector<std::string> events;
    for (const char *line : lines)
        events.push_back(std::string("output: ") + line);
    return events;
}

inline std::vector<std::string> operator+(
    std::vector<std::string> first, const std::vector<std::string> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace qora::test
