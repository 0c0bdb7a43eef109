/*
 * Builds one profile of the Mac by running many small probes in parallel and collecting their
 * answers into a single structure. Most probes are const methods of a context object that holds
 * the shell runner, the file system, the home folder, the time limit and the stop token, which the
 * threads share by reference. Two of them fan out again into one thread per application or
 * command. Failures inside the context's probes become empty values, so collecting the results is
 * plain waiting. The context and the other probe objects must outlive every task, which the order
 * of declarations in the profile call ensures.
 */
#include "QORAEngine/Services/Probes/SystemProfiler.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Probes/XcodeCLTProbe.h"

#include <QOperatingSystemVersion>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <future>
#include <utility>

namespace qora {

namespace {

// Each probe is its own thread, never a task of a bounded pool: the profile fans out twice, and a
// pool that blocks on its own nested tasks can deadlock.
template <typename Work> auto startTask(Work work)
{
    // The explicit async policy matters: with the default one the library may defer the work until
    // get(), and the probes would then run one after another. A future from std::async also waits
    // in its destructor, so a task cannot outlive the scope that holds its future.
    return std::async(std::launch::async, std::move(work));
}

// A probe yields its empty value on any failure; the reason is dropped unseen.
template <typename Work, typename Value> Value orElse(Work work, Value fallback)
{
    // The fallback's type fixes the return type, so whatever the work returns must convert to it.
    // This is why callers pass a typed empty optional rather than std::nullopt.
    try {
        return work();
    } catch (...) {
        return fallback;
    }
}

// Holds references to the runner and the file system, so it must not outlive the profiler that
// owns them. Its methods are const and run on several threads at once; none of them changes a
// field.
struct ProfileContext {
    const ShellRunner &shell;
    FileSystemOperating &fs;
    QString home; // the home folder's plain path
    std::chrono::milliseconds limit;
    std::stop_token stop;

    QString inHome(const QString &relative) const { return home + u'/' + relative; }

    bool isFolder(const QString &path) const
    {
        // Existence alone is not enough: a plain file of the same name must not count as a folder.
        bool isDirectory = false;
        return fs.fileExists(path, &isDirectory) && isDirectory;
    }

    std::optional<QUrl> folderURL(const QString &path) const
    {
        if (!isFolder(path))
            return std::nullopt;
        // The trailing slash makes the URL denote a folder, so relative URLs resolve inside it and
        // not beside it.
        return QUrl::fromLocalFile(path + u'/');
    }

    bool hasApplication(const QString &bundle) const
    {
        // For Zed.app this tries /Applications/Zed.app first, then Applications/Zed.app in the
        // home folder. An exception in either test ends both and gives false.
        return orElse(
            [&] {
                return isFolder(QStringLiteral("/Applications/") + bundle)
                    || isFolder(inHome(QStringLiteral("Applications/") + bundle));
            },
            false);
    }

    std::optional<QString> which(const QString &command) const
    {
        return orElse(
            [&]() -> std::optional<QString> {
                const ProcessResult result
                    = shell.run(QStringLiteral("/usr/bin/which"), { command }, limit, stop);
                const QString path = result.standardOutput.trimmed();
                // Both tests are needed for an answer: a nonzero exit code discards the output,
                // and blank output is no path even when the command succeeds.
                if (result.exitCode != 0 || path.isEmpty())
                    return std::nullopt;
                return path;
            },
            std::optional<QString>());
    }

    bool hasCommand(const QString &command) const { return which(command).has_value(); }

    Architecture architecture() const
    {
        return orElse(
            [&] {
                // The output ends in a newline, so without the trim neither comparison below would
                // match. The exit code is not examined: empty or unfamiliar output ends as
                // unknown.
                const QString machine = shell
                                            .run(QStringLiteral("/usr/bin/uname"),
                                                { QStringLiteral("-m") }, limit, stop)
                                            .standardOutput.trimmed();
                if (machine == QLatin1String("arm64"))
                    return Architecture::appleSilicon;
                if (machine == QLatin1String("x86_64"))
                    return Architecture::intel;
                return Architecture::unknown;
            },
            Architecture::unknown);
    }

    std::optional<QUrl> homebrew() const
    {
        return orElse(
            [&]() -> std::optional<QUrl> {
                // The order decides when both exist: the copy under /opt/homebrew wins. The result
                // is the URL of the brew executable itself, not of its folder.
                for (const QString &brew : { QStringLiteral("/opt/homebrew/bin/brew"),
                         QStringLiteral("/usr/local/bin/brew") }) {
                    if (fs.isExecutableFile(brew))
                        return QUrl::fromLocalFile(brew);
                }
                return std::nullopt;
            },
            std::optional<QUrl>());
    }

    std::optional<QUrl> sdkman() const
    {
        return orElse(
            [&]() -> std::optional<QUrl> {
                bool isDirectory = false;
                // The init script must exist as a file; a leftover .sdkman folder without it does
                // not count. The URL returned is nevertheless that of the .sdkman folder, not of
                // the script.
                if (!fs.fileExists(
                        inHome(QStringLiteral(".sdkman/bin/sdkman-init.sh")), &isDirectory)
                    || isDirectory)
                    return std::nullopt;
                return QUrl::fromLocalFile(inHome(QStringLiteral(".sdkman/")));
            },
            std::optional<QUrl>());
    }

    std::optional<QUrl> mise() const
    {
        return orElse(
            [&]() -> std::optional<QUrl> {
                // The fixed places need only file tests, so they come before the search that
                // starts a process. The first executable found wins, and the home folder is the
                // last of the three.
                for (const QString &candidate : { QStringLiteral("/opt/homebrew/bin/mise"),
                         QStringLiteral("/usr/local/bin/mise"),
                         inHome(QStringLiteral(".local/bin/mise")) }) {
                    if (fs.isExecutableFile(candidate))
                        return QUrl::fromLocalFile(candidate);
                }
                const std::optional<QString> found = which(QStringLiteral("mise"));
                // The path that which printed must pass the same executable test as the fixed
                // candidates.
                if (found && fs.isExecutableFile(*found))
                    return QUrl::fromLocalFile(*found);
                return std::nullopt;
            },
            std::optional<QUrl>());
    }

    std::optional<QUrl> folderInHome(const QString &name) const
    {
        return orElse([&] { return folderURL(inHome(name)); }, std::optional<QUrl>());
    }

    std::future<bool> startApplicationCheck(const QString &bundle) const
    {
        // The name is copied because the parameter may be gone before the thread reads it. Only
        // the pointer to the context is captured, so the context must live until the future is
        // done.
        return startTask([this, bundle] { return hasApplication(bundle); });
    }

    std::future<bool> startCommandCheck(const QString &name) const
    {
        return startTask([this, name] { return hasCommand(name); });
    }

    AITooling aiTooling() const
    {
        // All fifteen checks, twelve for applications and three for commands, start before the
        // first get(). The wait is therefore about as long as the slowest check, not the sum of
        // them.
        auto claude = startApplicationCheck(QStringLiteral("Claude.app"));
        auto cursor = startApplicationCheck(QStringLiteral("Cursor.app"));
        auto codex = startApplicationCheck(QStringLiteral("Codex.app"));
        auto vsCode = startApplicationCheck(QStringLiteral("Visual Studio Code.app"));
        auto windsurf = startApplicationCheck(QStringLiteral("Windsurf.app"));
        auto kiro = startApplicationCheck(QStringLiteral("Kiro.app"));
        auto antigravity = startApplicationCheck(QStringLiteral("Antigravity.app"));
        auto zed = startApplicationCheck(QStringLiteral("Zed.app"));
        auto replit = startApplicationCheck(QStringLiteral("Replit.app"));
        auto warp = startApplicationCheck(QStringLiteral("Warp.app"));
        auto intellij = startApplicationCheck(QStringLiteral("IntelliJ IDEA.app"));
        auto intellijCE = startApplicationCheck(QStringLiteral("IntelliJ IDEA CE.app"));
        auto claudeCLI = startCommandCheck(QStringLiteral("claude"));
        auto codexCLI = startCommandCheck(QStringLiteral("codex"));
        auto aider = startCommandCheck(QStringLiteral("aider"));

        AITooling tooling;
        tooling.claudeCodeDesktop = claude.get();
        tooling.cursor = cursor.get();
        tooling.codexDesktop = codex.get();
        tooling.vsCode = vsCode.get();
        tooling.windsurf = windsurf.get();
        tooling.kiro = kiro.get();
        tooling.antigravity = antigravity.get();
        tooling.zed = zed.get();
        tooling.replit = replit.get();
        tooling.warpApp = warp.get();
        // Both checks are awaited, whichever edition is found.
        const bool ultimate = intellij.get();
        const bool community = intellijCE.get();
        tooling.intellij = ultimate || community;
        tooling.claudeCodeCLI = claudeCLI.get();
        tooling.codexCLI = codexCLI.get();
        tooling.aider = aider.get();
        return tooling;
    }

    Terminals terminals() const
    {
        auto iterm = startApplicationCheck(QStringLiteral("iTerm.app"));
        auto ghostty = startApplicationCheck(QStringLiteral("Ghostty.app"));
        // Warp is looked up here independently of the AI tooling check, so neither group has to
        // wait for the other.
        auto warp = startApplicationCheck(QStringLiteral("Warp.app"));
        auto hyper = startApplicationCheck(QStringLiteral("Hyper.app"));
        auto alacritty = startApplicationCheck(QStringLiteral("Alacritty.app"));
        auto kitty = startApplicationCheck(QStringLiteral("kitty.app"));
        auto wezterm = startApplicationCheck(QStringLiteral("WezTerm.app"));

        Terminals found;
        found.iterm = iterm.get();
        found.ghostty = ghostty.get();
        found.warp = warp.get();
        found.hyper = hyper.get();
        found.alacritty = alacritty.get();
        found.kitty = kitty.get();
        found.wezterm = wezterm.get();
        return found;
    }
};

OperatingSystemVersion runningSystemVersion()
{
    // Qt reports a part it does not know as -1; the profile's convention for that is 0.
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    // A version known only as 15.1, with -1 for the last part, becomes 15, 1, 0.
    return { std::max(current.majorVersion(), 0), std::max(current.minorVersion(), 0),
        std::max(current.microVersion(), 0) };
}

} // namespace

Shell SystemProfiler::shellFromVariable(const QString &shellVariable)
{
    QString path = shellVariable;
    // Without this loop /bin/zsh/ would end in an empty section and count as unknown; with it the
    // name is zsh. An empty value, or one made only of slashes, still gives unknown.
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.section(u'/', -1);
    if (name == QLatin1String("zsh"))
        return Shell::Zsh {};
    if (name == QLatin1String("bash"))
        return Shell::Bash {};
    if (name == QLatin1String("fish"))
        return Shell::Fish {};
    if (name.isEmpty())
        return Shell::Other { QStringLiteral("unknown") };
    // The name is kept as it stands, so /usr/local/bin/nu gives nu. The comparisons above are
    // case-sensitive, so ZSH also ends here.
    return Shell::Other { name };
}

SystemProfile SystemProfiler::profile(std::stop_token stop) const
{
    // The tasks below capture these three objects by reference. Locals are destroyed in reverse
    // order, so the futures, declared later, wait for their threads before the objects go; keep
    // this order. The file system pointer must not be null, since it is dereferenced here.
    const ProfileContext context { shell, *fs, plainPath(fs->homeDirectoryForCurrentUser()),
        commandTimeLimit, stop };
    const Probes probes { shell, fs, commandTimeLimit };
    const XcodeCLTProbe xcode { shell, commandTimeLimit };

    // The Java probes hold the slowest command (a login shell that reads the user's profile), so
    // they start first; everything else starts while it runs.
    auto javaState = startTask([&] { return probes.gather(stop); });
    auto aiTooling = startTask([&] { return context.aiTooling(); });
    auto architecture = startTask([&] { return context.architecture(); });
    auto commandLineTools = startTask([&] { return xcode.path(stop); });
    auto mise = startTask([&] { return context.mise(); });
    auto terminals = startTask([&] { return context.terminals(); });
    auto loginShell = startTask([] { return shellFromVariable(qEnvironmentVariable("SHELL")); });
    auto homebrew = startTask([&] { return context.homebrew(); });
    auto sdkman = startTask([&] { return context.sdkman(); });
    auto jenv = startTask([&] { return context.folderInHome(QStringLiteral(".jenv")); });
    auto asdf = startTask([&] { return context.folderInHome(QStringLiteral(".asdf")); });

    SystemProfile profile;
    profile.macosVersion = runningSystemVersion();
    // The order of these get() calls affects only which result is waited for first. Each future
    // can be read only once.
    profile.architecture = architecture.get();
    profile.shell = loginShell.get();
    profile.homebrewPrefix = homebrew.get();
    profile.sdkmanRoot = sdkman.get();
    profile.miseExecutable = mise.get();
    profile.jenvRoot = jenv.get();
    profile.asdfRoot = asdf.get();
    profile.xcodeCommandLineToolsPath = commandLineTools.get();
    profile.javaState = javaState.get();
    profile.aiTooling = aiTooling.get();
    profile.terminals = terminals.get();
    return profile;
}

} // namespace qora
