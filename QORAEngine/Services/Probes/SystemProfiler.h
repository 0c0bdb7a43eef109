#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QString>

#include <chrono>
#include <memory>
#include <stop_token>

namespace qora {

/**
 * Takes a snapshot of the Mac without changing anything. `profile()` blocks until its eleven probes
 * (and the application and command checks they fan out into), each on a thread of its own, have
 * finished; it never fails. A stop request ends every command of the profile at once: the stopped
 * probes yield their empty values and the call returns promptly, with a profile nobody should use.
 * Safe to call from any thread; two profiles at once share no state.
 */
struct SystemProfiler {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    /// Bounds every command of the profile, the Java probes' included.
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    SystemProfile profile(std::stop_token stop = {}) const;

    /// The login shell named by a `SHELL` value (empty when unset).
    static Shell shellFromVariable(const QString &shellVariable);
};

} // namespace qora
