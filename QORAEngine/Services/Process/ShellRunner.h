#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace qora {

/**
 * Runs commands for the probes, the verifier and the version-manager runners, always with the
 * application's own environment. Callers that want a login shell pass "/bin/zsh" and its flags.
 */
class ShellRunner {
public:
    explicit ShellRunner(std::shared_ptr<ProcessRunning> process)
        : process(std::move(process))
    {
    }

    /// The plain one-shot run; same result and failures as ProcessRunning::run, `stop` included.
    ProcessResult run(const QString &executable, const QStringList &arguments,
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
        std::stop_token stop = {}) const;

    /// Output lines, then exactly one `completed`. A child that cannot start gives the line
    /// "Failed to start <executable>: <message>" and exit code -1. Cancelling the consumer stops
    /// the child.
    AsyncStream<StreamEvent> stream(const QString &executable, const QStringList &arguments) const;

    std::shared_ptr<ProcessRunning> process;
};

} // namespace qora
