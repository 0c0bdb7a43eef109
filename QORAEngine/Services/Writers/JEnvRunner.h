#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace qora {

/**
 * Registers a JDK with the user's jEnv and makes it the global default, through the user's own zsh
 * so that their set-up puts `jenv` on the path. A plain value; the script's child starts at once
 * and its events arrive on the returned stream.
 */
class JEnvRunner {
public:
    JEnvRunner(QUrl jenvRoot, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs);

    /// Enables the export plugin and adds `jdkHome` (both allowed to fail), then rehashes and sets
    /// `major` as the global version; a failure of those two ends the script with its status.
    AsyncStream<StreamEvent> addAndSetGlobal(const QUrl &jdkHome, int major) const;

    /// The jEnv lines that ~/.zshrc still lacks, PATH line first; reads the file on the caller's
    /// thread.
    QStringList zshrcActivationLines() const;

    QUrl jenvRoot; // for callers; the script finds jenv through the shell
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
};

} // namespace qora
