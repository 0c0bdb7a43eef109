#pragma once

#include "QORAEngine/Services/AsyncStream.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace qora {

/// A child's whole environment; absent means the child inherits the application's.
using ProcessEnvironment = std::optional<QMap<QString, QString>>;

struct ProcessResult {
    std::int32_t exitCode = 0;
    QString standardOutput; // UTF-8; empty when the bytes were not valid UTF-8
    QString standardError;
    bool operator==(const ProcessResult &) const = default;
};

/// One event of a streamed run: a line of the merged outputs, then exactly one final event.
class ProcessStreamEvent {
public:
    struct Line {
        QString text;
        bool operator==(const Line &) const = default;
    };
    struct Exited {
        std::int32_t code = 0;
        bool operator==(const Exited &) const = default;
    };
    struct FailedToStart {
        QString message;
        bool operator==(const FailedToStart &) const = default;
    };
    using Value = std::variant<Line, Exited, FailedToStart>;

    ProcessStreamEvent(Value value)
        : value(std::move(value))
    {
    }
    static ProcessStreamEvent line(QString text)
    {
        return ProcessStreamEvent(Line { std::move(text) });
    }
    static ProcessStreamEvent exited(std::int32_t code)
    {
        return ProcessStreamEvent(Exited { code });
    }
    static ProcessStreamEvent failedToStart(QString message)
    {
        return ProcessStreamEvent(FailedToStart { std::move(message) });
    }

    Value value;
    bool operator==(const ProcessStreamEvent &) const = default;
};

/// The stop handle of one streamed run. Safe to call from any thread, any number of times.
class ProcessCancellation {
public:
    virtual ~ProcessCancellation() = default;
    virtual void cancel() = 0;
};

/**
 * Runs executables by absolute path. Thread-safe; the one-shot run blocks its caller (run it off
 * the main thread). The child's standard input is /dev/null.
 */
class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    /// The codes of the qora::Error (domain "ProcessRunning") of a run that did not end by itself.
    static constexpr int timeLimitErrorCode = 1;
    static constexpr int stoppedErrorCode = 2;

    /**
     * Waits for the child to exit and returns all that it wrote to both outputs. A job that the
     * child left behind holding an output (started by a login file, say) neither delays the result
     * nor is stopped. Throws qora::Error when the child cannot be started, when `timeLimit` passes
     * first, or when `stop` is requested first; in the last two cases the child and its process
     * group are terminated, and a stop requested before the launch starts no child at all. A
     * non-zero exit code is no failure.
     */
    virtual ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment = std::nullopt,
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
        std::stop_token stop = {})
        = 0;

    /// Starts the child at once; its merged output arrives line by line on the returned stream,
    /// which ends once the child has exited and every line it wrote has been delivered.
    virtual std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment = std::nullopt)
        = 0;
};

} // namespace qora
