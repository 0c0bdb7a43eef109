#pragma once

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace qora {

/// Finds the active developer folder of the Xcode Command Line Tools (`xcode-select -p`).
/// Blocks its caller; never fails; thread-safe.
struct XcodeCLTProbe {
    ShellRunner shell;
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    /// The folder as printed (not tested for existence), or nothing when the tools are absent.
    std::optional<QUrl> path() const;
};

} // namespace qora
