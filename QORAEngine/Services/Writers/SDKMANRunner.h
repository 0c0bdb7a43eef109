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
