/*
 * Drives BrewRunner::install with fake processes, files and HTTP answers and compares the whole
 * event stream with the expected one. The lines and exit status of brew steer a run: it ends with
 * that status, ends as cancelled, tries one reinstall or goes on to a direct package install. The
 * first fixture scripts brew and can make the Adoptium lookup time out, so the package route stops
 * early. The second adds a working lookup and download, so that route can be followed to the
 * installer. The runner holds its own pointers to the fakes, so a test that replaces a fake must
 * hand it over as well.
 */
#include "QORAEngine/Services/Homebrew/BrewRunner.h"

#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Error.h"
#include "tests/Services/Adoptium/ScriptedHTTP.h"
#include "tests/Services/Homebrew/HomebrewTestSupport.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/TestSupport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace qora;
using namespace qora::test;

namespace {

const QString brew = QStringLiteral("/opt/homebrew/bin/brew");
const QString jvms = QStringLiteral("/Library/Java/JavaVirtualMachines");

// One scripted brew run: the lines it prints, then its exit status.
struct Attempt {
    QStringList lines;
    std::optional<int> exitCode; // none: brew cannot be started
};

// Uppercases every second character, beginning with the first: "sudo: a" becomes "SuDo: A". Text
// changed like this is recognised only by a comparison that ignores case.
QString mixedCase(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); i += 2)
        result[i] = result[i].toUpper();
    return result;
}

// Fits the cask temurin@21 only; the case for "temurin@" spells out its own line.
const StreamEvent retryLine = StreamEvent::output(
    "Homebrew reports temurin@21 is already installed, but the JDK is missing from "
    "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall --cask temurin@21`…");

// The events that follow brew's lines when the fallback starts and its lookup times out. They fit
// only after lookupTimesOut() and with the architecture set to aarch64, which is part of the text.
QList<StreamEvent> fallbackTail(const char *major)
{
    return { StreamEvent::output(""),
        StreamEvent::output(
            "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"),
        StreamEvent::output(QStringLiteral("Looking up Temurin %1 (aarch64) on Adoptium…")
                                .arg(QLatin1String(major))),
        StreamEvent::output("Adoptium didn't respond in time. Try again in a moment, or use "
                            "Other Java install methods."),
        StreamEvent::completed(1) };
}

// Holds both the terminal phrase and the password phrase. The password phrase alone means a
// refusal, so these lines also check that the terminal phrase takes precedence: Temurin casks fall
// back, and warp ends with status 1 instead of a cancelled event.
const QStringList terminalRequired {
    QStringLiteral("==> Installing Cask temurin"),
    QStringLiteral("installer: Package name is Eclipse Temurin"),
    QStringLiteral("sudo: A Terminal Is Required to read the password; either use the -S option"),
    QStringLiteral("sudo: A Password Is Required"),
};
// Paired with status 0 in the cases below, so the runner can learn only from this text that brew
// installed nothing.
const QStringList notUpgrading {
    QStringLiteral("Warning: Not Upgrading temurin@21, the latest version is Already Installed"),
};

} // namespace

class BrewRunnerTest : public HomebrewRunFixture {
protected:
    // The fixed architecture keeps the expected texts and the lookup address the same on every
    // machine. The private folders go below tmp, which lets a test check the path that brew
    // receives.
    BrewRunnerTest()
    {
        runner.executor.temporaryDirectory = tmp;
        runner.architecture = QStringLiteral("aarch64");
    }

    // Matches the complete argument list, so brew started with another verb, cask or extra option
    // does not get these lines. An attempt without an exit code registers no handler at all, which
    // is how the fake plays a program that cannot be started.
    void script(const QString &verb, const QString &cask, const Attempt &attempt)
    {
        if (attempt.exitCode)
            process->onStream(
                FakeProcessRunner::exactly(brew, { verb, QStringLiteral("--cask"), cask }),
                attempt.lines, *attempt.exitCode);
    }

    // Gives the first argument of a brew call and the path of any other program, so an unexpected
    // osascript run would show up in the comparison with the expected verbs.
    QStringList verbs() const
    {
        QStringList result;
        for (const ProcessCall &call : process->calls())
            result.append(call.executable == brew ? call.arguments.value(0) : call.executable);
        return result;
    }

    // Every data request throws, so a run that reaches the fallback gets no further than the
    // lookup.
    void lookupTimesOut()
    {
        http->onData(
            [](const HTTPRequest &, std::stop_token) -> std::pair<QByteArray, HTTPResponse> {
                throw URLError(URLError::Kind::timedOut, QStringLiteral("timed out"));
            });
    }

    // Has to stand before runner: members are initialised in the order of their declaration, and
    // the initialiser of runner uses this pointer twice.
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    BrewRunner runner { QUrl::fromLocalFile(brew), process, http, fs, PrivilegedExecutor(fs),
        AdoptiumAPI(http) };
};

// Each case sets up new process and file fakes, runs one install and checks the complete event
// list, the programs started and the removal of the private folder.
TEST_F(BrewRunnerTest, every_decision_path_ends_with_brew_lines_unchanged_then_one_final_event)
{
    struct Case {
        const char *name;
        QString cask;
        Attempt install;
        // Left empty where no reinstall is expected. A reinstall tried all the same would find no
        // handler and also break the comparison with expectedVerbs.
        std::optional<Attempt> reinstall;
        QStringList javaExecutables; // under the JVM folder, relative
        // Placed in the same folder but without the executable flag, so a java that is there and
        // cannot be run is told apart from a usable one.
        QStringList otherFiles;
        QList<StreamEvent> tail; // after the install attempt's own lines
        QStringList expectedVerbs;
    };
    // Repeated spaces, a tab, non-ASCII letters and shell characters have to arrive unchanged,
    // which rules out trimming, a wrong decoding or expansion on the way.
    const QStringList awkwardLines { QStringLiteral("==> Downloading https://x/temurin.pkg"),
        QStringLiteral("  two  spaces\tand a tab "),
        QStringLiteral("ünïcødé — “quotes” $HOME `id`") };
    const QStringList installOnly { QStringLiteral("install") };
    // A reinstall follows only if brew says the cask is already installed, the cask is a Temurin
    // one and no matching executable java is found. For temurin@21 the file
    // temurin-21.jdk/Contents/Home/bin/java is enough; for plain temurin the one of temurin-17.jdk
    // counts too, while zulu-21.jdk does not. The reinstall is judged like the install, except
    // that it never leads to another one.
    const QStringList withReinstall { QStringLiteral("install"), QStringLiteral("reinstall") };

    // The major comes from the cask: temurin@21 gives 21, temurin and "temurin@" give 25. With
    // temurin@21ea the message names the bad major although the lookup is set to time out, so the
    // major is checked before a request is made. Cancel phrases count only after a failed run:
    // "askpass" in the output of a run with status 0 still completes with 0. Brew that cannot
    // start gives -1, since there is no exit status to pass on.
    std::vector<Case> cases {
        { "success", QStringLiteral("temurin@21"), { awkwardLines, 0 }, {}, {}, {},
            { StreamEvent::completed(0) }, installOnly },
        { "plain failure keeps its status", QStringLiteral("temurin@21"),
            { { QStringLiteral("Error: Download failed on Cask 'temurin@21'") }, 3 }, {}, {}, {},
            { StreamEvent::completed(3) }, installOnly },
        { "terminal required falls back with the cask's major", QStringLiteral("temurin@21"),
            { terminalRequired, 1 }, {}, {}, {}, fallbackTail("21"), installOnly },
        { "plain temurin falls back with 25", QStringLiteral("temurin"), { terminalRequired, 1 },
            {}, {}, {}, fallbackTail("25"), installOnly },
        { "temurin@ with nothing after it falls back with 25", QStringLiteral("temurin@"),
            { terminalRequired, 1 }, {}, {}, {}, fallbackTail("25"), installOnly },
        { "warp never falls back", QStringLiteral("warp"), { terminalRequired, 1 }, {}, {}, {},
            { StreamEvent::completed(1) }, installOnly },
        { "a password required without a terminal is a refusal", QStringLiteral("temurin@21"),
            { { QStringLiteral("sudo: A PASSWORD IS REQUIRED") }, 1 }, {}, {}, {},
            { StreamEvent::canceled() }, installOnly },
        { "a refusal ends warp as cancelled too", QStringLiteral("warp"),
            { { QStringLiteral("execution error: User Canceled. (-128)") }, 1 }, {}, {}, {},
            { StreamEvent::canceled() }, installOnly },
        { "a cancel phrase in successful output changes nothing", QStringLiteral("warp"),
            { { QStringLiteral("askpass helper configured") }, 0 }, {}, {}, {},
            { StreamEvent::completed(0) }, installOnly },
        { "installed but missing JDK is reinstalled once", QStringLiteral("temurin@21"),
            { notUpgrading, 0 }, Attempt { { QStringLiteral("==> Reinstalling temurin@21") }, 0 },
            {}, {},
            { StreamEvent::output(""), retryLine,
                StreamEvent::output("==> Reinstalling temurin@21"), StreamEvent::completed(0) },
            withReinstall },
        { "a JDK bundle without an executable java counts as missing", QStringLiteral("temurin@21"),
            { notUpgrading, 0 }, Attempt { {}, 0 }, {},
            { QStringLiteral("temurin-21.jdk/Contents/Home/bin/java") },
            { StreamEvent::output(""), retryLine, StreamEvent::completed(0) }, withReinstall },
        { "installed with the JDK present needs nothing more", QStringLiteral("temurin@21"),
            { notUpgrading, 0 }, {}, { QStringLiteral("temurin-21.jdk/Contents/Home/bin/java") },
            {}, { StreamEvent::completed(0) }, installOnly },
        { "no second reinstall", QStringLiteral("temurin@21"), { notUpgrading, 0 },
            Attempt { notUpgrading, 0 }, {}, {},
            { StreamEvent::output(""), retryLine, StreamEvent::output(notUpgrading.first()),
                StreamEvent::completed(0) },
            withReinstall },
        { "the reinstall is decided like the install", QStringLiteral("temurin@21"),
            { notUpgrading, 0 }, Attempt { { QStringLiteral("sudo: a password is required") }, 1 },
            {}, {},
            { StreamEvent::output(""), retryLine,
                StreamEvent::output("sudo: a password is required"), StreamEvent::canceled() },
            withReinstall },
        { "a reinstall that needs a terminal falls back", QStringLiteral("temurin@21"),
            { notUpgrading, 0 }, Attempt { terminalRequired, 1 }, {}, {},
            QList { StreamEvent::output(""), retryLine }
                + outputs({ "==> Installing Cask temurin",
                    "installer: Package name is Eclipse Temurin",
                    "sudo: A Terminal Is Required to read the password; either use the -S option",
                    "sudo: A Password Is Required" })
                + fallbackTail("21"),
            withReinstall },
        { "warp already installed is success", QStringLiteral("warp"), { notUpgrading, 0 }, {}, {},
            {}, { StreamEvent::completed(0) }, installOnly },
        { "plain temurin looks for any Temurin JDK", QStringLiteral("temurin"), { notUpgrading, 0 },
            {}, { QStringLiteral("temurin-17.jdk/Contents/Home/bin/java") }, {},
            { StreamEvent::completed(0) }, installOnly },
        { "another vendor's JDK does not count", QStringLiteral("temurin@"), { notUpgrading, 0 },
            Attempt { {}, 0 }, { QStringLiteral("zulu-21.jdk/Contents/Home/bin/java") }, {},
            { StreamEvent::output(""),
                StreamEvent::output(
                    "Homebrew reports temurin@ is already installed, but the JDK is missing from "
                    "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall --cask "
                    "temurin@`…"),
                StreamEvent::completed(0) },
            withReinstall },
        { "brew that cannot start", QStringLiteral("temurin@21"), { {}, std::nullopt }, {}, {}, {},
            { StreamEvent::output(
                  "Failed to start brew: The file “/opt/homebrew/bin/brew” doesn’t exist."),
                StreamEvent::completed(-1) },
            installOnly },
        { "a bad major fails the fallback before any lookup", QStringLiteral("temurin@21ea"),
            { terminalRequired, 1 }, {}, {}, {},
            outputs(
                { "", "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…",
                    "Looking up Temurin 21ea (aarch64) on Adoptium…",
                    "Fallback failed: Bad Temurin major version: 21ea" })
                + QList { StreamEvent::completed(1) },
            installOnly },
    };
    // Takes the patterns from the runner itself, so one added there is tested here without a
    // change. The "Error: " in front shows that a pattern may stand inside a longer line, and
    // status 1 is needed for it to count.
    for (const QString &pattern : BrewRunner::cancelPatterns())
        cases.push_back({ "cancel pattern in mixed case", QStringLiteral("temurin@21"),
            { { QStringLiteral("Error: ") + mixedCase(pattern) }, 1 }, {}, {}, {},
            { StreamEvent::canceled() }, installOnly });

    for (const Case &c : cases) {
        // The lines are part of the trace because the pattern cases share one name and one cask.
        SCOPED_TRACE(std::string(c.name) + " / " + c.cask.toStdString() + " / "
            + c.install.lines.join(u'|').toStdString());
        // Handlers, recorded calls and files of one case must not reach the next, so both fakes
        // are replaced. The runner and its executor each have their own fs pointer; if one were
        // left out, part of the run would work on the old file system.
        process = std::make_shared<FakeProcessRunner>();
        runner.process = process;
        fs = std::make_shared<FakeFileSystem>();
        fs->addDirectory(tmp);
        runner.fs = fs;
        runner.executor.fs = fs;
        // http is the same object for all cases, so its recorded requests pile up; this test does
        // not look at them.
        lookupTimesOut();
        for (const QString &file : c.javaExecutables)
            fs->addFile(jvms + u'/' + file, "java", true);
        for (const QString &file : c.otherFiles)
            fs->addFile(jvms + u'/' + file, "java", false);
        script(QStringLiteral("install"), c.cask, c.install);
        if (c.reinstall)
            script(QStringLiteral("reinstall"), c.cask, *c.reinstall);

        const auto events = collectToEnd(runner.install(c.cask, QStringLiteral("Enter password")));

        // Comparing whole lists also catches an extra, missing or misplaced event, such as a
        // second final one.
        EXPECT_EQ(events, outputs(c.install.lines) + c.tail);
        // The fake records a call even if the program cannot be started, which is why that case
        // still expects the verb install.
        EXPECT_EQ(verbs(), c.expectedVerbs);
        EXPECT_TRUE(privateFoldersGone());
    }
}

// The lookup times out, yet its request can be examined, because ScriptedHTTP records it before it
// runs the handler.
TEST_F(BrewRunnerTest, the_fallback_asks_adoptium_for_the_major_of_the_cask)
{
    script(QStringLiteral("install"), QStringLiteral("temurin@17"), { terminalRequired, 1 });
    lookupTimesOut();

    collectToEnd(runner.install(QStringLiteral("temurin@17"), QStringLiteral("p")));

    // Guards the calls of first() below and shows that a lookup that timed out is not repeated.
    ASSERT_EQ(http->requests().size(), 1);
    EXPECT_EQ(http->requests().first().url.path(), QStringLiteral("/v3/assets/latest/17/hotspot"));
    EXPECT_TRUE(
        http->requests().first().url.query().contains(QStringLiteral("architecture=aarch64")));
}

// The handler serves brew with any arguments and reports an installed cask while the fake disk
// holds no JDK. One install therefore starts brew twice, and both calls can be checked for their
// environment.
TEST_F(BrewRunnerTest, brew_runs_with_the_application_environment_and_the_two_private_entries)
{
    // Set only if the helper file exists at the moment brew runs. A look after the run would come
    // too late, as the private folder is gone by then.
    QString askpassDuringRun;
    process->onStream(FakeProcessRunner::executable(brew),
        [&](const ProcessCall &call, FakeProcessRunner::Continuation out,
            std::shared_ptr<FakeCancellation>) {
            const QString askpass = call.environment->value(QStringLiteral("SUDO_ASKPASS"));
            if (fs->contents(askpass))
                askpassDuringRun = askpass;
            // The reinstall gets the same answer again. As it is not followed by another attempt,
            // the run ends with status 0 after two calls.
            out.yield(ProcessStreamEvent::line(notUpgrading.first()));
            out.yield(ProcessStreamEvent::exited(0));
            out.finish();
        });

    EXPECT_EQ(
        collectToEnd(runner.install(QStringLiteral("temurin@21"), QStringLiteral("p"))).back(),
        StreamEvent::completed(0));

    // The size is asserted first because both elements are read by index.
    const auto calls = process->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].arguments,
        (QStringList {
            QStringLiteral("install"), QStringLiteral("--cask"), QStringLiteral("temurin@21") }));
    EXPECT_EQ(calls[1].arguments,
        (QStringList {
            QStringLiteral("reinstall"), QStringLiteral("--cask"), QStringLiteral("temurin@21") }));
    ASSERT_FALSE(askpassDuringRun.isEmpty()) << "askpass.sh did not exist while brew ran";
    // Cuts off the file name: /t/vlt-priv-x/askpass.sh becomes /t/vlt-priv-x.
    const QString folder = askpassDuringRun.section(u'/', 0, -2);
    EXPECT_TRUE(folder.startsWith(tmp + QStringLiteral("/vlt-priv-")));

    // Built once from one folder and compared with both calls, so the reinstall has to use the
    // same private folder as the install. Equality of the whole map also catches a variable that
    // was lost or added.
    const PrivilegedExecutor::Environment expected = environmentWithPrivateFolder(folder);
    for (const ProcessCall &call : calls) {
        ASSERT_TRUE(call.environment.has_value());
        EXPECT_EQ(*call.environment, expected);
    }
}

// The injected failure hits the writing of the private files, which comes before brew is started.
// The empty list of calls shows that brew is not run without them.
TEST_F(BrewRunnerTest, a_folder_that_cannot_be_prepared_ends_the_run_before_brew)
{
    fs->failOn(FileOperation::stageFile);

    const auto events = collectToEnd(runner.install(QStringLiteral("warp"), QString()));

    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(
        outputText(events[0]).startsWith(QStringLiteral("Failed to set up privileged executor: ")))
        << ::testing::PrintToString(events[0]);
    EXPECT_EQ(events[1], StreamEvent::completed(-1));
    EXPECT_TRUE(process->calls().isEmpty());
}

// The exception arrives before there is a stream to read from, so the runner itself has to turn it
// into a line and the status -1. The line carries only the message, not the error's domain or
// number.
TEST_F(BrewRunnerTest, a_process_runner_that_throws_at_the_start_is_reported_as_brew_not_starting)
{
    // Both entry points throw the same error, so the expected events do not depend on which of
    // them the runner calls.
    class ThrowingRunner : public ProcessRunning {
    public:
        ProcessResult run(const QString &, const QStringList &, const ProcessEnvironment &,
            std::optional<std::chrono::milliseconds>, std::stop_token) override
        {
            throw Error(
                QStringLiteral("NSPOSIXErrorDomain"), 24, QStringLiteral("Too many open files"));
        }
        std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
            const QString &, const QStringList &, const ProcessEnvironment &) override
        {
            throw Error(
                QStringLiteral("NSPOSIXErrorDomain"), 24, QStringLiteral("Too many open files"));
        }
    };
    runner.process = std::make_shared<ThrowingRunner>();

    EXPECT_EQ(collectToEnd(runner.install(QStringLiteral("temurin@21"), QStringLiteral("p"))),
        (QList<StreamEvent> { StreamEvent::output("Failed to start brew: Too many open files"),
            StreamEvent::completed(-1) }));
    // The private folder is made before brew is started, so it has to be removed on this path too.
    EXPECT_TRUE(privateFoldersGone());
}

// No JDK is on the fake disk, so the child's last line would lead to a reinstall in a run that was
// not stopped. The single install verb shows that the cancelled run starts nothing after it.
TEST_F(BrewRunnerTest, stopping_the_consumer_terminates_brew_starts_nothing_more_and_cleans_up)
{
    // Like a terminated child whose last words would ask for a reinstall.
    process->onStream(FakeProcessRunner::executable(brew),
        runsUntilTerminated(QStringLiteral("==> Downloading"), notUpgrading, 0));
    auto stream = runner.install(QStringLiteral("temurin@21"), QStringLiteral("p"));
    // Waits for the first line, so that brew is known to be running when the stream is cancelled.
    EXPECT_EQ(nextEvent(stream), StreamEvent::output("==> Downloading"));

    stream.cancel();

    ASSERT_EQ(process->cancellations().size(), 1);
    // Polled because the cancellation may reach the process only after cancel() has returned.
    EXPECT_TRUE(waitUntil([&] { return process->cancellations().first()->isCancelled(); }));
    EXPECT_TRUE(privateFoldersGone());
    EXPECT_EQ(verbs(), QStringList { QStringLiteral("install") });
    // The stream just ends: a consumer that stopped listening gets neither a completed nor a
    // canceled event.
    EXPECT_EQ(stream.next(), std::nullopt);
}

// The installer-package route taken when a Temurin cask insists on a terminal.
class BrewRunnerFallbackTest : public BrewRunnerTest {
protected:
    // Sets up a run in which everything after brew works: the lookup states the true checksum of
    // body and the download delivers that body. A test then changes only the step it is about.
    // body can be used here because member initialisers run before the constructor's own block.
    BrewRunnerFallbackTest()
    {
        script(QStringLiteral("install"), QStringLiteral("temurin@21"), { terminalRequired, 1 });
        replyWithChecksum(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        downloadsBody();
    }

    // Like the live fetcher, the body lands in a temporary file that the runner moves.
    void downloadsBody()
    {
        // Captures this, so body and downloadStatus are read when the download happens. A case can
        // therefore change the status after the handler was installed.
        http->onDownload([this](const QUrl &url, std::stop_token) {
            fs->addFile(temporary, body);
            return std::pair { QUrl::fromLocalFile(temporary),
                HTTPResponse { url, downloadStatus, {} } };
        });
    }

    // The first literal ends with the opening quote of the checksum and the second begins with the
    // closing one, so only bare hex digits are passed in. No size is stated, which makes the
    // runner use its default limit.
    void replyWithChecksum(const QByteArray &checksum)
    {
        http->reply(
            R"([{"binary":{"installer":{"link":"https://example.net/OpenJDK21.pkg","checksum":")"
            + checksum + R"(","name":"OpenJDK21.pkg"}},"release_name":"jdk-21.0.5+11"}])");
    }

    // Named after the major and the architecture, here 21 and aarch64, and not after the asset's
    // own name OpenJDK21.pkg.
    const QString target
        = QStringLiteral("/Users/tester/Library/Caches/Veltrim/temurin-21-aarch64.pkg");
    const QString temporary = QStringLiteral("/tmp/vlt-download-1");
    // Passed to install() and looked for again in the statement that osascript receives.
    const QString prompt = QStringLiteral(
        "Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/");
    const QString osascript = QString::fromLatin1(PKGInstaller::osascriptPath);
    // 4 + 4096 = 4100 bytes, the very size that the test of the download limit states.
    QByteArray body = QByteArray("xar!") + QByteArray(4096, '\x5a');
    int downloadStatus = 200;
};

// All cases share the events up to the lookup line. Their tails show how far the run got and
// whether it ended as completed, failed or cancelled.
TEST_F(BrewRunnerFallbackTest, each_step_is_a_line_and_the_result_decides_the_final_event)
{
    const QList<StreamEvent> before
        = outputs({ "==> Installing Cask temurin", "installer: Package name is Eclipse Temurin",
            "sudo: A Terminal Is Required to read the password; either use the -S option",
            "sudo: A Password Is Required", "",
            "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…",
            "Looking up Temurin 21 (aarch64) on Adoptium…" });
    // The GET line is sent before the transfer and the Saved line after it, so a download that
    // fails leaves only the first.
    const QList<StreamEvent> downloaded { StreamEvent::output(
                                              "GET https://example.net/OpenJDK21.pkg"),
        StreamEvent::output(QStringLiteral("Saved to ") + target) };
    // The second line announces the installer before it is started, so it appears even when
    // osascript cannot be started.
    const QList<StreamEvent> installing { StreamEvent::output("Verifying download checksum…"),
        StreamEvent::output("Running /usr/sbin/installer (macOS will ask for your password)…") };
    const QString actual
        = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    // 64 characters, as long as a SHA-256 digest in hex, so the comparison fails on the value and
    // not on the length.
    const QByteArray wrong(64, 'b');

    struct Case {
        const char *name;
        std::function<void()> arrange;
        QList<StreamEvent> tail;
        // Means that a start is attempted, so it is also true for an osascript that cannot be
        // started.
        bool installerRuns;
    };
    // A failure up to the checksum test reads "Fallback failed", one from the installer step
    // "Installer failed", and both end with status 1. A cancelled dialog or lookup ends with the
    // canceled event and no message of its own.
    const Case cases[] = {
        { "installed",
            [&] { process->onStream(FakeProcessRunner::executable(osascript), QStringList {}, 0); },
            downloaded + installing
                + QList { StreamEvent::output("Installer completed."), StreamEvent::completed(0) },
            true },
        { "installer failed",
            [&] {
                // The spaces around the line check that the message is trimmed: the expected text
                // has none after "Installer failed: " or at its end.
                process->onStream(FakeProcessRunner::executable(osascript),
                    { QStringLiteral("  installer: The install failed.  ") }, 1);
            },
            downloaded + installing
                + QList { StreamEvent::output("Installer failed: installer: The install failed."),
                    StreamEvent::completed(1) },
            true },
        { "password dialog cancelled",
            [&] {
                process->onStream(FakeProcessRunner::executable(osascript),
                    { QStringLiteral("execution error: User canceled. (-128)") }, 1);
            },
            downloaded + installing + QList { StreamEvent::canceled() }, true },
        { "osascript cannot start", [] {},
            downloaded + installing
                + QList { StreamEvent::output("Installer failed: Failed to start osascript: The "
                                              "file “/usr/bin/osascript” doesn’t exist."),
                    StreamEvent::completed(1) },
            true },
        { "checksum mismatch", [&] { replyWithChecksum(wrong); },
            downloaded
                + QList { StreamEvent::output("Verifying download checksum…"),
                    StreamEvent::output(
                        QStringLiteral("Fallback failed: Checksum mismatch (expected %1, got %2)")
                            .arg(QString::fromLatin1(wrong), actual)),
                    StreamEvent::completed(1) },
            false },
        { "unreadable package", [&] { fs->failOn(FileOperation::readChunks, target); },
            downloaded
                + QList { StreamEvent::output("Verifying download checksum…"),
                    StreamEvent::output(QStringLiteral("Fallback failed: The file “") + target
                        + QStringLiteral("” couldn’t be accessed: injected failure")),
                    StreamEvent::completed(1) },
            false },
        { "download status", [&] { downloadStatus = 404; },
            { StreamEvent::output("GET https://example.net/OpenJDK21.pkg"),
                StreamEvent::output("Fallback failed: Adoptium download HTTP error"),
                StreamEvent::completed(1) },
            false },
        { "no asset", [&] { http->reply("[]"); },
            { StreamEvent::output("Fallback failed: No installer asset for Java 21 on aarch64"),
                StreamEvent::completed(1) },
            false },
        { "lookup cancelled",
            [&] {
                http->onData([](const HTTPRequest &,
                                 std::stop_token) -> std::pair<QByteArray, HTTPResponse> {
                    throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
                });
            },
            { StreamEvent::canceled() }, false },
        { "download timed out",
            [&] {
                // Takes the place of the handler from downloadsBody(), so in this case no
                // temporary file is written at all.
                http->onDownload(
                    [](const QUrl &, std::stop_token) -> std::pair<QUrl, HTTPResponse> {
                        throw URLError(URLError::Kind::timedOut, QStringLiteral("timed out"));
                    });
            },
            { StreamEvent::output("GET https://example.net/OpenJDK21.pkg"),
                StreamEvent::output("Adoptium didn't respond in time. Try again in a moment, or "
                                    "use Other Java install methods."),
                StreamEvent::completed(1) },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the process fake is new. The file system stays, so a package saved by an earlier
        // case still lies at target when a later one saves its own.
        process = std::make_shared<FakeProcessRunner>();
        runner.process = process;
        script(QStringLiteral("install"), QStringLiteral("temurin@21"), { terminalRequired, 1 });
        replyWithChecksum(actual.toLatin1());
        downloadStatus = 200;
        // Lifts the read failure that the case of the unreadable package injects; otherwise it
        // would also hit the cases after it.
        fs->clearFailures();
        downloadsBody();
        // Has to come after the defaults above, which would otherwise overwrite the change the
        // case makes.
        c.arrange();

        const auto events = collectToEnd(runner.install(QStringLiteral("temurin@21"), prompt));
        EXPECT_EQ(events, before + c.tail);

        const auto calls = process->calls();
        // calls[0] is brew and calls[1], if there is one, is osascript. The assertion ends the
        // test before a missing element could be read.
        ASSERT_EQ(calls.size(), c.installerRuns ? 2 : 1);
        if (c.installerRuns) {
            EXPECT_EQ(calls[1].executable, osascript);
            EXPECT_EQ(calls[1].arguments,
                (QStringList {
                    QStringLiteral("-e"), PKGInstaller::installerStatement(target, prompt) }));
        }
        // Applies whenever the package was saved, including the cases that fail later, such as the
        // one with the wrong checksum.
        if (events.contains(StreamEvent::output(QStringLiteral("Saved to ") + target))) {
            EXPECT_EQ(fs->contents(target), body)
                << "the fallback leaves its package in the Caches folder";
        }
        // Holds for the 404 as well: the handler has written the file by then, and the runner must
        // remove it although nothing is saved.
        EXPECT_FALSE(fs->contents(temporary)) << "the temporary download was left behind";
        EXPECT_TRUE(privateFoldersGone());
    }
}

// The package is downloaded no further than the size Adoptium states, or the ceiling without one.
TEST_F(BrewRunnerFallbackTest, the_download_stops_at_the_stated_size_or_the_ceiling)
{
    process->onStream(FakeProcessRunner::executable(osascript), QStringList {}, 0);
    const QByteArray checksum = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // States 4100 bytes, the true length of body. The second run gets a reply without a size, so
    // the two recorded limits must be 4100 and then the default maximum.
    http->reply(
        R"([{"binary":{"installer":{"link":"https://example.net/OpenJDK21.pkg","checksum":")"
        + checksum + R"(","name":"OpenJDK21.pkg","size":4100}},"release_name":"jdk-21.0.5+11"}])");
    EXPECT_EQ(collectToEnd(runner.install(QStringLiteral("temurin@21"), prompt)).back(),
        StreamEvent::completed(0));
    replyWithChecksum(checksum);
    EXPECT_EQ(collectToEnd(runner.install(QStringLiteral("temurin@21"), prompt)).back(),
        StreamEvent::completed(0));
    // The fake does not apply a limit, so what is checked here is the value the runner passes on,
    // in the order of the runs.
    EXPECT_EQ(
        http->downloadLimits(), (QList<qint64> { 4100, AdoptiumAPI::defaultMaximumPackageSize }));
}

TEST_F(BrewRunnerFallbackTest, stopping_the_consumer_during_the_installer_terminates_it)
{
    process->onStream(FakeProcessRunner::executable(osascript),
        runsUntilTerminated(QStringLiteral("dialog open"), {}, 143));
    auto stream = runner.install(QStringLiteral("temurin@21"), prompt);
    std::optional<StreamEvent> event = nextEvent(stream);
    // Skips the events up to the line that announces the installer. If the stream ends sooner the
    // loop stops with an empty event, which the assertion below reports.
    while (event && !outputText(*event).contains(QStringLiteral("Running /usr/sbin/installer")))
        event = nextEvent(stream);
    ASSERT_TRUE(event) << "the run ended before its installer step";
    // The line comes before the start of osascript, so the second call has to be awaited; a cancel
    // before it would not test the installer step.
    ASSERT_TRUE(waitUntil([&] { return process->calls().size() == 2; }));

    stream.cancel();

    // Index 1 belongs to osascript, as brew was started first.
    EXPECT_TRUE(waitUntil([&] { return process->cancellations().at(1)->isCancelled(); }));
    EXPECT_TRUE(privateFoldersGone());
}
