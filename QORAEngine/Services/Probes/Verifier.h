#pragma once

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace qora {

/**
 * Checks after a fix what a new Terminal window sees: `java -version` and `JAVA_HOME`, each in a
 * fresh interactive login zsh of its own, both at once. `verify()` blocks until both have finished
 * or `stop` is requested (both shells are then stopped and the result is a failed check); it never
 * fails and is safe to call from any thread.
 */
struct Verifier {
    static constexpr char16_t javaHomeMarker[] = u"__VLT_VERIFY_JAVA_HOME__:";

    struct Result {
        QString javaVersionOutput; // standard output and standard error together
        std::int32_t javaVersionExitCode = 0;
        std::optional<QString> javaHomeValue;

        /// Whether the fix took: java answered with a version (and, when asked, JAVA_HOME is set).
        bool isPassing(bool requireJavaHome) const;
        /// Whether the Java that answered is another major than the one a fix installed, when
        /// both are known (an older JAVA_HOME in the login profile, say): the fix has not taken.
        bool runsAnotherJava(std::optional<int> installedMajor) const;

        bool operator==(const Result &) const = default;
    };

    struct JavaVersionOutput {
        QString merged;
        std::int32_t exitCode = 0;
    };

    ShellRunner shell;
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    Result verify(std::stop_token stop = {}) const;
};

} // namespace qora
