#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Process/CancellableProcess.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include <exception>
#include <optional>
#include <thread>

namespace qora {

namespace {

struct Run {
    AsyncStream<StreamEvent>::Continuation out;
    CancellableProcess holder;
    std::stop_source stop;

    void send(StreamEvent event) const { out.yield(std::move(event)); }
    void line(const QString &text) const { send(StreamEvent::output(text)); }
};

QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->localizedDescription();
    return QString::fromUtf8(error.what());
}

void execute(const HomebrewInstaller &installer, Run &run)
{
    PrivilegedExecutor::Prepared prepared;
    try {
        prepared = installer.executor.prepare(QStringLiteral(
            "Enter Mac password to install Homebrew (and Xcode Command Line Tools, if missing)."));
    } catch (const std::exception &error) {
        run.line(QStringLiteral("Failed to set up privileged executor: ") + describe(error));
        run.send(StreamEvent::completed(-1));
        run.out.finish();
        return;
    }

    auto environment = PrivilegedExecutor::applicationEnvironmentWith(prepared.environment);
    environment.insert(QStringLiteral("NONINTERACTIVE"), QStringLiteral("1"));

    QString loweredOutput;
    std::int32_t status = -1;
    bool launchFailed = false;
    try {
        auto [events, handle] = installer.process->stream(QStringLiteral("/bin/bash"),
            { QStringLiteral("-c"), installer.command() }, environment);
        run.holder.attach(handle);
        while (const auto event = events.next(run.stop.get_token())) {
            std::visit(Overloaded {
                           [&](const ProcessStreamEvent::Line &line) {
                               loweredOutput += line.text.toLower() + u'\n';
                               run.line(line.text);
                           },
                           [&](const ProcessStreamEvent::Exited &exited) { status = exited.code; },
                           [&](const ProcessStreamEvent::FailedToStart &failed) {
                               run.line(QStringLiteral("Failed to start Homebrew installer: ")
                                   + failed.message);
                               launchFailed = true;
                           },
                       },
                event->value);
        }
    } catch (const std::exception &error) {
        run.line(QStringLiteral("Failed to start Homebrew installer: ") + describe(error));
        launchFailed = true;
    }

    if (launchFailed)
        run.send(StreamEvent::completed(-1));
    else if (run.holder.isCanceled())
        run.send(StreamEvent::canceled());
    else if (status != 0)
        run.send(HomebrewInstaller::outputLooksCanceled(loweredOutput)
                ? StreamEvent::canceled()
                : StreamEvent::completed(status));
    else {
        for (const QString &line : installer.appendShellenvToZprofile())
            run.line(line);
        run.send(StreamEvent::completed(0));
    }
    run.out.finish();
    prepared.cleanUp();
}

} // namespace

const QStringList &HomebrewInstaller::cancelPatterns()
{
    static const QStringList patterns {
        QStringLiteral("user canceled"),
        QStringLiteral("execution error: user canceled"),
        QStringLiteral("sudo_askpass"),
        QStringLiteral("askpass"),
        QStringLiteral("a password is required"),
        QStringLiteral("authentication failed"),
    };
    return patterns;
}

bool HomebrewInstaller::outputLooksCanceled(const QString &loweredOutput)
{
    for (const QString &pattern : cancelPatterns())
        if (loweredOutput.contains(pattern))
            return true;
    return false;
}

QString HomebrewInstaller::command(const QString &scriptURL)
{
    // `bash -c "$(curl …)"` succeeds when curl fails and runs whatever part of the script
    // arrived, so the script is saved beside the askpass script and run only when complete.
    return QStringLiteral("script=\"${SUDO_ASKPASS%/*}/install.sh\"; "
                          "curl -fsSL --proto '=https' --tlsv1.2 -o \"$script\" ")
        + shellSingleQuoted(scriptURL)
        + QStringLiteral(" && [ -s \"$script\" ] && exec /bin/bash \"$script\"");
}

QStringList HomebrewInstaller::appendShellenvToZprofile() const
{
    QString brew;
    for (const QString &candidate :
        { QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew") }) {
        if (fs->fileExists(candidate)) {
            brew = candidate;
            break;
        }
    }
    if (brew.isEmpty())
        return { QStringLiteral(
            "Note: brew not found in expected locations after install; skipping "
            "~/.zprofile shellenv append.") };

    const QString line = QStringLiteral("eval \"$(") + brew + QStringLiteral(" shellenv)\"");
    const FileAppendWriter writer(QUrl::fromLocalFile(plainPath(fs->homeDirectoryForCurrentUser())
                                      + QStringLiteral("/.zprofile")),
        fs);
    try {
        const auto preview = writer.append(
            { line }, QStringLiteral("Homebrew shellenv"), QStringLiteral("brew shellenv"));
        if (preview.alreadySet)
            return { QStringLiteral("brew shellenv already in ~/.zprofile — skipping.") };
        return { QStringLiteral(
                     "Appending brew shellenv to ~/.zprofile (so brew is fully integrated "
                     "in new shells)."),
            QStringLiteral("Appended. Backup at ") + plainPath(preview.backupPath)
                + QStringLiteral(".") };
    } catch (const std::exception &error) {
        return { QStringLiteral("Couldn't append brew shellenv to ~/.zprofile: ")
            + describe(error) };
    }
}

AsyncStream<HomebrewInstaller::Event> HomebrewInstaller::install() const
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
    std::thread([installer = *this, run] { execute(installer, *run); }).detach();
    return stream;
}

} // namespace qora
