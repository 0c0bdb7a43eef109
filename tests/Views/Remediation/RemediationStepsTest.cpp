// Which engine operation each remediation runs, with which arguments and log lines, against fakes.

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

using test::FakeProcessRunner;
using test::ProcessCall;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Runs remediations to their end against fakes and checks the commands, arguments, log lines and
// exit codes they give. A test puts files and scripted process answers into the fakes, lets
// runToEnd() build the streaming view and wait for it, then compares the view's lines and the
// runner's recorded calls with exact texts. The fixture's fakes last for a whole test and their
// call list keeps growing, so loops note its size before a run and look at what came after. Where
// leftover files would change the next case, the loop builds its own fakes. Exit code -1 appears
// where the needed tool is not installed and nothing is started.
const QString optBrew = QStringLiteral("/opt/homebrew/bin/brew");
const QString localBrew = QStringLiteral("/usr/local/bin/brew");
// Taken from the view's own constant, so these tests follow a change of its wording.
const QString temurinPrompt = QString::fromUtf16(StreamingRemediationView::temurinPrompt);

// Sets up two things that belong together: an executable file at path and the answer for a process
// started from it. With the answer alone, the step would report that Homebrew is not found and
// would never start the process.
void brewEnds(test::RemediationFakes &fakes, const QString &path, std::int32_t code)
{
    fakes.fs->addFile(path, "#!/bin/sh\n", true);
    fakes.process->onStream(
        FakeProcessRunner::executable(path), { QStringLiteral("==> Installing cask") }, code);
}

// Builds the view without a finish callback and waits for its run. It takes the environment as a
// parameter, so tests with their own fakes can use it too; that environment has to outlive the
// view handed back.
std::unique_ptr<StreamingRemediationView> runToEnd(
    ViewEnvironment *environment, const Remediation &remediation)
{
    auto view = std::make_unique<StreamingRemediationView>(
        environment, remediation, StreamingRemediationView::OnFinish {});
    // An ASSERT would not compile in a function that returns a value. With EXPECT a run that does
    // not end is reported and the caller still gets its view.
    EXPECT_TRUE(test::runToEnd(*view));
    return view;
}

// Adds filters over the recorded calls and short ways to script the tools. callsOf() and
// zshScripts() also return what earlier runs of the same test started, so a loop has to take the
// size first and compare from there.
class RemediationSteps : public test::RemediationTest {
protected:
    std::unique_ptr<StreamingRemediationView> run(const Remediation &remediation)
    {
        return runToEnd(&environment, remediation);
    }

    QList<ProcessCall> callsOf(const QString &executable) const
    {
        QList<ProcessCall> calls;
        for (const ProcessCall &call : fakes.process->calls())
            if (call.executable == executable)
                calls.append(call);
        return calls;
    }

    // The script a login zsh was given, one per run.
    QStringList zshScripts() const
    {
        QStringList scripts;
        // Only streamed calls are steps of a remediation; other zsh calls are left out. The script
        // is the argument at index 1, and value() gives an empty string, not an assertion, if it
        // is absent.
        for (const ProcessCall &call : callsOf(QStringLiteral("/bin/zsh")))
            if (call.streamed)
                scripts.append(call.arguments.value(1));
        return scripts;
    }

    // The Homebrew installer is run by /bin/bash, so this sets the answer for that program. A
    // later call replaces the earlier answer, which the loops over several exit codes rely on.
    void homebrewInstallerEnds(std::int32_t code)
    {
        fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
            { QStringLiteral("==> Installation successful!") }, code);
    }
    // The member hides the free function of the same name inside the class, so the call has to be
    // qualified.
    void brewEnds(const QString &path, std::int32_t code) { qora::brewEnds(fakes, path, code); }
    void zshEnds(std::int32_t code) { fakes.zshEnds({ QStringLiteral("tool output") }, code); }
};

// /opt/homebrew is preferred over /usr/local, and a file that cannot be executed counts as absent.
// So with a plain file in /opt/homebrew and an executable in /usr/local the second one is used,
// and with the plain file alone the run ends with -1.
TEST_F(RemediationSteps, a_cask_is_installed_with_the_first_executable_homebrew)
{
    struct Case {
        const char *name;
        QStringList executables;
        QStringList presentButNotExecutable;
        QString used; // empty: none
    };
    const QList<Case> cases {
        { "both", { optBrew, localBrew }, {}, optBrew },
        { "only /usr/local", { localBrew }, {}, localBrew },
        { "/opt/homebrew not executable", { localBrew }, { optBrew }, localBrew },
        { "neither", {}, { optBrew }, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets new fakes, because a brew left over from the case before would make the
        // "neither" case find one.
        test::RemediationFakes own;
        ViewEnvironment ownEnvironment(own.services(), nullptr);
        for (const QString &path : c.executables)
            qora::brewEnds(own, path, 0);
        for (const QString &path : c.presentButNotExecutable)
            own.fs->addFile(path, "", false);

        const auto view
            = runToEnd(&ownEnvironment, Remediation::InstallWarpViaBrew { QStringLiteral("warp") });

        if (c.used.isEmpty()) {
            EXPECT_EQ(view->lines(),
                QStringList { "Homebrew not found in /opt/homebrew/bin or /usr/local/bin." });
            EXPECT_EQ(view->exitCode(), -1);
            EXPECT_TRUE(own.process->calls().isEmpty());
            continue;
        }
        QList<ProcessCall> brew;
        for (const ProcessCall &call : own.process->calls())
            if (call.executable == c.used)
                brew.append(call);
        // Exactly one call from the expected path: a second try would fail here, as would a cask
        // installed by the other Homebrew.
        ASSERT_EQ(brew.size(), 1);
        EXPECT_EQ(brew[0].arguments, (QStringList { "install", "--cask", "warp" }));
        EXPECT_EQ(view->lines(), QStringList { "==> Installing cask" });
        EXPECT_EQ(view->exitCode(), 0);
    }
}

TEST_F(
    RemediationSteps, temurin_casks_ask_for_the_password_with_the_temurin_prompt_and_warp_without)
{
    struct Case {
        const char *name;
        Remediation remediation;
        QString prompt;
    };
    const QList<Case> cases {
        { "Temurin", Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") },
            temurinPrompt },
        { "Warp", Remediation::InstallWarpViaBrew { QStringLiteral("warp") }, QString() },
        { "Warp after Homebrew", Remediation::InstallHomebrewThenWarp { QStringLiteral("warp") },
            QString() },
        { "Temurin after Homebrew",
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") },
            temurinPrompt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes.fs->clearFailures();
        homebrewInstallerEnds(0);
        brewEnds(optBrew, 0);
        // The fake keeps the texts written in earlier cases. The size noted here proves that this
        // run wrote a new one, since last() alone could return the script of the case before.
        const qsizetype before = fakes.fs->textsWrittenTo(QStringLiteral("askpass.sh")).size();

        const auto view = run(c.remediation);

        ASSERT_EQ(view->exitCode(), 0);
        // The cask runner's password dialog is the last one prepared.
        const QStringList askpass = fakes.fs->textsWrittenTo(QStringLiteral("askpass.sh"));
        ASSERT_GT(askpass.size(), before);
        // The expected script comes from the same function that the product uses, so what is
        // tested is the prompt passed to it: the Temurin text for both Temurin cases and an empty
        // one for both Warp cases.
        EXPECT_EQ(askpass.last(),
            PrivilegedExecutor::askpassScript(c.prompt, ProductConfig::current().displayName));
    }
}

// What `sdk list java` prints (an excerpt): a table whose last column is the identifier.
const QStringList sdkListJava {
    QStringLiteral(
        "================================================================================"),
    QStringLiteral("Available Java Versions for macOS ARM 64bit"),
    QStringLiteral(" Vendor        | Use | Version      | Dist    | Status     | Identifier"),
    QStringLiteral(" Temurin       |     | 25.0.1       | tem     |            | 25.0.1-tem"),
    QStringLiteral("               |     | 25           | tem     |            | 25-tem"),
    QStringLiteral("               | >>> | 21.0.9       | tem     | installed  | 21.0.9-tem"),
};

TEST_F(RemediationSteps, sdkman_installs_the_newest_temurin_it_lists_and_makes_it_the_default)
{
    // Without this file the step ends before it runs anything.
    fakes.fs->addFile(QStringLiteral("/Users/tester/.sdkman/bin/sdkman-init.sh"), "sdk() { :; }\n");
    const QString source
        = QStringLiteral("source '/Users/tester/.sdkman/bin/sdkman-init.sh' && sdk ");
    // Recognises the listing by the end of its script, since the listing and the install both run
    // in /bin/zsh.
    const auto listing = [](const ProcessCall &call) {
        return call.executable == u"/bin/zsh" && call.arguments.value(1).endsWith(u"list java");
    };
    // Of the identifiers in the table, 25.0.1-tem and 25-tem have the major 25. The full version
    // counts as newer than the bare 25, so 25.0.1-tem is installed.
    const QString install = QStringLiteral("Running: sdk install java 25.0.1-tem && sdk default "
                                           "java 25.0.1-tem");
    // The install reads from /dev/null, so a question from sdk meets the end of input instead of
    // blocking the run. Major 17 is not in the table: the run explains this and ends with 1 after
    // the listing. A listing that fails also stops the run, although its output holds a usable
    // 25.0.1-tem.
    const struct {
        const char *name;
        int major;
        std::int32_t listCode;
        QStringList lines; // after "Running: sdk list java" and the listing
        QStringList scripts; // after the listing's
        std::int32_t exitCode;
    } cases[] = {
        { "the newest 25", 25, 0, { install, "tool output" },
            { source + "install java '25.0.1-tem' </dev/null && sdk default java '25.0.1-tem'" },
            0 },
        { "a major the list lacks", 17, 0,
            { "SDKMAN offers no Temurin 17 for this Mac in `sdk list java`." }, {}, 1 },
        { "a list that fails", 25, 1, {}, {}, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zshEnds(0);
        // Gives the listing its own answer beside the general one for zsh set just above: `list
        // java` prints the table, the install prints "tool output".
        fakes.process->onStream(listing, sdkListJava, c.listCode);
        const qsizetype before = zshScripts().size();

        // The request carries just the major, as in 25-tem. The step looks up the full identifier
        // in the listing.
        const auto view = run(
            Remediation::InstallViaSDKMAN { QString::number(c.major) + QStringLiteral("-tem") });

        EXPECT_EQ(view->lines(), QStringList { "Running: sdk list java" } + sdkListJava + c.lines);
        // mid(before) leaves the scripts of this run: first the listing, then, if a version was
        // found, install and default joined in a single script.
        EXPECT_EQ(zshScripts().mid(before), QStringList { source + "list java" } + c.scripts);
        EXPECT_EQ(view->exitCode(), c.exitCode);
    }
}

TEST_F(RemediationSteps, sdkman_defaults_a_jdk_it_holds_and_links_one_it_lacks_as_a_local_version)
{
    const QString sdkman = QStringLiteral("/Users/tester/.sdkman");
    fakes.fs->addFile(sdkman + QStringLiteral("/bin/sdkman-init.sh"), "sdk() { :; }\n");
    // This JDK lies in SDKMAN's own candidates folder under its version name, so it can be made
    // the default without a link.
    const QString held = sdkman + QStringLiteral("/candidates/java/21.0.5-tem");
    fakes.fs->addFile(held + QStringLiteral("/release"), "JAVA_VERSION=\"21.0.5\"\n");
    // This one lies outside SDKMAN, which has to register it as a local version before it can be
    // the default.
    const QString system
        = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    fakes.fs->addFile(system + QStringLiteral("/release"), "JAVA_VERSION=\"21.0.2\"\n");
    // A local version made on an earlier run.
    fakes.fs->addSymbolicLink(
        sdkman + QStringLiteral("/candidates/java/17.0.9-local"), QStringLiteral("/opt/jdk-17"));
    // The target of the link above is created too, so the link leads to an existing folder.
    fakes.fs->addDirectory(QStringLiteral("/opt/jdk-17"));
    zshEnds(0);
    // sdk is a shell function defined by the init script, as the fake file shows, so the script
    // has to source that file before it can call sdk.
    const QString source = QStringLiteral("source '") + sdkman + "/bin/sdkman-init.sh' && sdk ";
    // line is the log text, with its words unquoted for reading; command is what the shell gets,
    // with the arguments in single quotes. Both are compared in full, so a change to either has to
    // be made here too.
    struct Case {
        Remediation remediation;
        QString line;
        QString command;
    };
    // The first home ends in a slash and must still be recognised as the held folder. In single
    // quotes $jdk stays as it is, and a quote inside the word closes the quoting, adds an escaped
    // quote and opens it again: O'Brien becomes O'\''Brien. 17.0.9-local already leads to
    // /opt/jdk-17, so it is not installed a second time.
    const QList<Case> cases {
        { Remediation::SetJavaHomeViaSDKMAN {
              QStringLiteral("21.0.5-tem"), QUrl::fromLocalFile(held + u'/') },
            QStringLiteral("Running: sdk default java 21.0.5-tem"),
            QStringLiteral("default java '21.0.5-tem'") },
        { Remediation::SetJavaHomeViaSDKMAN {
              QStringLiteral("21.0.2-local"), QUrl::fromLocalFile(system) },
            QStringLiteral("Running: sdk install java 21.0.2-local ") + system
                + QStringLiteral(" && sdk default java 21.0.2-local"),
            QStringLiteral("install java '21.0.2-local' '") + system
                + QStringLiteral("' </dev/null && sdk default java '21.0.2-local'") },
        { Remediation::SetJavaHomeViaSDKMAN {
              QStringLiteral("17.0.9-local"), QUrl::fromLocalFile(QStringLiteral("/opt/jdk-17")) },
            QStringLiteral("Running: sdk default java 17.0.9-local"),
            QStringLiteral("default java '17.0.9-local'") },
        // A home with a quote and a dollar sign reaches sdk as one word.
        { Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("21.0.2-local"),
              QUrl::fromLocalFile(QStringLiteral("/Users/O'Brien/$jdk")) },
            QStringLiteral(
                "Running: sdk install java 21.0.2-local /Users/O'Brien/$jdk && sdk default "
                "java 21.0.2-local"),
            QStringLiteral(
                "install java '21.0.2-local' '/Users/O'\\''Brien/$jdk' </dev/null && sdk "
                "default java '21.0.2-local'") },
        // A name with a quote reaches sdk as one word; without a home there is nothing to link.
        { Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("it's") },
            QStringLiteral("Running: sdk default java it's"),
            QStringLiteral("default java 'it'\\''s'") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const qsizetype before = zshScripts().size();
        const auto view = run(c.remediation);
        EXPECT_EQ(view->lines(), (QStringList { c.line, "tool output" }));
        // One script for each run: install and default are joined by && so that a failed install
        // does not go on to change the default.
        ASSERT_EQ(zshScripts().size(), before + 1);
        EXPECT_EQ(zshScripts().last(), source + c.command);
        EXPECT_EQ(view->exitCode(), 0);
    }
}

TEST_F(RemediationSteps, sdkman_links_a_jdk_under_a_free_name_when_its_local_version_is_taken)
{
    // `sdk install` answers a name it has with "already installed" and success, linking nothing:
    // `sdk default` would then make the other JDK the default.
    const QString java = QStringLiteral("/Users/tester/.sdkman/candidates/java/");
    const QString system
        = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    const QString other
        = QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-21.jdk/Contents/Home");
    const QString source
        = QStringLiteral("source '/Users/tester/.sdkman/bin/sdkman-init.sh' && sdk ");
    // The counter starts at 2. With 21.0.2-local taken by the other JDK, the next name tried is
    // 21.0.2-local-2, and it has to appear in the install and in the default alike.
    const QString linkTwo = QStringLiteral("Running: sdk install java 21.0.2-local-2 ") + system
        + QStringLiteral(" && sdk default java 21.0.2-local-2");
    const QString linkTwoScript = source + QStringLiteral("install java '21.0.2-local-2' '")
        + system + QStringLiteral("' </dev/null && sdk default java '21.0.2-local-2'");
    const struct {
        const char *name;
        std::function<void(test::FakeFileSystem &)> prepare;
        QStringList lines;
        QStringList scripts;
        std::int32_t exitCode;
    } cases[] = {
        { "the name is another JDK's",
            [&](test::FakeFileSystem &fs) {
                fs.addSymbolicLink(java + QStringLiteral("21.0.2-local"), other);
            },
            { linkTwo, "tool output" }, { linkTwoScript }, 0 },
        { "an earlier run linked the JDK under the next name",
            [&](test::FakeFileSystem &fs) {
                // The wanted name leads to the other JDK, but the next one already leads to the
                // right home. The step reuses that link, so repeated runs do not pile up new names
                // for one JDK.
                fs.addSymbolicLink(java + QStringLiteral("21.0.2-local"), other);
                fs.addSymbolicLink(java + QStringLiteral("21.0.2-local-2"), system);
            },
            { "Running: sdk default java 21.0.2-local-2", "tool output" },
            { source + QStringLiteral("default java '21.0.2-local-2'") }, 0 },
        { "every name is taken",
            [&](test::FakeFileSystem &fs) {
                fs.addSymbolicLink(java + QStringLiteral("21.0.2-local"), other);
                // Takes the names from 21.0.2-local-2 to 21.0.2-local-99. Together with the plain
                // name this uses up what the step tries, so it gives up with code 1 and starts no
                // script.
                for (int n = 2; n <= 99; ++n)
                    fs.addSymbolicLink(
                        java + QStringLiteral("21.0.2-local-") + QString::number(n), other);
            },
            { QStringLiteral("SDKMAN has no free local version name for ") + system + u'.' }, {},
            1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Links made for one case would take names in the next, so the fakes are not shared.
        test::RemediationFakes own;
        ViewEnvironment ownEnvironment(own.services(), nullptr);
        own.fs->addFile(
            QStringLiteral("/Users/tester/.sdkman/bin/sdkman-init.sh"), "sdk() { :; }\n");
        // Both homes exist before prepare() runs, so the links it makes lead to real folders.
        own.fs->addDirectory(system);
        own.fs->addDirectory(other);
        own.zshEnds({ QStringLiteral("tool output") }, 0);
        c.prepare(*own.fs);

        const auto view = runToEnd(&ownEnvironment,
            Remediation::SetJavaHomeViaSDKMAN {
                QStringLiteral("21.0.2-local"), QUrl::fromLocalFile(system) });

        EXPECT_EQ(view->lines(), c.lines);
        QStringList scripts;
        // zshScripts() reads the fixture's runner, so the same filter is written out here for the
        // local fakes.
        for (const ProcessCall &call : own.process->calls())
            if (call.executable == u"/bin/zsh" && call.streamed)
                scripts.append(call.arguments.value(1));
        EXPECT_EQ(scripts, c.scripts);
        EXPECT_EQ(view->exitCode(), c.exitCode);
    }
}

TEST_F(RemediationSteps, without_the_sdkman_init_script_nothing_runs)
{
    // The folder is there but the script is not, so a check for the folder alone would let the
    // step go on.
    fakes.fs->addDirectory(QStringLiteral("/Users/tester/.sdkman/bin"));
    for (const Remediation &remediation :
        { Remediation(Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("21-tem") }),
            Remediation(Remediation::InstallViaSDKMAN { QStringLiteral("25-tem") }) }) {
        const auto view = run(remediation);
        EXPECT_EQ(view->lines(),
            QStringList { "SDKMAN init script not found at ~/.sdkman/bin/sdkman-init.sh." });
        EXPECT_EQ(view->exitCode(), -1);
    }
    // Checked once after the loop, which covers both remediations because the call list is never
    // emptied.
    EXPECT_TRUE(fakes.process->calls().isEmpty());
}

// Log lines are compared in full, scripts by the part that matters. The cases differ in whether
// mise already holds the JDK, which decides between linking it first and only selecting it.
TEST_F(RemediationSteps, mise_and_jenv_steps_log_what_they_run)
{
    zshEnds(0);
    // ~/.zshrc has both tools' activation, so no change follows.
    fakes.fs->addFile(QStringLiteral("/Users/tester/.zshrc"),
        "eval \"$(mise activate zsh)\"\nexport PATH=\"$HOME/.jenv/bin:$PATH\"\n"
        "eval \"$(jenv init -)\"\n");
    const QUrl jdk = QUrl::fromLocalFile(
        QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"));
    fakes.fs->addDirectory(plainPath(jdk));
    // Makes temurin-21.0.5 a version that mise holds. The same home is also requested as
    // temurin-21.0.2, which has no entry here, so that case has to link it first while this one
    // does not.
    fakes.fs->addSymbolicLink(
        QStringLiteral("/Users/tester/.local/share/mise/installs/java/temurin-21.0.5"),
        plainPath(jdk));
    // An install that kept the bundle's layout.
    const QUrl bundle = QUrl::fromLocalFile(QStringLiteral(
        "/Users/tester/.local/share/mise/installs/java/temurin-22.0.1/Contents/Home"));
    fakes.fs->addDirectory(plainPath(bundle));
    struct Case {
        Remediation remediation;
        QString line;
        // Only a piece of the script, with its arguments quoted as the shell gets them.
        QString scriptPart;
    };
    const QList<Case> cases {
        { Remediation::InstallViaMise { QStringLiteral("temurin-25") },
            QStringLiteral("Running: mise install java@temurin-25 && mise use -g java@temurin-25"),
            QStringLiteral("mise install java@'temurin-25'") },
        { Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") },
            QStringLiteral("Running: mise use -g java@temurin-21"),
            QStringLiteral("mise use -g java@'temurin-21'") },
        // A JDK that mise does not hold is linked first: mise downloads nothing then.
        { Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21.0.2"), jdk },
            QStringLiteral("Running: mise link java@temurin-21.0.2 ") + plainPath(jdk)
                + QStringLiteral(" && mise use -g java@temurin-21.0.2"),
            QStringLiteral("mise link java@'temurin-21.0.2' '") + plainPath(jdk)
                + QStringLiteral("' && MISE_OFFLINE=1 mise use -g java@'temurin-21.0.2'") },
        // One it holds (here: linked on an earlier run, or its bundle) is only selected.
        { Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21.0.5"), jdk },
            QStringLiteral("Running: mise use -g java@temurin-21.0.5"),
            QStringLiteral("mise use -g java@'temurin-21.0.5'") },
        { Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-22.0.1"), bundle },
            QStringLiteral("Running: mise use -g java@temurin-22.0.1"),
            QStringLiteral("mise use -g java@'temurin-22.0.1'") },
        { Remediation::SetJavaHomeViaJenv { jdk, 21 },
            QStringLiteral("Registering /Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/"
                           "Home with jEnv (major 21)…"),
            QStringLiteral("temurin-21.jdk/Contents/Home") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto view = run(c.remediation);
        EXPECT_EQ(view->lines(), (QStringList { c.line, "tool output" }));
        // HasSubstr works on standard strings, so both QStrings are converted. last() is this
        // run's script, since the exact line check above has shown that the tool ran.
        EXPECT_THAT(
            zshScripts().last().toStdString(), ::testing::HasSubstr(c.scriptPart.toStdString()));
        EXPECT_FALSE(view->zshrcPreview().has_value());
    }
}

TEST_F(RemediationSteps, a_failing_mise_or_jenv_step_prepares_no_zshrc_change)
{
    zshEnds(1); // no ~/.zshrc: every activation line would be missing
    for (const Remediation &remediation :
        { Remediation(Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") }),
            Remediation(Remediation::SetJavaHomeViaJenv {
                QUrl::fromLocalFile(QStringLiteral("/opt/jdk")), 21 }) }) {
        const auto view = run(remediation);
        EXPECT_EQ(view->exitCode(), 1);
        // With code 0 the missing activation lines would be offered as a change. After a failure
        // they must not be, or ~/.zshrc would be set up for a tool whose step did not work.
        EXPECT_FALSE(view->zshrcPreview().has_value());
    }
}

TEST_F(RemediationSteps, the_homebrew_line_names_the_command_that_bash_runs)
{
    homebrewInstallerEnds(0);
    const auto view = run(Remediation::InstallHomebrew {});

    // A second installer over the same fakes supplies the expected command, so the test keeps no
    // copy of its text.
    const HomebrewInstaller installer(fakes.process, fakes.fs, PrivilegedExecutor(fakes.fs));
    const QList<ProcessCall> bash = callsOf(QStringLiteral("/bin/bash"));
    ASSERT_EQ(bash.size(), 1);
    // The sizes are asserted before the indexing below, which is not allowed past the end of a
    // list.
    ASSERT_EQ(bash[0].arguments.size(), 2);
    EXPECT_EQ(bash[0].arguments[0], QStringLiteral("-c"));
    EXPECT_EQ(bash[0].arguments[1], installer.command());
    ASSERT_FALSE(view->lines().isEmpty());
    // The log shows the command in shell quotes, so it reads as one argument of -c, while bash
    // itself gets the text unquoted.
    EXPECT_EQ(view->lines().first(),
        QStringLiteral("Running: /bin/bash -c ") + shellSingleQuoted(installer.command()));
    EXPECT_EQ(view->exitCode(), 0);
}

TEST_F(RemediationSteps, a_homebrew_first_case_installs_the_cask_only_after_homebrew_ended_with_0)
{
    // Homebrew is ready before the installer runs, so in the failing cases the cask is held back
    // by the installer's code and not by an absent brew.
    brewEnds(optBrew, 0);
    struct Case {
        std::int32_t homebrew;
        bool secondPhase;
    };
    // Codes 1 and 3 must both come out unchanged as the code of the whole run and leave brew
    // uncalled.
    for (const Case c : { Case { 0, true }, Case { 1, false }, Case { 3, false } }) {
        SCOPED_TRACE(c.homebrew);
        homebrewInstallerEnds(c.homebrew);
        const qsizetype brewCallsBefore = callsOf(optBrew).size();
        QList<std::optional<std::int32_t>> codes;
        // Built here and not by run(), which returns the view only after the run has ended, too
        // late to follow its codes.
        auto view = std::make_unique<StreamingRemediationView>(&environment,
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") },
            StreamingRemediationView::OnFinish {});
        QObject::connect(view.get(), &StreamingRemediationView::runStateChanged, view.get(), [&] {
            // The signal can come without a new code. Adding a code only when it differs from the
            // last one makes the list show the order of phases, not the number of signals.
            if (codes.isEmpty() || codes.last() != view->exitCode())
                codes.append(view->exitCode());
        });
        ASSERT_TRUE(test::runToEnd(*view));

        const QStringList lines = view->lines();
        const QString phase
            = QStringLiteral("Homebrew installed. Now installing Temurin via Homebrew…");
        if (c.secondPhase) {
            const qsizetype at = lines.indexOf(phase);
            // Before the phase line there must be at least the empty line checked next and one
            // line of the installer phase. It also keeps the index at - 1 within the list.
            ASSERT_GT(at, 1);
            EXPECT_EQ(lines[at - 1], QString());
            EXPECT_EQ(lines.mid(at + 1), QStringList { "==> Installing cask" });
            EXPECT_EQ(callsOf(optBrew).size(), brewCallsBefore + 1);
            // 0 after Homebrew, absent again while the cask installs, then the cask's 0.
            EXPECT_EQ(codes, (QList<std::optional<std::int32_t>> { 0, std::nullopt, 0 }));
        } else {
            EXPECT_THAT(lines, Not(Contains(phase)));
            // The empty line belongs to the second phase, so its absence shows that not even the
            // start of that phase was logged.
            EXPECT_THAT(lines, Not(Contains(QString())));
            EXPECT_EQ(callsOf(optBrew).size(), brewCallsBefore);
            EXPECT_EQ(view->exitCode(), c.homebrew);
        }
    }
}

TEST_F(RemediationSteps, install_homebrew_ends_after_the_installer_whatever_its_code)
{
    // brew is there and would answer, so a cask step started by mistake would show up in the calls
    // counted at the end.
    brewEnds(optBrew, 0);
    for (const std::int32_t code : { 0, 7 }) {
        homebrewInstallerEnds(code);
        const auto view = run(Remediation::InstallHomebrew {});
        EXPECT_EQ(view->exitCode(), code);
    }
    EXPECT_TRUE(callsOf(optBrew).isEmpty());
}

// Needs no fixture, since jdkToRegister() decides from the list and the major passed to it.
TEST(RemediationJDKChoice, the_jdk_to_register_is_the_first_of_the_major_else_the_first_listed)
{
    // Fills in version and path and leaves the two fields between them empty, so the choice can
    // rest on those two alone.
    const auto jdk = [](const char *version, const char *path) {
        return JDKInfo { QString::fromLatin1(version), {}, {},
            QUrl::fromLocalFile(QString::fromLatin1(path)) };
    };
    struct Case {
        const char *name;
        QList<JDKInfo> jdks;
        int major;
        std::optional<int> chosen; // index
    };
    // The major is compared as a whole number: 210.1 starts with 21 but is passed over for 21.0.1.
    // A folder name counts as well, so a 17.0.9 in temurin-21.jdk is taken for 21. If nothing
    // fits, as with 1.8.0_392, the first entry is used, and only an empty list gives no JDK.
    const QList<Case> cases {
        { "the version of the major",
            { jdk("17.0.9", "/jvm/a/Contents/Home"), jdk("21.0.5", "/jvm/b/Contents/Home") }, 21,
            1 },
        { "a folder named after the major", { jdk("17.0.9", "/jvm/temurin-21.jdk/Contents/Home") },
            21, 0 },
        { "the bare major", { jdk("17.0.9", "/jvm/a"), jdk("21", "/jvm/b") }, 21, 1 },
        { "210.1 is no 21", { jdk("210.1", "/jvm/a"), jdk("21.0.1", "/jvm/b") }, 21, 1 },
        { "nothing of the major: the first", { jdk("1.8.0_392", "/jvm/zulu-8.jdk") }, 21, 0 },
        { "nothing listed", {}, 21, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<JDKInfo> chosen
            = StreamingRemediationView::jdkToRegister(c.jdks, c.major);
        // Stops the test on a mismatch, because the index is read below on the strength of the
        // other value being present.
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->path, c.jdks[*c.chosen].path);
        }
    }
}

TEST_F(RemediationSteps, the_package_then_jenv_case_registers_the_jdk_it_finds)
{
    fakes.publishPackage(21);
    zshEnds(0);
    const QString home
        = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    // The 17 is listed first, so registering the 21 shows that the major decides and not the order
    // of the list.
    fakes.listJDKs(
        { { QStringLiteral("17.0.9"),
              QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home") },
            { QStringLiteral("21.0.5"), home } });

    const auto view = run(Remediation::InstallViaPKGThenJEnv { 21 });

    const QStringList lines = view->lines();
    const qsizetype locating = lines.indexOf(QStringLiteral("Locating installed Temurin…"));
    ASSERT_GE(locating, 0) << lines.join(u'\n').toStdString();
    // Starts one line before the marker, which fixes the order: package done, search, home found,
    // then the output of the jEnv step.
    EXPECT_EQ(lines.mid(locating - 1, 4),
        (QStringList { "Installer completed.", "Locating installed Temurin…", "Found " + home,
            "tool output" }));
    // The package step adds no zsh script, so the single one is the registration and has to name
    // the home that was found.
    ASSERT_EQ(zshScripts().size(), 1);
    EXPECT_THAT(zshScripts().first().toStdString(), ::testing::HasSubstr(home.toStdString()));
    EXPECT_EQ(view->exitCode(), 0);
    // No ~/.zshrc here: the jEnv lines are offered.
    ASSERT_TRUE(view->zshrcPreview().has_value());
    EXPECT_TRUE(view->zshrcPreview()->linesAdded.first().endsWith(QStringLiteral("jEnv init")));
}

TEST_F(RemediationSteps, the_package_then_jenv_case_stops_without_a_jdk_or_after_a_failed_package)
{
    zshEnds(0);
    {
        SCOPED_TRACE("no JDK listed");
        fakes.publishPackage(21);
        // The package installs but the listing is empty. The run then ends with 1 and tells the
        // user how to register a JDK by hand.
        fakes.listJDKs({});
        const auto view = run(Remediation::InstallViaPKGThenJEnv { 21 });
        EXPECT_EQ(view->lines().last(),
            QStringLiteral("Installed Temurin but couldn't locate a Java installation to register "
                           "with jEnv. You can run `jenv add /path/to/java` manually."));
        EXPECT_EQ(view->exitCode(), 1);
    }
    {
        SCOPED_TRACE("the package failed");
        fakes.http->onData({}); // the release service does not answer
        // The list may already hold probes from the block above, so the check after the run
        // compares with this count and not with zero.
        const qsizetype probesBefore = callsOf(QStringLiteral("/usr/libexec/java_home")).size();
        const auto view = run(Remediation::InstallViaPKGThenJEnv { 21 });
        EXPECT_EQ(view->exitCode(), 1);
        EXPECT_TRUE(view->lines().last().startsWith(QStringLiteral("Error: ")));
        // A failed package must end the run before the search. Otherwise a JDK that was there
        // before could be registered as if it had just been installed.
        EXPECT_THAT(view->lines(), Not(Contains(QStringLiteral("Locating installed Temurin…"))));
        EXPECT_EQ(callsOf(QStringLiteral("/usr/libexec/java_home")).size(), probesBefore);
    }
    // Covers both blocks: in neither did the jEnv step start, although zsh was scripted to
    // succeed.
    EXPECT_TRUE(zshScripts().isEmpty());
}

} // namespace
} // namespace qora
