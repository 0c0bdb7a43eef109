#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QUrl>

#include <memory>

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

    QUrl sdkmanRoot; // ~/.sdkman; holds bin/sdkman-init.sh
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
};

} // namespace qora
