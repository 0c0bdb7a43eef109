#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace qora {

/// How long one probe or verifier command may run before its child is terminated and the probe
/// yields its empty value. A login profile that waits for input must not stall the application.
inline constexpr std::chrono::milliseconds defaultProbeCommandTimeLimit = std::chrono::seconds(20);

/// The arguments that start /bin/zsh the way a new Terminal window does: an interactive login
/// shell, so that both ~/.zprofile and ~/.zshrc (where SDKMAN, mise and jEnv set up) are read.
QStringList loginShellArguments(const QString &script);

/// The script that prints `marker` followed by the value of the shell variable `variable`,
/// character for character (read back with Probes::markedValue).
QString markedValueScript(const QString &marker, const QString &variable);

/**
 * Gathers the raw Java facts of the Mac without changing anything. `gather()` blocks until its four
 * probes, run on threads of their own, have finished; it never fails and is safe to call from any
 * thread, also several times at once. A stop request ends its commands at once: each stopped probe
 * yields its empty value, and the call returns promptly.
 *
 * Besides the Java locator's JDKs and the bundles of the system JDK folder it lists the JDKs that
 * SDKMAN, mise and asdf keep in their own folders, once each: a manager's link to a JDK that is
 * already listed is that JDK. Every JDK's home and the login shell's JAVA_HOME are resolved to
 * their real folders, so that the rules can tell a link to a JDK from another folder.
 */
struct Probes {
    static constexpr char16_t jvmDirectory[] = u"/Library/Java/JavaVirtualMachines";
    static constexpr char16_t javaHomeMarker[] = u"__VLT_JAVA_HOME__:";
    /// Where SDKMAN, mise and asdf keep their JDKs, below the home folder: one folder per version.
    static constexpr char16_t sdkmanJavaFolder[] = u".sdkman/candidates/java";
    static constexpr char16_t miseJavaFolder[] = u".local/share/mise/installs/java";
    static constexpr char16_t asdfJavaFolder[] = u".asdf/installs/java";

    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    std::chrono::milliseconds commandTimeLimit = defaultProbeCommandTimeLimit;

    ProbeBundle gather(std::stop_token stop = {}) const;

    /// The JDKs of `/usr/libexec/java_home -V`'s listing (its standard error), in line order.
    static QList<JDKInfo> parseJavaHomeListing(const QString &listing);

    /// Whether a manager's version folder is the JDK at `jdkHome`: the same real folder as the
    /// home, or the bundle that holds it as Contents/Home. Reads the file system on the caller's
    /// thread.
    static bool versionFolderHolds(
        FileSystemOperating &fs, const QString &versionFolder, const QUrl &jdkHome);

    /// The value a login-shell echo printed after `marker`: taken from the last line holding the
    /// marker, so lines that login files print first are ignored. Empty means no value.
    static std::optional<QString> markedValue(const QString &output, const QString &marker);
};

} // namespace qora
