#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace qora {

/**
 * Runs an `sdk` command of the user's SDKMAN after sourcing its init script, in the user's own zsh.
 * A plain value; the script's child starts at once and its events arrive on the returned stream.
 */
class SDKMANRunner {
public:
    SDKMANRunner(QUrl sdkmanRoot, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs);

    /// `command` follows "sdk " unchanged: the caller quotes every value in it.
    AsyncStream<StreamEvent> sdk(const QString &command) const;

    /// Makes `version`, which SDKMAN holds, the default: `sdk default java <version>`.
    AsyncStream<StreamEvent> useHeld(const QString &version) const;
    /// Registers the JDK at `jdkHome` as the local version `version` (a link in SDKMAN's
    /// candidates folder, nothing downloaded), then, only when that succeeded, makes it the
    /// default: `sdk install java <version> <home> && sdk default java <version>`.
    AsyncStream<StreamEvent> linkAndDefault(const QString &version, const QUrl &jdkHome) const;

    /// A name in SDKMAN's candidates folder for one JDK.
    struct LocalVersion {
        QString name;
        bool held = false; // the name is this JDK's already; otherwise nothing has it yet
        bool operator==(const LocalVersion &) const = default;
    };
    /// The name under which SDKMAN has, or can be given, the JDK at `jdkHome`: `version` when
    /// it names that JDK or nothing, else the first of "<version>-2" to "<version>-99" (cut to
    /// SDKMAN's 15 characters) that does. None when every one names another JDK. Reads the
    /// candidates folder on the caller's thread.
    std::optional<LocalVersion> localVersion(const QString &version, const QUrl &jdkHome) const;

    /// Installs SDKMAN's newest Temurin of `major` and makes it the default: runs `sdk list java`
    /// (its lines come through), picks the identifier (newestTemurin), then says "Running: sdk
    /// install java <identifier> && sdk default java <identifier>" and runs both. A list that
    /// offers none gives one line saying so and exit code 1; a failing step ends the stream with
    /// its status. One `completed` at the end; cancelling the stream stops whichever step runs.
    AsyncStream<StreamEvent> installNewestTemurin(int major) const;

    /// The newest Temurin identifier of `major` ("25.0.1-tem") in the table that `sdk list java`
    /// prints for this Mac's platform; none when the table offers no such build (or SDKMAN printed
    /// something else: its offline list, an error). Versions that exist only on this Mac ("local
    /// only") are no offer.
    static std::optional<QString> newestTemurin(const QStringList &listing, int major);

    QUrl sdkmanRoot; // ~/.sdkman; holds bin/sdkman-init.sh
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
};

} // namespace qora
