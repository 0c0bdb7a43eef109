/*
 * A value type for one stream event, built through the static functions and read by visiting
 * `value`, which holds exactly one of the three cases.
 */
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <variant>

namespace qora {

/// An event of a long-running tool's stream: output lines, then `completed` (or `canceled`).
class StreamEvent {
public:
    struct Output {
        QString text;
        bool operator==(const Output &) const = default;
    };
    struct Completed {
        // The child's own exit code, or -1 when ShellRunner::stream reports that it could not
        // start.
        std::int32_t exitCode = 0;
        bool operator==(const Completed &) const = default;
    };
    // Carries no data, so two cancellations always compare equal.
    struct Canceled {
        bool operator==(const Canceled &) const = default;
    };
    using Value = std::variant<Output, Completed, Canceled>;

    StreamEvent(Value value)
        : value(std::move(value))
    {
    }
    static StreamEvent output(QString text) { return StreamEvent(Output { std::move(text) }); }
    static StreamEvent completed(std::int32_t exitCode)
    {
        return StreamEvent(Completed { exitCode });
    }
    static StreamEvent canceled() { return StreamEvent(Canceled {}); }

    Value value;
    bool operator==(const StreamEvent &) const = default;
};

} // namespace qora
