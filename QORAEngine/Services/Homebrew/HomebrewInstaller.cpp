#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Homebrew/HomebrewRun.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include <algorithm>
#include <exception>

namespace qora {

namespace {

// Runs the whole installation in order. Clean-up comes last because the downloaded script is saved
// in the folder of the askpass script, which must exist while bash runs.
void execute(const HomebrewInstaller &installer, HomebrewRun &run)
{
    const auto prepared = run.prepare(installer.executor,
        QStringLiteral(
            "Enter Mac password to install Homebrew (and Xcode Command Line Tools, if missing)."));
    if (!prepared)
        return;

    auto environment = PrivilegedExecutor::applicationEnvironmentWith(prepared->environment);
    // Homebrew's install script asks for a key press before it starts unless this variable is set,
    // and nobody could answer it here.
    environment.insert(QStringLiteral("NONINTERACTIVE"), QStringLiteral("1"));

    const QString launchFailure = QStringLiteral("Failed to start Homebrew installer: ");
    HomebrewRun::Child script;
    try {
        script = run.runChild(*installer.process, QStringLiteral("/bin/bash"),
            { QStringLiteral("-c"), installer.command() }, environment, launchFailure);
    } catch (const std::exception &error) {
        run.line(launchFailure + errorDescription(error));
        script.launchFailed = true;
    }

    // A script that was stopped has no exit code; -1 keeps it from looking like a success.
    const std::int32_t status = script.exitCode.value_or(-1);
    // The order decides the event: launch failure, then the user's cancel, then the status. Cancel
    // phrases are read only for a non-zero status, so a successful run that happens to print
    // "askpass" still counts as installed.
    if (script.launchFailed)
        run.send(StreamEvent::completed(-1));
    else if (run.holder.isCanceled())
        run.send(StreamEvent::canceled());
    else if (status != 0)
        run.send(HomebrewInstaller::outputLooksCanceled(script.loweredOutput)
                ? StreamEvent::canceled()
                : StreamEvent::completed(status));
    else {
        // The lines report success and failure of the profile step alike, so a profile that
        // couldn't be changed still ends in `completed(0)`: Homebrew itself is installed.
        for (const QString &line : installer.appendShellenvToZprofile())
            run.line(line);
        run.send(StreamEvent::completed(0));
    }
    run.finishAndCleanUp(prepared->cleanUp);
}

} // namespace

// Lower case is required, as these are compared with the lowered output of the script.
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
    return containsAnyOf(loweredOutput, cancelPatterns());
}

QString HomebrewInstaller::command(const QString &scriptURL)
{
    // `bash -c "$(curl …)"` succeeds when curl fails and runs whatever part of the script
    // arrived, so the script is saved to a private temporary file of its own and run only when
    // complete. The file goes when the shell ends; a stop (the hang-up and the termination of a
    // cancel, or Ctrl+C in Terminal) is trapped too, so that a second signal cannot end the shell
    // before it has removed the file. Nothing here comes from the run's environment, so the line
    // works as it stands when pasted into Terminal.
    // An address made only of characters no shell treats specially is written bare, so the
    // line shown to the user reads as the address it is.
    const bool plain
        = !scriptURL.isEmpty() && std::all_of(scriptURL.begin(), scriptURL.end(), [](QChar c) {
              return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                  || (c >= u'0' && c <= u'9') || QStringView(u":/._~%+@,-").contains(c);
          });
    const QString address = plain ? scriptURL : shellSingleQuoted(scriptURL);
    return QStringLiteral("script=\"$(mktemp)\" || exit; trap \"rm -f -- \\\"\\$script\\\"\" EXIT "
                          "HUP INT TERM; "
                          "curl -fsSL --proto =https --tlsv1.2 -o \"$script\" ")
        + address + QStringLiteral(" && [ -s \"$script\" ] && /bin/bash \"$script\"");
}

QString HomebrewInstaller::commandLine(const QString &scriptURL)
{
    return QStringLiteral("/bin/bash -c ") + shellSingleQuoted(command(scriptURL));
}

// Returns the lines to show instead of sending them, which leaves the stream and its final event
// to `execute`.
QStringList HomebrewInstaller::appendShellenvToZprofile() const
{
    QString brew;
    for (const QString &candidate :
        { QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew") }) {
        // The first match wins, so with brew in both places the profile gets the one in
        // `/opt/homebrew`.
        if (fs->fileExists(candidate)) {
            brew = candidate;
            break;
        }
    }
    if (brew.isEmpty())
        return { QStringLiteral(
            "Note: brew not found in expected locations after install; skipping "
            "~/.zprofile shellenv append.") };

    // Gives `eval "$(/opt/homebrew/bin/brew shellenv)"`. The full path is needed because a new
    // shell may not have brew on its PATH before this line has run.
    const QString line = QStringLiteral("eval \"$(") + brew + QStringLiteral(" shellenv)\"");
    const FileAppendWriter writer(QUrl::fromLocalFile(plainPath(fs->homeDirectoryForCurrentUser())
                                      + QStringLiteral("/.zprofile")),
        fs);
    try {
        const auto preview = writer.append(
            { line }, QStringLiteral("Homebrew shellenv"), QStringLiteral("brew shellenv"));
        // Covers a repeated installation: the setup is already in the profile, so no backup is
        // mentioned.
        if (preview.alreadySet)
            return { QStringLiteral("brew shellenv already in ~/.zprofile — skipping.") };
        return { QStringLiteral(
                     "Appending brew shellenv to ~/.zprofile (so brew is fully integrated "
                     "in new shells)."),
            QStringLiteral("Appended. Backup at ") + plainPath(preview.backupPath)
                + QStringLiteral(".") };
    } catch (const std::exception &error) {
        return { QStringLiteral("Couldn't append brew shellenv to ~/.zprofile: ")
            + errorDescription(error) };
    }
}

AsyncStream<HomebrewInstaller::Event> HomebrewInstaller::install() const
{
    // The copy of the installer keeps its settings and services available to the run after the
    // caller's object is gone.
    return HomebrewRun::start(
        childEndLimit, [installer = *this](HomebrewRun &run) { execute(installer, run); });
}

} // namespace qora
