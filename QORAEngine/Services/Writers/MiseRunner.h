#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ShellRunner.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace qora {

/**
 * Installs and selects Java through the user's mise, in the user's own zsh. A plain value; the
 * script's child starts at once and its events arrive on the returned stream.
 */
class MiseRunner {
public:
    MiseRunner(QUrl miseExecutable, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs);

    /// Installs `version` ("temurin-21", …) and, only when that succeeded, selects it globally.
    AsyncStream<StreamEvent> installAndUse(const QString &version) const;
    /// Selects `version` globally.
    AsyncStream<StreamEvent> use(const QString &version) const;
    /// Registers the JDK at `jdkHome` as `version` (a link in mise's installs folder, nothing
    /// downloaded), then, only when that succeeded, selects it globally with mise kept offline, so
    /// that a version mise still lacks fails instead of being downloaded.
    AsyncStream<StreamEvent> linkAndUse(const QString &version, const QUrl &jdkHome) const;

    /// The mise activation line when ~/.zshrc lacks it; reads the file on the caller's thread.
    QStringList zshrcActivationLines() const;

    QUrl miseExecutable; // for callers; the script finds mise through the shell
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
};

} // namespace qora
