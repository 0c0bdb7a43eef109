#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QDir>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace qora {

/**
 * Prepares one privileged run: a private folder holding an askpass script, which asks for the
 * password in a system dialog and prints it for `sudo`, and a `sudo` wrapper that always runs the
 * real `sudo` in askpass mode. The password goes from the dialog straight to `sudo`; nothing of
 * ours reads it. A value; `prepare` may be called from any thread.
 */
class PrivilegedExecutor {
public:
    using Environment = QMap<QString, QString>;

    struct Prepared {
        /// "PATH" led by the private folder and "SUDO_ASKPASS"; callers set them over the
        /// application's own environment.
        Environment environment;
        /// Removes the private folder with everything in it, ignoring errors. Call once, after
        /// the child process has ended.
        std::function<void()> cleanUp;
    };

    explicit PrivilegedExecutor(std::shared_ptr<FileSystemOperating> fs)
        : fs(std::move(fs))
    {
    }

    /// Throws the file-system error of the first step that fails; a partly prepared folder is
    /// removed first.
    Prepared prepare(const QString &prompt) const;

    /// The askpass script for this prompt and dialog title.
    static QString askpassScript(const QString &prompt, const QString &title,
        const QString &osascriptPath = QStringLiteral("/usr/bin/osascript"));
    static QString sudoWrapperScript(const QString &sudoPath = QStringLiteral("/usr/bin/sudo"));

    /// The entries of `prepare` for a private folder, given the application's own PATH (if any).
    static Environment environmentEntries(const QString &folder, const QString *applicationPath);

    /// The application's own environment.
    static Environment applicationEnvironment();
    /// The application's own environment with `entries` set over it.
    static Environment applicationEnvironmentWith(const Environment &entries);

    std::shared_ptr<FileSystemOperating> fs;
    /// The per-user temporary folder that receives the private folders.
    QString temporaryDirectory = QDir::tempPath();
    QString osascriptPath = QStringLiteral("/usr/bin/osascript");
    QString sudoPath = QStringLiteral("/usr/bin/sudo");
};

} // namespace qora
