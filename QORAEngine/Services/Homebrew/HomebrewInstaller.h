#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <qora/BuildSettings.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace qora {

/**
 * Runs Homebrew's official install script non-interactively under the privileged executor's
 * environment, streams its output, tells a refused or cancelled password prompt from a failure,
 * and after success appends Homebrew's `shellenv` line to ~/.zprofile.
 *
 * The script is downloaded over HTTPS only (TLS 1.2 or later) into a private temporary file and
 * run only when the download succeeded completely, so a failed or broken-off download can never
 * look like success or run half a script. The command line needs nothing of the run's own
 * environment: the line shown to the user runs as it stands when pasted into Terminal.
 *
 * A value. `install()` returns at once; the run happens on a detached thread that sends into the
 * returned stream and ends it after exactly one final event. Stopping the consumer terminates the
 * child and ends the run as `canceled`; the private folder is removed after every run, once its
 * child has ended.
 */
class HomebrewInstaller {
public:
    using Event = StreamEvent;

    HomebrewInstaller(std::shared_ptr<ProcessRunning> process,
        std::shared_ptr<FileSystemOperating> fs, PrivilegedExecutor executor)
        : process(std::move(process))
        , fs(std::move(fs))
        , executor(std::move(executor))
    {
    }

    AsyncStream<Event> install() const;

    /// The command line that the run passes to `/bin/bash -c`.
    QString command() const { return command(installScriptURL); }
    static QString command(const QString &scriptURL);
    /// The whole run as one line a user could paste into a shell, for the log and the screens.
    QString commandLine() const { return commandLine(installScriptURL); }
    static QString commandLine(const QString &scriptURL);

    /// Appends the `shellenv` line of the installed brew to ~/.zprofile; returns the lines to show.
    QStringList appendShellenvToZprofile() const;

    static const QStringList &cancelPatterns();
    /// Whether already lower-cased output holds any cancel pattern.
    static bool outputLooksCanceled(const QString &loweredOutput);

    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<FileSystemOperating> fs;
    PrivilegedExecutor executor;
    QString installScriptURL = QString::fromLatin1(build::homebrewInstallScriptURL);
    /// After a cancel, how long the terminated script may take to end before the private folder
    /// is removed all the same.
    std::chrono::milliseconds childEndLimit = std::chrono::seconds(10);
};

} // namespace qora
