#pragma once

#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"
#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Process/StreamEvent.h"

#include <qora/BuildSettings.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>

namespace qora {

struct HomebrewRun;

/**
 * Installs a Homebrew cask (`brew install --cask`) under the private `sudo` wrapper, so Homebrew's
 * administrator steps ask for the password in a system dialog. For Temurin casks it repairs two
 * known Homebrew situations by itself: a cask reported as installed whose JDK is missing (one
 * `brew reinstall --cask`), and a cask installer that insists on a terminal (the Adoptium
 * installer-package route, reported as lines of the same stream).
 *
 * A value. `install()` returns at once; the run happens on a detached thread that sends into the
 * returned stream and ends it after exactly one final event. Stopping the consumer terminates the
 * running child and ends the run as `canceled`; the private folder is removed once that child has
 * ended.
 */
class BrewRunner {
public:
    using Event = StreamEvent;

    static constexpr const char pkgErrorDomain[] = "BrewRunner.PKG";
    enum PKGErrorCode {
        badMajorVersion = 1,
        downloadHTTPError = 2,
        checksumMismatch = 6,
    };

    BrewRunner(QUrl brewPath, std::shared_ptr<ProcessRunning> process,
        std::shared_ptr<HTTPFetching> http, std::shared_ptr<FileSystemOperating> fs,
        PrivilegedExecutor executor, AdoptiumAPI adoptium)
        : brewPath(std::move(brewPath))
        , process(std::move(process))
        , http(std::move(http))
        , fs(std::move(fs))
        , executor(std::move(executor))
        , adoptium(std::move(adoptium))
    {
    }

    /// Starts a run for `cask`; `prompt` is the password dialog's text (may be empty).
    AsyncStream<Event> install(const QString &cask, const QString &prompt) const;

    // Phrase tests on the lower-cased output of one attempt.
    static const QStringList &cancelPatterns();
    static bool isAlreadyInstalledNotUpgrading(const QString &loweredOutput);
    static bool needsPKGFallback(const QString &loweredOutput);
    static bool outputLooksCanceled(const QString &loweredOutput);

    /// Whether an executable `java` of the cask's Temurin JDK is installed.
    bool isTemurinJDKPresent(const QString &cask) const;

    QUrl brewPath;
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<HTTPFetching> http;
    std::shared_ptr<FileSystemOperating> fs;
    PrivilegedExecutor executor;
    AdoptiumAPI adoptium;
    QString javaVirtualMachinesPath = QStringLiteral("/Library/Java/JavaVirtualMachines");
    QString architecture = QString::fromLatin1(build::adoptiumArchitecture);
    /// After a cancel, how long the terminated child may take to end before the private folder is
    /// removed all the same.
    std::chrono::milliseconds childEndLimit = std::chrono::seconds(10);

private:
    struct Attempt {
        std::int32_t status = 0;
        QString loweredOutput;
    };

    void run(const QString &cask, const QString &prompt, HomebrewRun &run) const;
    Attempt runBrew(const QString &verb, const QString &cask,
        const PrivilegedExecutor::Environment &environment, HomebrewRun &run) const;
    // Sends the attempt's outcome; `mayReinstall` is false for the second decision.
    void decide(const Attempt &attempt, const QString &cask, const QString &prompt,
        const PrivilegedExecutor::Environment &environment, bool mayReinstall,
        HomebrewRun &run) const;
    void installViaPKGFallback(const QString &major, const QString &prompt, HomebrewRun &run) const;
};

} // namespace qora
