#pragma once

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

namespace qora {

/// Finds the active developer folder of the Xcode Command Line Tools (`xcode-select -p`).
/// Blocks its caller until the command ends or `stop` is requested; never fails; thread-safe.
struct XcodeCLTProbe {
    ShellRunner shell;
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    /// The folder as printed (not tested for existence), or nothing when the tools are absent.
    std::optional<QUrl> path(std::stop_token stop = {}) const;
};

} // namespace qora
