/*
 * Runs SystemProfiler against a scripted process runner and a fake file system, so nearly every
 * profile field depends on what a test registers and not on the machine. A test first registers
 * command answers and files, then calls profile(), then compares the whole result or chosen
 * fields. Fields left out of an expected profile keep their defaults, so decoys are checked by
 * omission. The later tests hold commands or existence checks open to show that the probes
 * overlap, that a stop reaches each command, and that two profilers do not mix their results.
 */
#include "QORAEngine/Services/Probes/SystemProfiler.h"

#include "QORAEngine/Services/Error.h"
#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSet>

#include <future>
#include <stop_token>
#include <thread>

namespace qora {
namespace {

using namespace std::chrono_literals;
using test::FakeProcessRunner;
using test::ProcessCall;
using test::ScriptedFileSystem;

// Also handed to the fake file system as its home folder, so paths built from it here are the ones
// the profiler looks up.
const QString home = QStringLiteral("/Users/tester");

// The profiler shares both fakes with the test, so answers and files added after construction
// still count. It must stay declared after them, because members are initialised in declaration
// order and it is built from both.
struct SystemProfilerFixture : ::testing::Test {
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<ScriptedFileSystem> fs = std::make_shared<ScriptedFileSystem>(home);
    SystemProfiler profiler { ShellRunner(runner), fs };

    // Registers the answer for one executable with exactly one argument. It writes to whatever
    // `runner` points at now, so a test that swaps the runner can keep using it. A command with no
    // answer behaves as one that cannot be started.
    void answer(const char *executable, const char *argument, ProcessResult result)
    {
        runner->onRun(QString::fromUtf8(executable), { QString::fromUtf8(argument) }, result);
    }
    // An application counts only as a folder; the first test adds Zed.app as a plain file to show
    // that.
    void addApplication(const QString &folder) { fs->addDirectory(folder); }

    // The two fields that come from the running process rather than from the fakes.
    static SystemProfile withProcessFacts(SystemProfile expected, const SystemProfile &actual)
    {
        // Copying these from the actual profile makes them equal by construction, so a
        // whole-profile comparison says nothing about them. The shell has its own tests below.
        expected.macosVersion = actual.macosVersion;
        expected.shell = actual.shell;
        return expected;
    }
};

TEST_F(SystemProfilerFixture, a_developers_mac_fills_every_field)
{
    answer("/usr/bin/uname", "-m", { 0, "arm64\n", "" });
    answer("/usr/bin/xcode-select", "-p", { 0, "/Library/Developer/CommandLineTools\n", "" });
    answer("/usr/bin/which", "java", { 0, "/usr/bin/java\n", "" });
    // The listing goes in the third value, standard error, with standard output empty, because
    // that is where java_home -V prints it. The row yields version 21.0.2, vendor Eclipse
    // Adoptium, architecture arm64 and the path; the second quoted name is not kept.
    answer("/usr/libexec/java_home", "-V",
        { 0, "",
            "Matching Java Virtual Machines (1):\n"
            "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
            "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n" });
    // The marker lets the value be told apart from anything the shell's startup files print:
    // "__VLT_JAVA_HOME__:/opt/jdk" becomes "/opt/jdk".
    runner->onRun(QStringLiteral("/bin/zsh"),
        { QStringLiteral("-ilc"),
            QStringLiteral("printf '%s\\n' \"__VLT_JAVA_HOME__:$JAVA_HOME\"") },
        { 0, "__VLT_JAVA_HOME__:/opt/jdk\n", "" });
    answer("/usr/bin/which", "claude", { 0, "/Users/tester/.local/bin/claude\n", "" });
    answer("/usr/bin/which", "codex", { 1, "", "" }); // and aider cannot be looked up at all
    fs->addDirectory("/Library/Java/JavaVirtualMachines/temurin-21.jdk");

    // With both Homebrew locations present, /opt/homebrew must win. The expected homebrewPrefix is
    // the brew executable itself, not the folder above it.
    fs->addFile("/opt/homebrew/bin/brew", "#!/bin/bash", true);
    fs->addFile("/usr/local/bin/brew", "#!/bin/bash", true);
    fs->addFile(home + "/.sdkman/bin/sdkman-init.sh", "# init"); // nothing else of SDKMAN
    fs->addFile("/usr/local/bin/mise", "", true);
    // A plain file where a folder is needed must leave jenvRoot empty, while the .asdf folder next
    // to it is accepted.
    fs->addFile(home + "/.jenv", "not a folder");
    fs->addDirectory(home + "/.asdf");
    // Present only under the home folder, so it is found only if that Applications folder is
    // searched as well as the system one.
    addApplication(home + "/Applications/Claude.app");
    addApplication("/Applications/Cursor.app");
    addApplication("/Applications/Visual Studio Code.app");
    // This one folder sets two fields, aiTooling.warpApp and terminals.warp.
    addApplication("/Applications/Warp.app");
    addApplication("/Applications/IntelliJ IDEA CE.app");
    fs->addFile("/Applications/Zed.app", "a plain file");
    addApplication("/Applications/iTerm.app");
    addApplication(home + "/Applications/kitty.app");
    addApplication("/Applications/Ghostty.app");

    SystemProfile expected;
    expected.architecture = Architecture::appleSilicon;
    expected.homebrewPrefix = QUrl::fromLocalFile("/opt/homebrew/bin/brew");
    // The root is the folder two levels above the init script. The trailing slash matters, since
    // QUrl treats the same path without it as a different value.
    expected.sdkmanRoot = QUrl::fromLocalFile(home + "/.sdkman/");
    expected.miseExecutable = QUrl::fromLocalFile("/usr/local/bin/mise");
    expected.asdfRoot = QUrl::fromLocalFile(home + "/.asdf/");
    expected.xcodeCommandLineToolsPath = QUrl::fromLocalFile("/Library/Developer/CommandLineTools");
    expected.javaState.whichJava = QStringLiteral("/usr/bin/java");
    expected.javaState.installedJDKs = { JDKInfo { "21.0.2", "Eclipse Adoptium", "arm64",
        QUrl::fromLocalFile("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home") } };
    expected.javaState.jvmDirContents = { QStringLiteral("temurin-21.jdk") };
    expected.javaState.javaHomeInActiveShell = QStringLiteral("/opt/jdk");
    expected.aiTooling.claudeCodeDesktop = true;
    expected.aiTooling.cursor = true;
    expected.aiTooling.vsCode = true;
    expected.aiTooling.warpApp = true;
    expected.aiTooling.intellij = true;
    expected.aiTooling.claudeCodeCLI = true;
    expected.terminals.iterm = true;
    expected.terminals.ghostty = true;
    expected.terminals.warp = true;
    expected.terminals.kitty = true;

    const SystemProfile profile = profiler.profile();
    EXPECT_EQ(profile, withProcessFacts(expected, profile));
}

// With no answers and no files, each command fails to start. The failures must turn into default
// values and not escape from profile() as an exception.
TEST_F(SystemProfilerFixture, a_bare_mac_where_nothing_can_run_gives_an_empty_profile)
{
    const SystemProfile profile = profiler.profile();
    EXPECT_EQ(profile, withProcessFacts(SystemProfile {}, profile));
}

TEST_F(
    SystemProfilerFixture, runs_the_nine_commands_bounded_in_time_with_the_applications_environment)
{
    // An unusual value, so a limit that did not come from this setting cannot match by chance.
    profiler.commandTimeLimit = 4321ms;
    profiler.profile();

    // A set, because the commands overlap and the order in which they are recorded is not fixed.
    QSet<QString> commands;
    for (const ProcessCall &call : runner->calls()) {
        commands.insert(call.executable + u' ' + call.arguments.join(u' '));
        // No environment on the call means that the command inherits the application's own.
        EXPECT_FALSE(call.environment.has_value()) << call.executable.toStdString();
    }
    // `which mise` is in the list only because the fake file system has no mise at the fixed
    // locations; when one is found there, that command is not run.
    const QSet<QString> expected = {
        "/usr/bin/uname -m",
        "/usr/bin/xcode-select -p",
        "/usr/bin/which java",
        "/usr/libexec/java_home -V",
        "/bin/zsh -ilc printf '%s\\n' \"__VLT_JAVA_HOME__:$JAVA_HOME\"",
        "/usr/bin/which mise",
        "/usr/bin/which claude",
        "/usr/bin/which codex",
        "/usr/bin/which aider",
    };
    EXPECT_EQ(commands, expected);
    // The set hides repeats, so the plain count is what catches a command that was run twice.
    EXPECT_EQ(runner->calls().size(), 9);
    for (const auto &limit : runner->timeLimits())
        EXPECT_EQ(limit, std::optional<std::chrono::milliseconds>(4321ms));
}

TEST_F(SystemProfilerFixture, the_architecture_comes_from_uname_whatever_its_exit_code)
{
    const struct {
        const char *name;
        std::optional<ProcessResult> uname; // nothing: uname cannot start or runs out of time
        Architecture expected;
    } cases[] = {
        { "arm64 and a newline", ProcessResult { 0, "arm64\n", "" }, Architecture::appleSilicon },
        { "x86_64", ProcessResult { 0, "x86_64", "" }, Architecture::intel },
        { "a non-zero exit code is not looked at", ProcessResult { 1, "arm64\n", "" },
            Architecture::appleSilicon },
        { "i386", ProcessResult { 0, "i386\n", "" }, Architecture::unknown },
        { "ARM64 is not arm64", ProcessResult { 0, "ARM64\n", "" }, Architecture::unknown },
        { "no output", ProcessResult { 0, "", "" }, Architecture::unknown },
        { "no uname", std::nullopt, Architecture::unknown },
    };
    for (const auto &c : cases) {
        // A fresh runner keeps one case's answer from leaking into the next, which matters for the
        // last case, where uname must have none. The profiler's shell has to be replaced too,
        // because it still holds the previous runner.
        runner = std::make_shared<FakeProcessRunner>();
        profiler.shell = ShellRunner(runner);
        if (c.uname)
            answer("/usr/bin/uname", "-m", *c.uname);
        EXPECT_EQ(profiler.profile().architecture, c.expected) << c.name;
    }
}

// The name must match as a whole and in lower case, so "bash5" and "ZSH" become Other with their
// spelling kept. A trailing slash is ignored: "/bin/zsh/" still gives zsh. An empty value gives
// Other with "unknown".
TEST(SystemProfiler, the_login_shell_is_the_last_component_of_SHELL)
{
    const struct {
        const char *shellVariable;
        Shell expected;
    } cases[] = {
        { "/bin/zsh", Shell::Zsh {} },
        { "/bin/bash", Shell::Bash {} },
        { "/opt/homebrew/bin/fish", Shell::Fish {} },
        { "zsh", Shell::Zsh {} },
        { "/bin/zsh/", Shell::Zsh {} },
        { "/bin/tcsh", Shell::Other { "tcsh" } },
        { "/bin/ZSH", Shell::Other { "ZSH" } },
        { "/usr/local/bin/bash5", Shell::Other { "bash5" } },
        { "", Shell::Other { "unknown" } },
    };
    for (const auto &c : cases)
        EXPECT_TRUE(
            SystemProfiler::shellFromVariable(QString::fromUtf8(c.shellVariable)) == c.expected)
            << c.shellVariable;
}

TEST_F(SystemProfilerFixture, the_profile_reads_the_applications_SHELL)
{
    const QByteArray saved = qgetenv("SHELL");
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether it
    // was set has to be remembered separately.
    const bool wasSet = qEnvironmentVariableIsSet("SHELL");
    qputenv("SHELL", "/opt/homebrew/bin/fish");
    const Shell withFish = profiler.profile().shell;
    qunsetenv("SHELL");
    const Shell unset = profiler.profile().shell;
    // The environment belongs to the whole process, so later tests would see the change. If SHELL
    // was not set at the start, the qunsetenv above has already put things back.
    if (wasSet)
        qputenv("SHELL", saved);

    EXPECT_TRUE(withFish == Shell(Shell::Fish {}));
    EXPECT_TRUE(unset == Shell(Shell::Other { "unknown" }));
}

TEST_F(SystemProfilerFixture, tool_locations_follow_their_order_of_candidates)
{
    const struct {
        const char *name;
        // Receives the fixture as a parameter, since the table's lambdas capture nothing; it fills
        // the fakes that the loop has just created.
        std::function<void(SystemProfilerFixture &)> arrange;
        std::optional<QUrl> homebrew;
        std::optional<QUrl> sdkman;
        std::optional<QUrl> mise;
        std::optional<QUrl> jenv;
    } cases[] = {
        { "Intel Homebrew, mise in the home folder, a jEnv folder",
            [](SystemProfilerFixture &f) {
                f.fs->addFile("/usr/local/bin/brew", "", true);
                f.fs->addFile(home + "/.local/bin/mise", "", true);
                f.fs->addDirectory(home + "/.jenv");
            },
            QUrl::fromLocalFile("/usr/local/bin/brew"), {},
            QUrl::fromLocalFile(home + "/.local/bin/mise"), QUrl::fromLocalFile(home + "/.jenv/") },
        { "files that are not executable do not count; a folder is no SDKMAN init script",
            [](SystemProfilerFixture &f) {
                // Both files exist but lack the executable flag, and the SDKMAN script path is a
                // folder, so a bare existence check would wrongly report all three.
                f.fs->addFile("/opt/homebrew/bin/brew", "");
                f.fs->addFile("/opt/homebrew/bin/mise", "");
                f.fs->addDirectory(home + "/.sdkman/bin/sdkman-init.sh");
            },
            {}, {}, {}, {} },
        { "the first mise candidate wins and which is not asked",
            [](SystemProfilerFixture &f) {
                f.fs->addFile("/opt/homebrew/bin/mise", "", true);
                f.fs->addFile(home + "/.local/bin/mise", "", true);
                // A usable answer from `which`, so the result would show it if that lookup took
                // precedence over the fixed locations.
                f.answer("/usr/bin/which", "mise", { 0, "/elsewhere/mise\n", "" });
                f.fs->addFile("/elsewhere/mise", "", true);
            },
            {}, {}, QUrl::fromLocalFile("/opt/homebrew/bin/mise"), {} },
        { "mise found only by which, executable",
            [](SystemProfilerFixture &f) {
                // Not one of the fixed locations, so only the output of `which` can lead here. The
                // next two cases vary one condition each: the file is not executable, or `which`
                // exits with 1.
                f.answer("/usr/bin/which", "mise", { 0, home.toUtf8() + "/.cargo/bin/mise\n", "" });
                f.fs->addFile(home + "/.cargo/bin/mise", "", true);
            },
            {}, {}, QUrl::fromLocalFile(home + "/.cargo/bin/mise"), {} },
        { "mise found only by which, but not executable",
            [](SystemProfilerFixture &f) {
                f.answer("/usr/bin/which", "mise", { 0, "/opt/mise/mise\n", "" });
                f.fs->addFile("/opt/mise/mise", "");
            },
            {}, {}, {}, {} },
        { "which prints a path but exits 1",
            [](SystemProfilerFixture &f) {
                f.answer("/usr/bin/which", "mise", { 1, "/opt/mise/mise\n", "" });
                f.fs->addFile("/opt/mise/mise", "", true);
            },
            {}, {}, {}, {} },
    };
    for (const auto &c : cases) {
        // Both fakes accumulate what they are given, so each case starts with new ones. The
        // profiler is rebuilt before arrange() runs, because it would otherwise go on using the
        // previous pair.
        runner = std::make_shared<FakeProcessRunner>();
        fs = std::make_shared<ScriptedFileSystem>(home);
        profiler = SystemProfiler { ShellRunner(runner), fs };
        c.arrange(*this);
        const SystemProfile profile = profiler.profile();
        EXPECT_EQ(profile.homebrewPrefix, c.homebrew) << c.name;
        EXPECT_EQ(profile.sdkmanRoot, c.sdkman) << c.name;
        EXPECT_EQ(profile.miseExecutable, c.mise) << c.name;
        EXPECT_EQ(profile.jenvRoot, c.jenv) << c.name;
        // Holds for the case where mise is expected under /opt/homebrew: the fixed location has
        // settled the question, so no command may have "mise" as its only argument.
        if (c.mise && c.mise->toLocalFile().startsWith(QLatin1String("/opt/homebrew"))) {
            for (const ProcessCall &call : runner->calls())
                EXPECT_NE(call.arguments, QStringList { QStringLiteral("mise") }) << c.name;
        }
    }
}

TEST_F(SystemProfilerFixture, every_probe_and_every_application_check_runs_at_the_same_time)
{
    // Nine commands (three of them AI-tool command checks), and every application check's first
    // look into /Applications: twelve of the AI-tool checks and the seven terminal checks.
    constexpr int commands = 9;
    constexpr int applicationChecks = 12 + 7;
    // 9 + 12 + 7 = 28 callers must be inside together. If even one waits for another to finish,
    // the count stays short, the patience runs out and met() is false, so the test fails and does
    // not hang.
    test::Rendezvous rendezvous(commands + applicationChecks);
    runner->onRun([](const ProcessCall &) { return true; },
        [&](const ProcessCall &) {
            rendezvous.arrive();
            return ProcessResult { 1, QString(), QString() };
        });
    // Only paths in /Applications/ are held. The mise lookup checks its fixed locations before it
    // runs `which`, so holding those checks too would add arrivals that the 28 does not include.
    // Further looks after the meeting pass straight through.
    fs->beforeExistenceCheck = [&](const QString &path) {
        if (path.startsWith(QLatin1String("/Applications/")))
            rendezvous.arrive();
    };

    profiler.profile();
    EXPECT_TRUE(rendezvous.met()) << rendezvous.arrived() << " of " << commands + applicationChecks
                                  << " arrived";
}

TEST_F(SystemProfilerFixture, a_stop_ends_every_command_at_once_and_each_stopped_probe_is_empty)
{
    // Every command is held until its run is stopped; had they finished, they would fill the
    // profile.
    test::CommandLatch latch;
    runner->onRun([](const ProcessCall &) { return true; },
        [&latch](const ProcessCall &call) {
            // The wait is given the call's own stop token, so a stop that never reached this
            // command would leave it held.
            latch.wait(call.stop);
            // One answer serves all nine commands: standard output suits uname and the lookups,
            // and standard error carries a java_home row.
            return ProcessResult { 0, QStringLiteral("arm64\n/opt/found\n"),
                QStringLiteral(
                    "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
                    "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n") };
        });
    std::stop_source stop;
    auto profiling
        = std::async(std::launch::async, [&] { return profiler.profile(stop.get_token()); });
    // Declared after the future, so it runs first on exit. The destructor of a future from
    // std::async waits for its task, so a failed assertion below would hang if the commands were
    // still held.
    const auto release = qScopeGuard([&] { latch.open(); });
    // All nine must be held before the stop is requested; otherwise it could arrive before some
    // had started, and the test would not show that running commands end.
    ASSERT_TRUE(test::waitUntil([&] { return latch.held() == 9; })) << latch.held();

    stop.request_stop();

    // A fatal assertion, because get() would block for as long as the profile is still waiting.
    ASSERT_EQ(profiling.wait_for(30s), std::future_status::ready) << "the profile waited on";
    const SystemProfile profile = profiling.get();
    EXPECT_EQ(profile, withProcessFacts(SystemProfile {}, profile));
}

TEST(SystemProfiler, two_profiles_at_once_share_nothing)
{
    // Both uname commands must be inside at once, which proves that the two profiles really
    // overlap.
    test::Rendezvous bothRunning(2);
    const auto macWith = [&](const char *machine, bool withJava) {
        auto runner = std::make_shared<FakeProcessRunner>();
        runner->onRun(FakeProcessRunner::exactly("/usr/bin/uname", { "-m" }),
            [&bothRunning, machine](const ProcessCall &) {
                bothRunning.arrive();
                return ProcessResult { 0, QString::fromUtf8(machine), QString() };
            });
        auto fs = std::make_shared<test::FakeFileSystem>(home);
        // Only one Mac gets Java, Homebrew and Warp, so anything carried over to the other shows
        // up as a value that should be empty.
        if (withJava) {
            runner->onRun("/usr/bin/which", { "java" }, { 0, "/usr/bin/java", "" });
            fs->addFile("/opt/homebrew/bin/brew", "", true);
            fs->addDirectory("/Applications/Warp.app");
        }
        return SystemProfiler { ShellRunner(runner), fs };
    };
    const SystemProfiler appleSilicon = macWith("arm64", true);
    const SystemProfiler intel = macWith("x86_64", false);

    SystemProfile first;
    std::thread other([&] { first = appleSilicon.profile(); });
    const SystemProfile second = intel.profile();
    // `first` is written on the other thread, so it may be read only after the join.
    other.join();

    EXPECT_TRUE(bothRunning.met());
    EXPECT_EQ(first.architecture, Architecture::appleSilicon);
    EXPECT_EQ(first.javaState.whichJava, std::optional<QString>("/usr/bin/java"));
    EXPECT_TRUE(first.homebrewPrefix.has_value());
    EXPECT_TRUE(first.aiTooling.warpApp && first.terminals.warp);
    EXPECT_EQ(second.architecture, Architecture::intel);
    EXPECT_EQ(second.javaState.whichJava, std::nullopt);
    EXPECT_FALSE(second.homebrewPrefix.has_value());
    EXPECT_FALSE(second.aiTooling.warpApp || second.terminals.warp);
}

} // namespace
} // namespace qora
