#include "QORAEngine/Services/Adoptium/PKGInstaller.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Quoting.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qora {

namespace {

using Continuation = AsyncStream<PKGInstaller::Event>::Continuation;

// Sends `slowResponse` once unless cancelled before `delay` has passed. Once `cancel()` has
// returned the watchdog can no longer send, so its event never lands after the step's next one.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds delay, Continuation continuation)
        : m_thread([this, delay, continuation] {
            // The lock is held from here through the yield and given up only while waiting. A
            // `cancel()` that comes during the yield therefore blocks until the event is in the
            // stream.
            std::unique_lock lock(m_mutex);
            const auto deadline = std::chrono::steady_clock::now() + delay;
            // The predicate form returns the flag's value, so a spurious wake-up keeps waiting and
            // a cancel made before the wait began is still seen. False means the deadline passed
            // with the flag unset.
            if (!m_wake.wait_until(lock, deadline, [this] { return m_cancelled; }))
                continuation.yield(PKGInstaller::Event::slowResponse());
        })
    {
    }
    ~Watchdog() { cancel(); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // May be called repeatedly: the progress callback calls it and the destructor calls it again,
    // when the joined thread is no longer joinable.
    void cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        // A thread that joins itself gets an exception instead of a wait, hence the id comparison.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::thread m_thread; // last: starts once the members above exist
};

// What the consumer's termination reaches: the installer child first, then the HTTP transfers.
struct RunControl {
    CancellableProcess holder;
    std::stop_source stop;
};

void throwIfCancelled(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
}

// Only a file: a folder in its place is never removed (with whatever it holds) to make room.
void removeIgnoringErrors(FileSystemOperating &fs, const QUrl &url)
{
    // Used for cleanup, often while another error is on its way to the caller. Swallowing
    // everything here keeps that first error from being replaced, and a file that is already
    // absent is no problem.
    try {
        fs.removeFile(url);
    } catch (...) {
    }
}

// Trailing slashes are dropped before joining, so "/a/Caches/" and "/a/Caches" both give
// "/a/Caches/x" for the name "x".
QUrl child(const QUrl &folder, const QString &name)
{
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QUrl::fromLocalFile(path + QLatin1Char('/') + name);
}

// The visitor names each alternative, so adding an outcome without a handler here stops the build.
PKGInstaller::Event finalEvent(const PKGInstaller::InstallerOutcome &outcome)
{
    return std::visit(Overloaded {
                          [](const PKGInstaller::InstallerOutcome::Succeeded &) {
                              return PKGInstaller::Event::completed();
                          },
                          [](const PKGInstaller::InstallerOutcome::Cancelled &) {
                              return PKGInstaller::Event::canceled();
                          },
                          [](const PKGInstaller::InstallerOutcome::Failed &failed) {
                              return PKGInstaller::Event::error(failed.message);
                          },
                      },
        outcome.value);
}

void run(const PKGInstaller &installer, int major, const QString &prompt,
    const Continuation &continuation, RunControl &control)
{
    const std::stop_token stop = control.stop.get_token();
    // Stays empty until `download()` has returned, so a failed lookup or transfer leaves `end`
    // nothing to remove and shows "n/a" as the path.
    std::optional<QUrl> package;

    // The package goes first, so a consumer that has seen the final event finds it gone.
    const auto end = [&](PKGInstaller::Event event) {
        if (package)
            removeIgnoringErrors(*installer.fs, *package);
        // The order matters: once `finish()` has run, `yield()` drops whatever it is given and the
        // final event would be lost.
        continuation.yield(std::move(event));
        continuation.finish();
    };
    const auto failure = [&](const QString &description) {
        const QString path = package ? package->toLocalFile() : QStringLiteral("n/a");
        return PKGInstaller::Event::error(
            description + QStringLiteral(" (pkg: ") + path + QLatin1Char(')'));
    };

    continuation.yield(PKGInstaller::Event::fetching());
    try {
        AdoptiumAPI::AssetMetadata asset;
        {
            // The scope ends the watchdog with the lookup. On an exception it is joined during
            // unwinding, before a handler below sends the final event, so a late `slowResponse`
            // cannot follow it.
            Watchdog watchdog(installer.lookupWatchdog, continuation);
            throwIfCancelled(stop);
            asset = installer.adoptium.latestInstaller(major, installer.architecture, stop);
        }
        {
            Watchdog watchdog(installer.downloadWatchdog, continuation);
            throwIfCancelled(stop);
            package = installer.download(
                asset, major, installer.architecture,
                [&](qint64 received, std::optional<qint64> total) {
                    // `download()` reports progress once, after the file is in place, so this
                    // watchdog covers the whole transfer. Stopping it first keeps `slowResponse`
                    // from landing behind `downloading`.
                    watchdog.cancel();
                    continuation.yield(PKGInstaller::Event::downloading(received, total));
                },
                stop);
        }
        continuation.yield(PKGInstaller::Event::verifying());
        PKGInstaller::verifyChecksum(*installer.fs, *package, asset.checksum);
        // A consumer that left during the checksum gets no administrator prompt.
        throwIfCancelled(stop);
    } catch (const URLError &error) {
        // A stop is an ordinary ending, not an error, whether it came from `throwIfCancelled()` or
        // from the HTTP layer. A timeout gets the advice text without the package path; other
        // kinds keep their own description.
        if (error.kind() == URLError::Kind::cancelled)
            return end(PKGInstaller::Event::canceled());
        if (error.kind() == URLError::Kind::timedOut)
            return end(PKGInstaller::Event::error(PKGInstaller::timeoutMessage()));
        return end(failure(error.localizedDescription()));
    } catch (const Error &error) {
        return end(failure(error.localizedDescription()));
    } catch (const std::exception &error) {
        return end(failure(QString::fromUtf8(error.what())));
    }

    continuation.yield(PKGInstaller::Event::installing());
    // `runInstaller()` is evaluated before `end` is entered, so when it throws no final event has
    // been sent yet and the handler sends the only one.
    try {
        end(finalEvent(installer.runInstaller(package->toLocalFile(), prompt, control.holder)));
    } catch (const std::exception &error) {
        end(PKGInstaller::Event::error(QString::fromUtf8(error.what())));
    }
}

} // namespace

AsyncStream<PKGInstaller::Event> PKGInstaller::install(int major, const QString &prompt) const
{
    // Plain variables, not structured bindings: clang 14 cannot capture those in a lambda.
    auto made = AsyncStream<Event>::makeStream();
    AsyncStream<Event> stream = std::move(made.first);
    AsyncStream<Event>::Continuation continuation = std::move(made.second);
    auto control = std::make_shared<RunControl>();
    continuation.setOnTermination([control](StreamTermination how) {
        if (how == StreamTermination::cancelled) {
            control->holder.cancel();
            control->stop.request_stop();
        }
    });
    // A named copy: clang 14 cannot capture a structured binding.
    DetachedWork::start([installer = *this, major, prompt, sender = continuation, control] {
        run(installer, major, prompt, sender, *control);
    });
    return stream;
}

QUrl PKGInstaller::download(const AdoptiumAPI::AssetMetadata &asset, int major,
    const QString &architecture,
    const std::function<void(qint64, std::optional<qint64>)> &onProgress,
    std::stop_token stop) const
{
    const QUrl target = prepareDownloadTarget(*fs, major, architecture);

    const qint64 limit = AdoptiumAPI::downloadLimit(asset, maximumPackageSize);
    const auto [temporary, response] = [&] {
        try {
            return http->download(asset.downloadURL, limit, stop);
        } catch (const URLError &error) {
            if (error.kind() != URLError::Kind::dataLengthExceedsMaximum)
                throw;
            throw qora::Error(QString::fromLatin1(errorDomain), downloadTooLarge,
                (asset.size && *asset.size == limit
                        ? QStringLiteral("The package is larger than the %1 bytes Adoptium states")
                        : QStringLiteral("The package is larger than %1 bytes"))
                        .arg(limit)
                    + QStringLiteral("; the download was stopped."));
        }
    }();
    if (response.statusCode < 200 || response.statusCode > 299) {
        removeIgnoringErrors(*fs, temporary);
        throw qora::Error(QString::fromLatin1(errorDomain), downloadHTTPError,
            QStringLiteral("Adoptium download HTTP error"));
    }
    try {
        fs->moveItem(temporary, target);
    } catch (...) {
        removeIgnoringErrors(*fs, temporary);
        throw;
    }

    qint64 size = 0;
    try {
        size = fs->attributesOfItem(target.toLocalFile()).size.value_or(0);
    } catch (...) {
    }
    onProgress(size, size);
    return target;
}

PKGInstaller::InstallerOutcome PKGInstaller::runInstaller(
    const QString &pkgPath, const QString &prompt, CancellableProcess &cancellation) const
{
    return runInstaller(*process, pkgPath, prompt, cancellation);
}

QString PKGInstaller::packageFileName(int major, const QString &architecture)
{
    return QStringLiteral("temurin-%1-%2.pkg").arg(major).arg(architecture);
}

QUrl PKGInstaller::prepareDownloadTarget(
    FileSystemOperating &fs, int major, const QString &architecture)
{
    const QUrl folder
        = child(fs.url(SearchPathDirectory::caches), ProductConfig::current().cacheDirName);
    fs.createDirectory(folder, true);
    const QUrl target = child(folder, packageFileName(major, architecture));
    removeIgnoringErrors(fs, target);
    return target;
}

QString PKGInstaller::sha256Hex(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // `length` receives the digest's real size, 32 bytes for SHA-256, which is less than the
    // buffer holds; only those bytes become the 64 hexadecimal characters.
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr)
        != 1)
        throw std::runtime_error("SHA-256 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString PKGInstaller::sha256Hex(FileSystemOperating &fs, const QUrl &fileURL)
{
    // The deleter frees the context on every way out, including an exception from `readChunks()`
    // or from the callback below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // Successive updates digest the concatenated bytes, so the result does not depend on where the
    // pieces are split.
    fs.readChunks(fileURL, [&context](QByteArrayView piece) {
        if (EVP_DigestUpdate(context.get(), piece.data(), size_t(piece.size())) != 1)
            throw std::runtime_error("SHA-256 failed");
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

void PKGInstaller::verifyChecksum(
    FileSystemOperating &fs, const QUrl &fileURL, const QString &expected, const QString &domain)
{
    // `toHex()` writes lower case, so an expected value in capitals counts as a mismatch.
    const QString actual = sha256Hex(fs, fileURL);
    if (actual != expected)
        throw qora::Error(domain, checksumMismatch,
            QStringLiteral("Checksum mismatch (expected %1, got %2)").arg(expected, actual));
}

QString PKGInstaller::installerStatement(const QString &pkgPath, const QString &prompt)
{
    // Two layers of quoting, applied inside out: the path for the shell, then the whole command as
    // an AppleScript literal. AppleScript undoes the outer one before the shell sees the inner
    // one. The prompt never reaches the shell and needs only the second.
    const QString command = QString::fromLatin1(installerPath) + QStringLiteral(" -pkg ")
        + shellSingleQuoted(pkgPath) + QStringLiteral(" -target /");
    return QStringLiteral("do shell script ") + appleScriptStringLiteral(command)
        + QStringLiteral(" with administrator privileges with prompt ")
        + appleScriptStringLiteral(prompt);
}

PKGInstaller::InstallerOutcome PKGInstaller::runInstaller(ProcessRunning &process,
    const QString &pkgPath, const QString &prompt, CancellableProcess &cancellation)
{
    auto [events, handle] = process.stream(QString::fromLatin1(osascriptPath),
        { QStringLiteral("-e"), installerStatement(pkgPath, prompt) }, std::nullopt);
    if (handle)
        cancellation.attach(handle);

    QString output;
    int status = 0;
    std::optional<QString> launchFailure;
    // Blocks until the process stream ends. No stop token is passed, so a cancelled run leaves
    // this loop through `cancellation` ending the child.
    while (auto event = events.next()) {
        std::visit(Overloaded {
                       [&](const ProcessStreamEvent::Line &line) {
                           output += line.text + QLatin1Char('\n');
                       },
                       [&](const ProcessStreamEvent::Exited &exited) { status = exited.code; },
                       [&](const ProcessStreamEvent::FailedToStart &failed) {
                           launchFailure = failed.message;
                       },
                   },
            event->value);
    }
    return installerOutcome(launchFailure, cancellation.isCanceled(), status, output);
}

PKGInstaller::InstallerOutcome PKGInstaller::installerOutcome(
    const std::optional<QString> &launchFailure, bool cancelled, int exitStatus,
    const QString &output)
{
    // Tested first because a process that never started leaves the status at its initial 0, which
    // would otherwise read as success.
    if (launchFailure)
        return InstallerOutcome::failed(
            QStringLiteral("Failed to start osascript: ") + *launchFailure);
    // Ahead of the status, so a run that was cancelled is reported so even if the child still
    // exited with 0.
    if (cancelled)
        return InstallerOutcome::cancelled();
    if (exitStatus == 0)
        return InstallerOutcome::succeeded();
    // With status 1, the output "User canceled. (-128)" gives cancelled, other text becomes the
    // failure message, and blank output gives "osascript exited 1".
    const QString trimmed = output.trimmed();
    // -128 is the system's "user cancelled" code, e.g. the password dialog's Cancel button.
    if (trimmed.contains(QLatin1String("(-128)"))
        || trimmed.toLower().contains(QLatin1String("user canceled")))
        return InstallerOutcome::cancelled();
    if (!trimmed.isEmpty())
        return InstallerOutcome::failed(trimmed);
    return InstallerOutcome::failed(QStringLiteral("osascript exited %1").arg(exitStatus));
}

QString PKGInstaller::timeoutMessage()
{
    // The 20 seconds are written out here and follow the default of `AdoptiumAPI::requestTimeout`;
    // changing that default means changing this text too.
    return QStringLiteral("Adoptium didn't respond within 20 seconds. Try again in a moment, or "
                          "use Other Java install methods.");
}

} // namespace qora
