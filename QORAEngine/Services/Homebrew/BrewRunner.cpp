/*
 * Drives one cask install from launch to final event. `install` copies the runner into a detached
 * run, `run` prepares the privileged environment, and `runBrew` turns one brew launch into an
 * `Attempt`: a status plus lower-cased output. `decide` maps that attempt to a final event, a
 * single reinstall or the package download. The phrase tests overlap, so their order in `decide`
 * matters. The `HomebrewRun` handed along carries what these steps share: the output stream, the
 * stop source and the holder of the running child.
 */
#include "QORAEngine/Services/Homebrew/BrewRunner.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Homebrew/HomebrewRun.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <stop_token>

namespace qora {

namespace {

bool contains(const QString &haystack, const char *needle)
{
    return haystack.contains(QLatin1String(needle));
}

// The text after the first "@", or nothing when there is none or it is empty.
std::optional<QString> versionSuffix(const QString &cask)
{
    // "temurin@21" gives "21"; "temurin" and "temurin@" both give nothing, so callers need not
    // handle an empty version.
    const qsizetype at = cask.indexOf(u'@');
    if (at < 0 || at + 1 >= cask.size())
        return std::nullopt;
    return cask.mid(at + 1);
}

std::optional<int> parseMajor(const QString &text)
{
    // Stricter than `toInt`, which also tolerates surrounding whitespace. The pattern sets no
    // length limit, so `toInt` still has to reject what does not fit an int: "99999999999" passes
    // here but yields nothing.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// For clean-up on a path that already has a failure to report: a second error from the removal
// must not replace the first.
void removeIgnoringErrors(FileSystemOperating &fs, const QUrl &url)
{
    try {
        fs.removeItem(url);
    } catch (...) {
    }
}

} // namespace

// Entries must be lower case, because they are compared case-sensitively with lowered output. They
// match anywhere in it, so "askpass" also catches "sudo_askpass". "a password is required" is also
// half of the `needsPKGFallback` test.
const QStringList &BrewRunner::cancelPatterns()
{
    static const QStringList patterns {
        QStringLiteral("a password is required"),
        QStringLiteral("sudo: a password is required"),
        QStringLiteral("user canceled"),
        QStringLiteral("sudo_askpass"),
        QStringLiteral("askpass"),
        QStringLiteral("authentication failed"),
        QStringLiteral("execution error: user canceled"),
    };
    return patterns;
}

bool BrewRunner::isAlreadyInstalledNotUpgrading(const QString &loweredOutput)
{
    return contains(loweredOutput, "not upgrading") && contains(loweredOutput, "already installed");
}

bool BrewRunner::needsPKGFallback(const QString &loweredOutput)
{
    // Both phrases are required: the password phrase alone counts as a cancel in
    // `outputLooksCanceled`.
    return contains(loweredOutput, "a terminal is required")
        && contains(loweredOutput, "a password is required");
}

bool BrewRunner::outputLooksCanceled(const QString &loweredOutput)
{
    return containsAnyOf(loweredOutput, cancelPatterns());
}

bool BrewRunner::isTemurinJDKPresent(const QString &cask) const
{
    const QString java = QStringLiteral("/Contents/Home/bin/java");
    // A versioned cask is tied to one folder: "temurin@21" looks for temurin-21.jdk, and another
    // installed major does not count. Without a version, any temurin-*.jdk folder with an
    // executable `java` is enough.
    if (const auto version = versionSuffix(cask))
        return fs->isExecutableFile(javaVirtualMachinesPath + QStringLiteral("/temurin-") + *version
            + QStringLiteral(".jdk") + java);
    QStringList entries;
    try {
        entries = fs->contentsOfDirectory(javaVirtualMachinesPath);
    } catch (...) {
        // A folder that cannot be listed counts as holding no JDK, which lets `decide` try the
        // reinstall.
        return false;
    }
    for (const QString &entry : entries)
        if (entry.startsWith(QLatin1String("temurin-")) && entry.endsWith(QLatin1String(".jdk"))
            && fs->isExecutableFile(javaVirtualMachinesPath + u'/' + entry + java))
            return true;
    return false;
}

AsyncStream<BrewRunner::Event> BrewRunner::install(const QString &cask, const QString &prompt) const
{
    // The lambda holds copies of the runner and both strings, so the caller's objects may go away
    // while the detached run goes on.
    return HomebrewRun::start(childEndLimit,
        [runner = *this, cask, prompt](HomebrewRun &run) { runner.run(cask, prompt, run); });
}

void BrewRunner::run(const QString &cask, const QString &prompt, HomebrewRun &run) const
{
    // On failure `prepare` has already sent the final event and finished the stream, so returning
    // without a further event or clean-up is correct here.
    const auto prepared = run.prepare(executor, prompt);
    if (!prepared)
        return;

    try {
        const auto environment
            = PrivilegedExecutor::applicationEnvironmentWith(prepared->environment);
        decide(runBrew(QStringLiteral("install"), cask, environment, run), cask, prompt,
            environment, true, run);
    } catch (const std::exception &error) {
        // Nothing may escape the thread; the run still ends with one final event.
        run.line(errorDescription(error));
        run.send(Event::completed(-1));
    }
    // Placed after the catch so that the stream is finished and the private folder removed on the
    // failing path as well.
    run.finishAndCleanUp(prepared->cleanUp);
}

BrewRunner::Attempt BrewRunner::runBrew(const QString &verb, const QString &cask,
    const PrivilegedExecutor::Environment &environment, HomebrewRun &run) const
{
    const QString launchFailure = QStringLiteral("Failed to start brew: ");
    HomebrewRun::Child brew;
    try {
        brew = run.runChild(*process, brewPath.toLocalFile(),
            { verb, QStringLiteral("--cask"), cask }, environment, launchFailure);
    } catch (const std::exception &error) {
        run.line(launchFailure + errorDescription(error));
        // Treated like a launch failure reported through the stream: status -1 with empty output,
        // which matches none of the phrase tests, so `decide` ends the run as `completed(-1)`.
        brew.launchFailed = true;
    }
    if (brew.launchFailed)
        return Attempt { -1, {} };
    // Only a stopped brew reports no exit, and `decide` looks at the cancellation first.
    return Attempt { brew.exitCode.value_or(0), brew.loweredOutput };
}

void BrewRunner::decide(const Attempt &attempt, const QString &cask, const QString &prompt,
    const PrivilegedExecutor::Environment &environment, bool mayReinstall, HomebrewRun &run) const
{
    // Must come first: a stopped brew has no exit code and arrives here with status 0, which would
    // otherwise be reported as success.
    if (run.holder.isCanceled())
        return run.send(Event::canceled());

    const bool temurin = cask.startsWith(QLatin1String("temurin"));
    if (attempt.status != 0) {
        // Has to precede `outputLooksCanceled`, since output that passes this test also contains a
        // cancel pattern and would end the run as `canceled` instead of reaching the fallback.
        if (needsPKGFallback(attempt.loweredOutput)) {
            // Homebrew asked a terminal for the password instead of our dialog: nobody was asked,
            // so this is a failure, not a refused password.
            if (!temurin)
                return run.send(Event::completed(attempt.status));
            run.line(QString());
            run.line(QStringLiteral(
                "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"));
            // The cask's version picks the package: "temurin@21" installs major 21, while plain
            // "temurin" takes 25.
            return installViaPKGFallback(
                versionSuffix(cask).value_or(QStringLiteral("25")), prompt, run);
        }
        if (outputLooksCanceled(attempt.loweredOutput))
            return run.send(Event::canceled());
        return run.send(Event::completed(attempt.status));
    }

    // Brew exits with 0 when it skips an installed cask, so success alone does not prove that the
    // JDK is on disk.
    if (mayReinstall && temurin && isAlreadyInstalledNotUpgrading(attempt.loweredOutput)
        && !isTemurinJDKPresent(cask)) {
        run.line(QString());
        run.line(
            QStringLiteral("Homebrew reports %1 is already installed, but the JDK is missing from "
                           "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall "
                           "--cask %1`…")
                .arg(cask));
        // Passing false for `mayReinstall` limits the recursion to one level: if the JDK is still
        // missing after the reinstall, the run ends by the second attempt's own status.
        return decide(runBrew(QStringLiteral("reinstall"), cask, environment, run), cask, prompt,
            environment, false, run);
    }
    run.send(Event::completed(0));
}

void BrewRunner::installViaPKGFallback(
    const QString &majorText, const QString &prompt, HomebrewRun &run) const
{
    // No child process runs during lookup and download, so a stop reaches them through this token
    // rather than through the holder.
    const std::stop_token stop = run.stop.get_token();
    run.line(
        QStringLiteral("Looking up Temurin %1 (%2) on Adoptium…").arg(majorText, architecture));

    QUrl package;
    try {
        const auto major = parseMajor(majorText);
        if (!major)
            throw Error(QString::fromLatin1(pkgErrorDomain), badMajorVersion,
                QStringLiteral("Bad Temurin major version: ") + majorText);

        const AdoptiumAPI::AssetMetadata asset
            = adoptium.latestInstaller(*major, architecture, stop);

        run.line(QStringLiteral("GET ") + asset.downloadURL.toString(QUrl::FullyEncoded));
        const auto [temporary, response]
            = http->download(asset.downloadURL, AdoptiumAPI::downloadLimit(asset), stop);
        // The download can return normally with an error status, so any code outside 200 to 299 is
        // rejected here, before the body is moved into place as a package.
        if (response.statusCode < 200 || response.statusCode > 299) {
            removeIgnoringErrors(*fs, temporary);
            throw Error(QString::fromLatin1(pkgErrorDomain), downloadHTTPError,
                QStringLiteral("Adoptium download HTTP error"));
        }
        package = PKGInstaller::prepareDownloadTarget(*fs, *major, architecture);
        try {
            fs->moveItem(temporary, package);
        } catch (...) {
            // The bare `throw` below still rethrows the move's error, because
            // `removeIgnoringErrors` has finished handling its own exception by then.
            removeIgnoringErrors(*fs, temporary);
            throw;
        }
        run.line(QStringLiteral("Saved to ") + package.toLocalFile());

        // A stop that arrives after the download has finished raises no error there, so it is
        // checked explicitly before the checksum work.
        if (stop.stop_requested())
            return run.send(Event::canceled());
        run.line(QStringLiteral("Verifying download checksum…"));
        // A throw from here lands in the handlers below, each of which returns, so the installer
        // is not started with a package that failed the check.
        PKGInstaller::verifyChecksum(
            *fs, package, asset.checksum, QString::fromLatin1(pkgErrorDomain));
    } catch (const URLError &error) {
        // `URLError` derives from `Error`, so this handler must stay above the next one. The token
        // is tested too, because a stop can surface as a different kind of transport error.
        if (error.kind() == URLError::Kind::cancelled || stop.stop_requested())
            return run.send(Event::canceled());
        if (error.kind() == URLError::Kind::timedOut) {
            run.line(
                QStringLiteral("Adoptium didn't respond in time. Try again in a moment, or use "
                               "Other Java install methods."));
            return run.send(Event::completed(1));
        }
        run.line(QStringLiteral("Fallback failed: ") + error.localizedDescription());
        return run.send(Event::completed(1));
    } catch (const Error &error) {
        if (stop.stop_requested())
            return run.send(Event::canceled());
        run.line(QStringLiteral("Fallback failed: ") + error.localizedDescription());
        return run.send(Event::completed(1));
    } catch (const std::exception &error) {
        run.line(QStringLiteral("Fallback failed: ") + errorDescription(error));
        return run.send(Event::completed(1));
    }

    run.line(QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…"));
    // The installer gets the same holder that brew used, the one cancelled when the consumer
    // stops, so cancelling still works in this last phase.
    const auto outcome
        = PKGInstaller::runInstaller(*process, package.toLocalFile(), prompt, run.holder);
    std::visit(
        Overloaded {
            [&](const PKGInstaller::InstallerOutcome::Succeeded &) {
                run.line(QStringLiteral("Installer completed."));
                run.send(Event::completed(0));
            },
            [&](const PKGInstaller::InstallerOutcome::Failed &failed) {
                run.line(QStringLiteral("Installer failed: ") + failed.message);
                run.send(Event::completed(1));
            },
            [&](const PKGInstaller::InstallerOutcome::Cancelled &) { run.send(Event::canceled()); },
        },
        outcome.value);
}

} // namespace qora
