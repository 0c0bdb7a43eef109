/*
 * Runs two login shells at once, one for `java -version` and one for JAVA_HOME, and judges their
 * combined result. Failures of a shell become values: exit code -1 for the first, no value for the
 * second. The two judging methods work on the stored result alone and start nothing.
 */
#include "QORAEngine/Services/Probes/Verifier.h"

#include "QORAEngine/Model/JavaProfile.h"

#include <future>

namespace qora {

bool Verifier::Result::isPassing(bool requireJavaHome) const
{
    if (javaVersionExitCode != 0)
        return false;
    if (!javaVersionOutput.toLower().contains(QLatin1String("version")))
        return false;
    if (!requireJavaHome)
        return true;
    return javaHomeValue.has_value() && !javaHomeValue->isEmpty();
}

// With 21 installed and 17 answering this is true. If either major is unknown it is false, so
// false does not prove that the installed Java answered.
bool Verifier::Result::runsAnotherJava(std::optional<int> installedMajor) const
{
    const std::optional<qint64> running = javaMajorVersion(javaVersionOutput);
    return installedMajor && running && *running != *installedMajor;
}

Verifier::Result Verifier::verify(std::stop_token stop) const
{
    auto javaVersion = std::async(std::launch::async, [this, stop]() -> JavaVersionOutput {
        try {
            // `java -version` writes to standard error; the redirection brings its text into the
            // standard output that is read here.
            const ProcessResult result = shell.run(QStringLiteral("/bin/zsh"),
                loginShellArguments(QStringLiteral("java -version 2>&1")), commandTimeLimit, stop);
            return { result.standardOutput, result.exitCode };
        } catch (...) {
            // A shell that cannot start, outlives its time limit or is stopped is a failed check.
            return { QString(), -1 };
        }
    });
    auto javaHome = std::async(std::launch::async, [this, stop]() -> std::optional<QString> {
        const QString marker = QString::fromUtf16(javaHomeMarker);
        try {
            const ProcessResult result = shell.run(QStringLiteral("/bin/zsh"),
                loginShellArguments(markedValueScript(marker, QStringLiteral("JAVA_HOME"))),
                commandTimeLimit, stop);
            return Probes::markedValue(result.standardOutput, marker);
        } catch (...) {
            // A missing value fails the check only when the caller of isPassing requires
            // JAVA_HOME.
            return std::nullopt;
        }
    });

    // Both shells are already running, so waiting for them in turn takes no longer than the slower
    // one.
    const JavaVersionOutput java = javaVersion.get();
    return Result { java.merged, java.exitCode, javaHome.get() };
}

} // namespace qora
