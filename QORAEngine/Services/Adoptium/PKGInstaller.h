#pragma once

#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"
#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Services/Process/CancellableProcess.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <qora/BuildSettings.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace qora {

/**
 * Installs Eclipse Temurin from the Adoptium installer package: release lookup, download into the
 * user's Caches folder, SHA-256 check, then the system installer behind the administrator prompt
 * of osascript, so the password never reaches the application.
 *
 * A value. `install()` returns at once; the run happens on a detached thread that sends into the
 * returned stream and ends it after exactly one final event. Stopping the consumer cancels the
 * run: the installer child is terminated first, then the HTTP transfer in flight.
 *
 * The static helpers carry the rules that the Homebrew cask runner's package fallback shares
 * (file name, checksum text, installer statement and result rules).
 */
class PKGInstaller {
public:
    class Event {
    public:
        struct Fetching {
            bool operator==(const Fetching &) const = default;
        };
        struct SlowResponse {
            bool operator==(const SlowResponse &) const = default;
        };
        struct Downloading {
            qint64 bytesReceived = 0;
            std::optional<qint64> totalBytes;
            bool operator==(const Downloading &) const = default;
        };
        struct Verifying {
            bool operator==(const Verifying &) const = default;
        };
        struct Installing {
            bool operator==(const Installing &) const = default;
        };
        struct Completed {
            bool operator==(const Completed &) const = default;
        };
        struct Canceled {
            bool operator==(const Canceled &) const = default;
        };
        struct Error {
            QString message;
            bool operator==(const Error &) const = default;
        };
        using Value = std::variant<Fetching, SlowResponse, Downloading, Verifying, Installing,
            Completed, Canceled, Error>;

        Event(Value value)
            : value(std::move(value))
        {
        }
        static Event fetching() { return Value { Fetching {} }; }
        static Event slowResponse() { return Value { SlowResponse {} }; }
        static Event downloading(qint64 bytesReceived, std::optional<qint64> totalBytes)
        {
            return Value { Downloading { bytesReceived, totalBytes } };
        }
        static Event verifying() { return Value { Verifying {} }; }
        static Event installing() { return Value { Installing {} }; }
        static Event completed() { return Value { Completed {} }; }
        static Event canceled() { return Value { Canceled {} }; }
        static Event error(QString message) { return Value { Error { std::move(message) } }; }

        Value value;
        bool operator==(const Event &) const = default;
    };

    /// How one run of the system installer ended.
    class InstallerOutcome {
    public:
        struct Succeeded {
            bool operator==(const Succeeded &) const = default;
        };
        struct Cancelled {
            bool operator==(const Cancelled &) const = default;
        };
        struct Failed {
            QString message;
            bool operator==(const Failed &) const = default;
        };
        using Value = std::variant<Succeeded, Cancelled, Failed>;

        InstallerOutcome(Value value)
            : value(std::move(value))
        {
        }
        static InstallerOutcome succeeded() { return Value { Succeeded {} }; }
        static InstallerOutcome cancelled() { return Value { Cancelled {} }; }
        static InstallerOutcome failed(QString message)
        {
            return Value { Failed { std::move(message) } };
        }

        Value value;
        bool operator==(const InstallerOutcome &) const = default;
    };

    static constexpr const char errorDomain[] = "PKGInstaller";
    enum ErrorCode {
        downloadHTTPError = 2,
        checksumMismatch = 6,
        downloadTooLarge = 7,
    };

    static constexpr const char osascriptPath[] = "/usr/bin/osascript";
    static constexpr const char installerPath[] = "/usr/sbin/installer";

    PKGInstaller(std::shared_ptr<ProcessRunning> process, std::shared_ptr<HTTPFetching> http,
        std::shared_ptr<FileSystemOperating> fs, AdoptiumAPI adoptium)
        : process(std::move(process))
        , http(std::move(http))
        , fs(std::move(fs))
        , adoptium(std::move(adoptium))
    {
    }

    /// Starts a run for the Java `major`; `prompt` is the administrator dialog's text.
    AsyncStream<Event> install(int major, const QString &prompt) const;

    // The run's steps.

    /// Downloads into the Caches folder and reports the size once it is in place; returns the
    /// package's file URL. Throws the file system's errors, the HTTP layer's URLErrors,
    /// Error "PKGInstaller" 2 for a status outside 200–299 and 7 for a package that grows past the
    /// size the asset states (or `maximumPackageSize` when it states none), stopped right there.
    QUrl download(const AdoptiumAPI::AssetMetadata &asset, int major, const QString &architecture,
        const std::function<void(qint64, std::optional<qint64>)> &onProgress,
        std::stop_token stop = {}) const;
    /// Runs the installer through `process`; see the static form.
    InstallerOutcome runInstaller(
        const QString &pkgPath, const QString &prompt, CancellableProcess &cancellation) const;

    // Rules shared with the Homebrew cask runner's package fallback.

    /// "temurin-<major>-<architecture>.pkg".
    static QString packageFileName(int major, const QString &architecture);
    /// Caches + cacheDirName (created when missing) + the package file name, with any file left
    /// there from an earlier run removed (a folder there is left alone, and the move of the
    /// download onto it fails). Throws the file system's errors.
    static QUrl prepareDownloadTarget(
        FileSystemOperating &fs, int major, const QString &architecture);
    /// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
    static QString sha256Hex(const QByteArray &data);
    /// The same of a file, read through `fs` piece by piece, so that the package never sits in
    /// memory whole. Throws the file system's error.
    static QString sha256Hex(FileSystemOperating &fs, const QUrl &fileURL);
    /// Digests the file through `fs` piece by piece and throws Error(`domain`, 6, "Checksum
    /// mismatch (expected …, got …)") when its digest differs from `expected` (compared exactly); a
    /// file that cannot be read throws the file system's own error.
    static void verifyChecksum(FileSystemOperating &fs, const QUrl &fileURL,
        const QString &expected, const QString &domain = QString::fromLatin1(errorDomain));
    /// The AppleScript `do shell script` statement that runs the installer on `pkgPath` with
    /// administrator privileges and `prompt`; every character of both stays literal.
    static QString installerStatement(const QString &pkgPath, const QString &prompt);
    /// Streams osascript with the statement, attaches its handle to `cancellation` and waits for
    /// the child to end; the result by `installerOutcome()`.
    static InstallerOutcome runInstaller(ProcessRunning &process, const QString &pkgPath,
        const QString &prompt, CancellableProcess &cancellation);
    /// The result rules: launch failure, then cancellation, then status 0, then the output.
    /// `output` is every line followed by a line feed.
    static InstallerOutcome installerOutcome(const std::optional<QString> &launchFailure,
        bool cancelled, int exitStatus, const QString &output);

    /// The error text of a lookup or download that timed out.
    static QString timeoutMessage();

    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<HTTPFetching> http;
    std::shared_ptr<FileSystemOperating> fs;
    AdoptiumAPI adoptium; // its requestTimeout (20 s) bounds the lookup
    QString architecture = QString::fromLatin1(build::adoptiumArchitecture);
    std::chrono::milliseconds lookupWatchdog = std::chrono::seconds(8);
    std::chrono::milliseconds downloadWatchdog = std::chrono::seconds(15);
    qint64 maximumPackageSize = AdoptiumAPI::defaultMaximumPackageSize;
};

} // namespace qora
