#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QString>

#include <chrono>
#include <memory>

namespace qora {

/**
 * Takes a snapshot of the Mac without changing anything. `profile()` blocks until its eleven probes
 * (and the application and command checks they fan out into), each on a thread of its own, have
 * finished; it never fails. Safe to call from any thread; two profiles at once share no state.
 */
struct SystemProfiler {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    /// Bounds every command of the profile, the Java probes' included.
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    SystemProfile profile() const;

    /// The login shell named by a `SHELL` value (empty when unset).
    static Shell shellFromVariable(const QString &shellVariable);
};

} // namespace qora
