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

    /// Loads jEnv's shell set-up, enables the export plugin and adds `jdkHome` (allowed to fail),
    /// then rehashes and makes global a version name that jEnv linked to that home (`major` when
    /// jEnv has that name for it); a failure of the plugin, the rehash or the global ends the
    /// script with its status, and a home that jEnv gave no name ends it with 1.
    AsyncStream<StreamEvent> addAndSetGlobal(const QUrl &jdkHome, int major) const;

    /// The jEnv lines that ~/.zshrc still lacks, PATH line first; reads the file on the caller's
    /// thread.
    QStringList zshrcActivationLines() const;

    QUrl jenvRoot; // its bin folder goes first on the script's PATH; its versions hold the names
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
};

} // namespace qora
