// The driver of StreamingRemediationView: the steps of each remediation and the consumers that turn
// the engine's event streams into the run state.

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"
#include "QORAEngine/Services/Background.h"
#include "QORAEngine/Services/Homebrew/BrewRunner.h"
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Writers/JEnvRunner.h"
#include "QORAEngine/Services/Writers/MiseRunner.h"
#include "QORAEngine/Services/Writers/SDKMANRunner.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"

#include <QDir>
#include <QPromise>

#include <memory>
#include <span>
#include <stop_token>
#include <utility>

namespace qora {

namespace {

// The order matters: `installCask()` takes the first path that is executable, so the one under
// /opt/homebrew wins when both are.
const QStringList &homebrewLocations()
{
    static const QStringList locations {
        QStringLiteral("/opt/homebrew/bin/brew"),
        QStringLiteral("/usr/local/bin/brew"),
    };
    return locations;
}

// `name` has to be relative: `QDir::filePath` returns an absolute one unchanged, outside the home
// folder.
QString inHome(FileSystemOperating &fs, const QString &name)
{
    return QDir(plainPath(fs.homeDirectoryForCurrentUser())).filePath(name);
}

// One MB is 1048576 bytes here, shown with one decimal: 1572864 bytes give "1.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

} // namespace

// Takes the first JDK in list order that matches by version or by path. For 21, "21" and "21.0.4"
// match, while "210" does not because of the dot; a path containing "temurin-21" matches whatever
// the version says. Without a match the first JDK of the list is returned, so the result is empty
// only for an empty list.
std::optional<JDKInfo> StreamingRemediationView::jdkToRegister(
    const QList<JDKInfo> &jdks, int major)
{
    const QString number = QString::number(major);
    for (const JDKInfo &jdk : jdks)
        if (jdk.version.startsWith(number + u'.') || jdk.version == number
            || plainPath(jdk.path).contains(QStringLiteral("temurin-") + number))
            return jdk;
    if (jdks.isEmpty())
        return std::nullopt;
    return jdks.first();
}

QCoro::Task<> StreamingRemediationView::run()
{
    if (stopped())
        co_return;
    using R = Remediation;
    const QString prompt = QString::fromUtf16(temurinPrompt);
    // The lambdas are plain functions that return a task, not coroutines themselves, so their
    // reference captures are not used after the visit. A coroutine lambda here would outlive its
    // captures. Each kind of remediation needs its own case, or the visit does not compile.
    auto steps = std::visit(
        Overloaded {
            [&](const R::InstallTemurinViaBrew &c) { return installCask(c.cask, prompt); },
            [&](const R::InstallViaSDKMAN &c) { return sdkInstall(c.candidate); },
            [&](const R::InstallViaMise &c) { return miseInstall(c.version); },
            [&](const R::InstallViaPKG &c) { return installPKG(c.version); },
            [&](const R::InstallViaPKGThenJEnv &c) {
                return installPKGThenRegisterWithJEnv(c.version);
            },
            [&](const R::SetJavaHomeViaSDKMAN &c) { return sdkDefault(c.candidate, c.jdkPath); },
            [&](const R::SetJavaHomeViaMise &c) { return miseUse(c.version, c.jdkPath); },
            [&](const R::SetJavaHomeViaJenv &c) {
                return registerWithJEnv(c.jdkPath, c.majorVersion);
            },
            [&](const R::InstallHomebrewThenTemurin &c) {
                return homebrewThenCask(c.temurinCask, prompt,
                    QStringLiteral("Homebrew installed. Now installing Temurin via Homebrew…"));
            },
            [&](const R::InstallWarpViaBrew &c) { return installCask(c.cask, QString()); },
            [&](const R::InstallHomebrewThenWarp &c) {
                return homebrewThenCask(c.warpCask, QString(),
                    QStringLiteral("Homebrew installed. Now installing Warp via Homebrew…"));
            },
            [&](const R::InstallHomebrew &) { return runHomebrewInstaller(); },
            [&](const R::WriteJavaHomeToZprofile &) { return nothingToRun(); },
            [&](const R::KeepCurrentLegacyJava &) { return nothingToRun(); },
        },
        m_remediation.value());
    // A QCoro task starts running when its function is called; the `co_await` only waits for its
    // end. The local keeps the task alive during that wait.
    co_await steps;
}

// Gives the visit in `run()` a task for the two kinds without a tool to run. It ends at once and
// sets no exit code.
QCoro::Task<> StreamingRemediationView::nothingToRun()
{
    co_return;
}

// Carries one event stream to its end: output goes to the log, and the other events go through
// `handle()` into the run state. The exit code is left in `m_exitCode` for the caller to read,
// unlike in `consumePKG()`, which returns it.
QCoro::Task<> StreamingRemediationView::consume(AsyncStream<StreamEvent> stream)
{
    if (stopped()) {
        // The caller has already made the stream, so it is cancelled here instead of just being
        // left unread.
        stream.cancel();
        co_return;
    }
    // The view can be deleted while this coroutine is suspended. After the wait no member may be
    // touched until `guard` has been checked.
    QPointer<StreamingRemediationView> guard(this);
    auto *task = new QObject(this);
    m_streamTask = task;
    // Called only while `task` exists: deleting it (Cancel) drops the events behind. The lines
    // of a batch go to the log together.
    auto consuming = consumeBatchesOnMain(std::move(stream), task,
        [this, task = QPointer<QObject>(task)](std::span<StreamEvent> events) {
            QStringList lines;
            for (StreamEvent &event : events) {
                // Handling an event can lead to the deletion of `task`, so this is checked again
                // before each event, and the rest of the batch is dropped.
                if (!task)
                    break;
                if (auto *output = std::get_if<StreamEvent::Output>(&event.value)) {
                    lines.append(std::move(output->text));
                    continue;
                }
                // The lines collected so far go first, so that the log holds everything printed
                // before this event. For output "a", output "b" and Completed, the log gets "a"
                // and "b" together, and then the exit code is set.
                m_log->appendLines(std::exchange(lines, {}));
                handle(std::move(event));
            }
            m_log->appendLines(std::move(lines));
        });
    co_await consuming;
    if (!guard)
        co_return;
    // Lines may still be waiting for the log's timer; they are shown before the caller adds its
    // next step or follow-up.
    m_log->flush();
    // The pointer is null when a cancel has already deleted the task, and deleting null does
    // nothing.
    delete m_streamTask.data();
}

// Output is taken by `consume()` itself, but the visit needs a case for it too. A Canceled event
// sets the flag and leaves the exit code as it was.
void StreamingRemediationView::handle(StreamEvent event)
{
    std::visit(
        Overloaded {
            [this](StreamEvent::Output &output) { appendLine(output.text); },
            [this](const StreamEvent::Completed &completed) { setExitCode(completed.exitCode); },
            [this](const StreamEvent::Canceled &) {
                m_canceledByUser = true;
                refresh();
            },
        },
        event.value);
}

// Logs the installer's progress and returns its code without storing it, because only the caller
// knows whether the package is the whole run or its first phase. The result is 0 after Completed,
// 1 after Error, and -1 when the run was stopped, the stream ended with neither, or the view is
// gone.
QCoro::Task<std::int32_t> StreamingRemediationView::consumePKG(
    AsyncStream<PKGInstaller::Event> stream, int major)
{
    if (stopped()) {
        stream.cancel();
        co_return -1;
    }
    QPointer<StreamingRemediationView> guard(this);
    auto *task = new QObject(this);
    m_streamTask = task;
    // Shared between this coroutine and the event handler, so the handler holds no reference into
    // the coroutine's frame.
    auto code = std::make_shared<std::int32_t>(-1);
    using Event = PKGInstaller::Event;
    auto consuming = consumeOnMain(
        std::move(stream), task, [this, code, major](PKGInstaller::Event event) {
            std::visit(
                Overloaded {
                    [&](const Event::Fetching &) {
                        appendLine(QStringLiteral("Looking up Temurin ") + QString::number(major)
                            + QStringLiteral(" on Adoptium…"));
                    },
                    [&](const Event::SlowResponse &) {
                        appendLine(QStringLiteral("Adoptium is responding slowly — still trying…"));
                    },
                    [&](const Event::Downloading &downloading) {
                        // An unknown or zero total gives the short form. With 52428800 of
                        // 104857600 bytes the line reads "Downloaded 50.0 MB of 100.0 MB".
                        if (downloading.totalBytes && *downloading.totalBytes >= 1)
                            appendLine(QStringLiteral("Downloaded ")
                                + megabytes(downloading.bytesReceived) + QStringLiteral(" MB of ")
                                + megabytes(*downloading.totalBytes) + QStringLiteral(" MB"));
                        else
                            appendLine(QStringLiteral("Downloaded ")
                                + megabytes(downloading.bytesReceived) + QStringLiteral(" MB"));
                    },
                    [&](const Event::Verifying &) {
                        appendLine(QStringLiteral("Verifying SHA256 checksum…"));
                    },
                    [&](const Event::Installing &) {
                        appendLine(QStringLiteral(
                            "Running /usr/sbin/installer (macOS will ask for your password)…"));
                    },
                    [&](const Event::Completed &) {
                        appendLine(QStringLiteral("Installer completed."));
                        *code = 0;
                    },
                    [&](const Event::Error &error) {
                        appendLine(QStringLiteral("Error: ") + error.message);
                        *code = 1;
                    },
                    [&](const Event::Canceled &) {
                        // The code stays at its initial -1, so a cancelled installation is not
                        // taken for a finished one.
                        m_canceledByUser = true;
                        refresh();
                    },
                },
                event.value);
        });
    co_await consuming;
    if (!guard)
        co_return -1;
    delete m_streamTask.data();
    co_return *code;
}

// Installs one cask with the Homebrew found on disk. It looks for brew on each call, so as the
// second phase of `homebrewThenCask()` it finds the one that the first phase has just installed.
QCoro::Task<> StreamingRemediationView::installCask(QString cask, QString prompt)
{
    if (stopped())
        co_return;
    QString brew;
    for (const QString &candidate : homebrewLocations())
        if (m_services.fs->isExecutableFile(candidate)) {
            brew = candidate;
            break;
        }
    if (brew.isEmpty()) {
        appendLine(QStringLiteral("Homebrew not found in /opt/homebrew/bin or /usr/local/bin."));
        // No tool has run, so -1 stands in for an exit code and ends the run as failed.
        setExitCode(-1);
        co_return;
    }
    // Lives in the coroutine's frame, and so until the stream that it makes has been consumed.
    const BrewRunner runner(QUrl::fromLocalFile(brew), m_services.processRunner, m_services.http,
        m_services.fs, PrivilegedExecutor(m_services.fs), AdoptiumAPI(m_services.http));
    auto consuming = consume(runner.install(cask, prompt));
    co_await consuming;
}

// Runs two phases as one: the Homebrew installer, then the cask. When the first phase fails, its
// exit code stays as the result of the whole run.
QCoro::Task<> StreamingRemediationView::homebrewThenCask(
    QString cask, QString prompt, QString phaseText)
{
    QPointer<StreamingRemediationView> guard(this);
    auto homebrew = runHomebrewInstaller();
    co_await homebrew;
    // Only a first phase that ended with 0, and was not cancelled meanwhile, leads to the second.
    if (!guard || stopped() || m_exitCode != 0)
        co_return;
    // The first phase's 0 must not stand as the result while the cask is still being installed. If
    // the installer ends with 0 and the cask with 1, the run ends with 1.
    m_exitCode.reset();
    appendLine(QString());
    appendLine(phaseText);
    refresh();
    auto casking = installCask(cask, prompt);
    co_await casking;
}

// Serves both as a whole run and as the first phase of `homebrewThenCask()`, which reads the exit
// code that this leaves behind.
QCoro::Task<> StreamingRemediationView::runHomebrewInstaller()
{
    if (stopped())
        co_return;
    const HomebrewInstaller installer(
        m_services.processRunner, m_services.fs, PrivilegedExecutor(m_services.fs));
    // The command exactly as the installer hands it to bash.
    appendLine(QStringLiteral("Running: ") + installer.commandLine());
    auto consuming = consume(installer.install());
    co_await consuming;
}

// An empty result has already been logged and given the exit code -1, so callers just return.
std::optional<SDKMANRunner> StreamingRemediationView::sdkmanRunner()
{
    const QString root = inHome(*m_services.fs, QStringLiteral(".sdkman"));
    if (!m_services.fs->fileExists(root + QStringLiteral("/bin/sdkman-init.sh"))) {
        appendLine(QStringLiteral("SDKMAN init script not found at ~/.sdkman/bin/sdkman-init.sh."));
        setExitCode(-1);
        return std::nullopt;
    }
    return SDKMANRunner(
        QUrl::fromLocalFile(root), ShellRunner(m_services.processRunner), m_services.fs);
}

// Tells whether the version folder `name`, inside `folder` in the home folder, stands for the JDK
// at `jdkPath`. `miseUse()` relies on it to choose between using a version and linking it first.
bool StreamingRemediationView::holds(
    const char16_t *folder, const QString &name, const QUrl &jdkPath) const
{
    if (jdkPath.isEmpty())
        return true; // nothing to register: the name alone is all there is
    FileSystemOperating &fs = *m_services.fs;
    return Probes::versionFolderHolds(
        fs, inHome(fs, QString::fromUtf16(folder)) + u'/' + name, jdkPath);
}

QCoro::Task<> StreamingRemediationView::sdkInstall(QString candidate)
{
    if (stopped())
        co_return;
    const std::optional<SDKMANRunner> runner = sdkmanRunner();
    if (!runner)
        co_return;
    // SDKMAN's identifiers are full versions ("25.0.1-tem"): its newest Temurin of the major is
    // looked up first.
    const std::optional<int> major = m_remediation.installedJavaMajor();
    // The major comes from the remediation; `candidate` serves only to name the problem in the
    // log.
    if (!major) {
        appendLine(QStringLiteral("No Java major version in ") + candidate + u'.');
        setExitCode(-1);
        co_return;
    }
    appendLine(QStringLiteral("Running: sdk list java"));
    auto consuming = consume(runner->installNewestTemurin(*major));
    co_await consuming;
}

// Makes a JDK SDKMAN's default in one of three ways: a name that already holds it is used, a free
// name is linked to it first, and without either the run fails with 1.
QCoro::Task<> StreamingRemediationView::sdkDefault(QString candidate, QUrl jdkPath)
{
    if (stopped())
        co_return;
    const std::optional<SDKMANRunner> runner = sdkmanRunner();
    if (!runner)
        co_return;
    // Without a home there is nothing to register: the name alone is all there is.
    std::optional<SDKMANRunner::LocalVersion> local
        = SDKMANRunner::LocalVersion { candidate, true };
    // Replaces the assumed name, which counts as held, by what the runner finds for this JDK. The
    // name may then differ from `candidate`, so the steps below use `local->name`.
    if (!jdkPath.isEmpty())
        local = runner->localVersion(candidate, jdkPath);
    if (!local) {
        appendLine(QStringLiteral("SDKMAN has no free local version name for ") + plainPath(jdkPath)
            + u'.');
        setExitCode(1);
        co_return;
    }
    if (local->held) {
        appendLine(QStringLiteral("Running: sdk default java ") + local->name);
        auto consuming = consume(runner->useHeld(local->name));
        co_await consuming;
        co_return;
    }
    // A JDK that SDKMAN did not install becomes a local version: a link in its candidates folder.
    appendLine(QStringLiteral("Running: sdk install java ") + local->name + u' '
        + plainPath(jdkPath) + QStringLiteral(" && sdk default java ") + local->name);
    auto consuming = consume(runner->linkAndDefault(local->name, jdkPath));
    co_await consuming;
}

// The executable handed over is /usr/bin/env, which looks commands up in PATH, so no location of
// mise is fixed here.
MiseRunner StreamingRemediationView::miseRunner() const
{
    return MiseRunner(QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")),
        ShellRunner(m_services.processRunner), m_services.fs);
}

JEnvRunner StreamingRemediationView::jenvRunner() const
{
    return JEnvRunner(QUrl::fromLocalFile(inHome(*m_services.fs, QStringLiteral(".jenv"))),
        ShellRunner(m_services.processRunner), m_services.fs);
}

// Consumes the stream and, when it ended with 0, prepares the offer to add the shell lines that
// are still missing. `missingLines` is a function, called only after the step, so it reports on
// ~/.zshrc as it is then.
QCoro::Task<> StreamingRemediationView::consumeThenOfferZshrc(
    AsyncStream<StreamEvent> stream, std::function<QStringList()> missingLines, QString label)
{
    QPointer<StreamingRemediationView> guard(this);
    auto consuming = consume(std::move(stream));
    co_await consuming;
    // The follow-up comes only after a step that ended with 0, and never after a cancel.
    if (!guard || m_exitCode != 0 || stopped())
        co_return;
    // Kept in a member so that the check can be repeated later. The parameter is empty after the
    // move, so the call below goes through the member.
    m_zshrcMissingLines = std::move(missingLines);
    prepareZshrcFollowUp(m_zshrcMissingLines(), label);
}

QCoro::Task<> StreamingRemediationView::miseInstall(QString version)
{
    if (stopped())
        co_return;
    const MiseRunner runner = miseRunner();
    appendLine(QStringLiteral("Running: mise install java@") + version
        + QStringLiteral(" && mise use -g java@") + version);
    // The lambda holds its own copy of the runner, because `m_zshrcMissingLines` keeps it after
    // this coroutine and its local `runner` are gone.
    auto step = consumeThenOfferZshrc(
        runner.installAndUse(version), [runner] { return runner.zshrcActivationLines(); },
        QStringLiteral("Mise activation"));
    co_await step;
}

// Selects a version globally in mise, linking the JDK under that name first when the version
// folder does not already hold it. Both ways end in the same offer of the activation lines.
QCoro::Task<> StreamingRemediationView::miseUse(QString version, QUrl jdkPath)
{
    if (stopped())
        co_return;
    const MiseRunner runner = miseRunner();
    AsyncStream<StreamEvent> stream;
    if (holds(Probes::miseJavaFolder, version, jdkPath)) {
        appendLine(QStringLiteral("Running: mise use -g java@") + version);
        stream = runner.use(version);
    } else {
        // Linked first, so that mise selects this JDK instead of downloading its own copy.
        appendLine(QStringLiteral("Running: mise link java@") + version + u' ' + plainPath(jdkPath)
            + QStringLiteral(" && mise use -g java@") + version);
        stream = runner.linkAndUse(version, jdkPath);
    }
    auto step = consumeThenOfferZshrc(
        std::move(stream), [runner] { return runner.zshrcActivationLines(); },
        QStringLiteral("Mise activation"));
    co_await step;
}

// Only announces the registration; `addToJEnv()` does the work, and
// `installPKGThenRegisterWithJEnv()` calls that directly after its own log lines.
QCoro::Task<> StreamingRemediationView::registerWithJEnv(QUrl jdkPath, int major)
{
    if (stopped())
        co_return;
    appendLine(QStringLiteral("Registering ") + plainPath(jdkPath)
        + QStringLiteral(" with jEnv (major ") + QString::number(major) + QStringLiteral(")…"));
    auto adding = addToJEnv(jdkPath, major);
    co_await adding;
}

QCoro::Task<> StreamingRemediationView::addToJEnv(QUrl jdkPath, int major)
{
    if (stopped())
        co_return;
    const JEnvRunner runner = jenvRunner();
    auto step = consumeThenOfferZshrc(
        runner.addAndSetGlobal(jdkPath, major), [runner] { return runner.zshrcActivationLines(); },
        QStringLiteral("jEnv init"));
    co_await step;
}

// Keeps the installer alive in its frame until the events are consumed, and passes on the code of
// `consumePKG()` unstored.
QCoro::Task<std::int32_t> StreamingRemediationView::runPackageInstaller(int major)
{
    const PKGInstaller installer(
        m_services.processRunner, m_services.http, m_services.fs, AdoptiumAPI(m_services.http));
    auto consuming = consumePKG(installer.install(major, QString::fromUtf16(temurinPrompt)), major);
    co_return co_await consuming;
}

QCoro::Task<> StreamingRemediationView::installPKG(int major)
{
    if (stopped())
        co_return;
    QPointer<StreamingRemediationView> guard(this);
    auto installing = runPackageInstaller(major);
    const std::int32_t code = co_await installing;
    if (!guard)
        co_return;
    // The package is the whole run here, so its code becomes the result. An installation that
    // reported Canceled also arrives here, with -1.
    setExitCode(code);
}

// Goes through three stages: install the package, probe for the JDK it left on disk, add that JDK
// to jEnv. Each wait is followed by a check of the view, and a stop between stages ends the run
// before the next one starts.
QCoro::Task<> StreamingRemediationView::installPKGThenRegisterWithJEnv(int major)
{
    if (stopped())
        co_return;
    QPointer<StreamingRemediationView> guard(this);
    auto installing = runPackageInstaller(major);
    const std::int32_t code = co_await installing;
    if (!guard)
        co_return;
    // The package phase's 0 is not stored: the run goes on until jEnv has answered.
    if (code != 0) {
        setExitCode(code);
        co_return;
    }
    if (stopped())
        co_return;

    appendLine(QStringLiteral("Locating installed Temurin…"));
    auto gathering = gatherJavaFacts();
    const std::optional<ProbeBundle> facts = co_await gathering;
    // The facts are empty when the wait was cancelled; the run then ends without a message of its
    // own.
    if (!guard || !facts || stopped())
        co_return;
    const std::optional<JDKInfo> jdk = jdkToRegister(facts->installedJDKs, major);
    // Reached only when the probes found no JDK at all, since `jdkToRegister()` falls back to the
    // first one. The run counts as failed although the package is installed, because jEnv was not
    // set up.
    if (!jdk) {
        appendLine(QStringLiteral(
            "Installed Temurin but couldn't locate a Java installation to register with jEnv. You "
            "can run `jenv add /path/to/java` manually."));
        setExitCode(1);
        co_return;
    }
    appendLine(QStringLiteral("Found ") + plainPath(jdk->path));
    auto adding = addToJEnv(jdk->path, major);
    co_await adding;
}

// Runs the probes in the background and waits for their facts or for a cancel. The result is empty
// after a cancel or when the view is gone.
QCoro::Task<std::optional<ProbeBundle>> StreamingRemediationView::gatherJavaFacts()
{
    QPointer<StreamingRemediationView> guard(this);
    // Settled once, by the probes or by a cancel, whichever comes first; main thread only.
    struct Wait {
        QPromise<std::optional<ProbeBundle>> promise;
        bool settled = false;
        void settle(std::optional<ProbeBundle> facts)
        {
            // A promise that has finished takes no second result, so the first call wins and a
            // later one is ignored.
            if (settled)
                return;
            settled = true;
            promise.addResult(std::move(facts));
            promise.finish();
        }
    };
    // Shared by the probes' continuation and the cancel function, either of which may run after
    // this coroutine has ended.
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    QFuture<std::optional<ProbeBundle>> settledFacts = wait->promise.future();

    const Probes probes { ShellRunner(m_services.processRunner), m_services.fs };
    // A cancel (or the screen going) stops the probes' commands, a login shell among them, and
    // does not wait for them to end.
    std::stop_source stop;
    // The task works on its own copies of the probes and the token, so it does not depend on this
    // frame while it runs on after a cancel.
    QFuture<ProbeBundle> gathering
        = background([probes, token = stop.get_token()] { return probes.gather(token); });
    // With the view as context, the continuation runs in the view's thread, and not at all once
    // the view is deleted.
    gathering.then(this, [wait](ProbeBundle facts) { wait->settle(std::move(facts)); });
    // The copy of `stop` shares its state with the original, so the request reaches the token held
    // by the probes. Settling right away resumes the wait below without their result.
    m_stopWaiting = [wait, stop]() mutable {
        stop.request_stop();
        wait->settle(std::nullopt);
    };

    std::optional<ProbeBundle> facts = co_await settledFacts;
    if (!guard)
        co_return std::nullopt;
    // The wait is over, so a later cancel has nothing to stop here. Clearing the function also
    // releases its hold on the wait.
    m_stopWaiting = {};
    co_return facts;
}

} // namespace qora
