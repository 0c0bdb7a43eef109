#include "QORAEngine/Services/Homebrew/BrewRunner.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Error.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <thread>

namespace qora {

struct BrewRunner::Run {
    AsyncStream<Event>::Continuation out;
    CancellableProcess holder;
    std::stop_source stop;

    void send(Event event) const { out.yield(std::move(event)); }
    void line(const QString &text) const { send(Event::output(text)); }
};

namespace {

bool contains(const QString &haystack, const char *needle)
{
    return haystack.contains(QLatin1String(needle));
}

// The text after the first "@", or nothing when there is none or it is empty.
std::optional<QString> versionSuffix(const QString &cask)
{
    const qsizetype at = cask.indexOf(u'@');
    if (at < 0 || at + 1 >= cask.size())
        return std::nullopt;
    return cask.mid(at + 1);
}

std::optional<int> parseMajor(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void removeIgnoringErrors(FileSystemOperating &fs, const QUrl &url)
{
    try {
        fs.removeItem(url);
    } catch (...) {
    }
}

} // namespace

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
    return contains(loweredOutput, "a terminal is required")
        && contains(loweredOutput, "a password is required");
}

bool BrewRunner::outputLooksCanceled(const QString &loweredOutput)
{
    for (const QString &pattern : cancelPatterns())
        if (loweredOutput.contains(pattern))
            return true;
    return false;
}

bool BrewRunner::isTemurinJDKPresent(const QString &cask) const
{
    const QString java = QStringLiteral("/Contents/Home/bin/java");
    if (const auto version = versionSuffix(cask))
        return fs->isExecutableFile(javaVirtualMachinesPath + QStringLiteral("/temurin-") + *version
            + QStringLiteral(".jdk") + java);
    QStringList entries;
    try {
        entries = fs->contentsOfDirectory(javaVirtualMachinesPath);
    } catch (...) {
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
    auto [stream, continuation] = AsyncStream<Event>::makeStream();
    auto run = std::make_shared<Run>();
    run->out = continuation;
    // The holder first, so the child is terminated before the rest of the run stops.
    continuation.setOnTermination([run = std::weak_ptr<Run>(run)](StreamTermination how) {
        if (how != StreamTermination::cancelled)
            return;
        if (const auto live = run.lock()) {
            live->holder.cancel();
            live->stop.request_stop();
        }
    });
    std::thread([runner = *this, cask, prompt, run] { runner.run(cask, prompt, *run); }).detach();
    return stream;
}

void BrewRunner::run(const QString &cask, const QString &prompt, Run &run) const
{
    PrivilegedExecutor::Prepared prepared;
    try {
        prepared = executor.prepare(prompt);
    } catch (const Error &error) {
        run.line(QStringLiteral("Failed to set up privileged executor: ")
            + error.localizedDescription());
        run.send(Event::completed(-1));
        run.out.finish();
        return;
    } catch (const std::exception &error) {
        run.line(QStringLiteral("Failed to set up privileged executor: ")
            + QString::fromUtf8(error.what()));
        run.send(Event::completed(-1));
        run.out.finish();
        return;
    }

    try {
        const auto environment
            = PrivilegedExecutor::applicationEnvironmentWith(prepared.environment);
        decide(runBrew(QStringLiteral("install"), cask, environment, run), cask, prompt,
            environment, true, run);
    } catch (const std::exception &error) {
        // Nothing may escape the thread; the run still ends with one final event.
        run.line(QString::fromUtf8(error.what()));
        run.send(Event::completed(-1));
    }
    run.out.finish();
    prepared.cleanUp();
}

BrewRunner::Attempt BrewRunner::runBrew(const QString &verb, const QString &cask,
    const PrivilegedExecutor::Environment &environment, Run &run) const
{
    auto [events, handle] = process->stream(
        brewPath.toLocalFile(), { verb, QStringLiteral("--cask"), cask }, environment);
    run.holder.attach(handle);

    Attempt attempt;
    bool launchFailed = false;
    while (const auto event = events.next(run.stop.get_token())) {
        std::visit(
            Overloaded {
                [&](const ProcessStreamEvent::Line &line) {
                    attempt.loweredOutput += line.text.toLower() + u'\n';
                    run.line(line.text);
                },
                [&](const ProcessStreamEvent::Exited &exited) { attempt.status = exited.code; },
                [&](const ProcessStreamEvent::FailedToStart &failed) {
                    run.line(QStringLiteral("Failed to start brew: ") + failed.message);
                    launchFailed = true;
                },
            },
            event->value);
    }
    if (launchFailed)
        return Attempt { -1, {} };
    return attempt;
}

void BrewRunner::decide(const Attempt &attempt, const QString &cask, const QString &prompt,
    const PrivilegedExecutor::Environment &environment, bool mayReinstall, Run &run) const
{
    if (run.holder.isCanceled())
        return run.send(Event::canceled());

    const bool temurin = cask.startsWith(QLatin1String("temurin"));
    if (attempt.status != 0) {
        if (needsPKGFallback(attempt.loweredOutput)) {
            // Homebrew asked a terminal for the password instead of our dialog: nobody was asked,
            // so this is a failure, not a refused password.
            if (!temurin)
                return run.send(Event::completed(attempt.status));
            run.line(QString());
            run.line(QStringLiteral(
                "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"));
            return installViaPKGFallback(
                versionSuffix(cask).value_or(QStringLiteral("25")), prompt, run);
        }
        if (outputLooksCanceled(attempt.loweredOutput))
            return run.send(Event::canceled());
        return run.send(Event::completed(attempt.status));
    }

    if (mayReinstall && temurin && isAlreadyInstalledNotUpgrading(attempt.loweredOutput)
        && !isTemurinJDKPresent(cask)) {
        run.line(QString());
        run.line(
            QStringLiteral("Homebrew reports %1 is already installed, but the JDK is missing from "
                           "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall "
                           "--cask %1`…")
                .arg(cask));
        return decide(runBrew(QStringLiteral("reinstall"), cask, environment, run), cask, prompt,
            environment, false, run);
    }
    run.send(Event::completed(0));
}

void BrewRunner::installViaPKGFallback(
    const QString &majorText, const QString &prompt, Run &run) const
{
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
        const auto [temporary, response] = http->download(asset.downloadURL, stop);
        if (response.statusCode < 200 || response.statusCode > 299) {
            removeIgnoringErrors(*fs, temporary);
            throw Error(QString::fromLatin1(pkgErrorDomain), downloadHTTPError,
                QStringLiteral("Adoptium download HTTP error"));
        }
        package = PKGInstaller::prepareDownloadTarget(*fs, *major, architecture);
        try {
            fs->moveItem(temporary, package);
        } catch (...) {
            removeIgnoringErrors(*fs, temporary);
            throw;
        }
        run.line(QStringLiteral("Saved to ") + package.toLocalFile());

        if (stop.stop_requested())
            return run.send(Event::canceled());
        run.line(QStringLiteral("Verifying download checksum…"));
        PKGInstaller::verifyChecksum(package, asset.checksum, QString::fromLatin1(pkgErrorDomain));
    } catch (const URLError &error) {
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
        run.line(QStringLiteral("Fallback failed: ") + QString::fromUtf8(error.what()));
        return run.send(Event::completed(1));
    }

    run.line(QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…"));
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
