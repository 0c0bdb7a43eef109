/*
 * Runs Homebrew cask installs from start to end on a fake Mac and checks both the streamed events
 * and the calls its fake tools recorded. Each test first sets how brew and the password dialog
 * behave, then collects the events of a fresh runner, and only afterwards reads the recorded calls
 * and the JVM folder. The three tests cover a reinstall when the JDK is missing, a fallback to the
 * Adoptium package, and a cancelled dialog. Each ends by waiting for the private folders of the
 * run to disappear.
 */
#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Services/Homebrew/BrewRunner.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "tests/Support/TestSupport.h"

#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;

// Compared word for word with the prompt osascript recorded, so both ways of asking for a password
// must pass it on unchanged.
const QString prompt
    = QStringLiteral("Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/");
// The published package and the expected lookup line use this one value, so the tests hold for
// whichever architecture the build names.
const QString architecture = QString::fromLatin1(build::adoptiumArchitecture);
const QString cask = QStringLiteral("temurin@21");

// A Mac with Homebrew whose temurin@21 cask installs Temurin 21.
class MacWithHomebrew : public FakeMacScenario {
protected:
    void SetUp() override
    {
        FakeMacScenario::SetUp();
        // A skip in the base class returns only from that function, so without this check the
        // set-up would go on for a skipped test.
        if (IsSkipped())
            return;
        installHomebrew();
        publishCask(cask, JDKBundle::temurin21());
    }

    // Shares the fixture's process, http and fs objects, so what the runner does shows up in
    // calls() and in the fake file system.
    BrewRunner runner() const
    {
        return BrewRunner(QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew")), process,
            http, fs, PrivilegedExecutor(fs), adoptiumAPI());
    }

    // Looks for the java executable and not just the bundle folder, so an empty bundle does not
    // count as installed.
    bool temurin21Installed() const
    {
        return fs->isExecutableFile(
            jvmFolder() + QStringLiteral("/temurin-21.jdk/Contents/Home/bin/java"));
    }
};

TEST_F(MacWithHomebrew,
    a_cask_installed_without_its_jdk_is_reinstalled_once_through_the_password_dialog)
{
    // No JDK is put in the JVM folder, so brew's claim contradicts the disk; that mismatch is what
    // leads to the reinstall.
    setBrewInstall(BrewInstall::alreadyInstalled);
    setDialogReply(DialogReply::answer, QStringLiteral("correct horse"));
    // Must be the same text as the dialog's reply above, so that the typed password and the one in
    // the control file agree.
    writeFile(QStringLiteral("/fakemac/control/sudo-password"), "correct horse");
    const QString commandLineTools = installCommandLineTools();
    const SystemProfile profile = profiler().profile();
    // The detected path is the one runner() is given by hand, which ties that fixed path to what
    // the profiler finds.
    EXPECT_EQ(
        profile.homebrewPrefix, QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew")));
    EXPECT_EQ(profile.xcodeCommandLineToolsPath, QUrl::fromLocalFile(commandLineTools));

    const QList<StreamEvent> events = test::collect(runner().install(cask, prompt), patience);

    // last() must not be called on an empty list, so a stream without events has to stop the test
    // here.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0));
    const QStringList lines = outputLines(events);
    EXPECT_THAT(lines,
        Contains(QStringLiteral(
            "Warning: Not upgrading temurin@21, the latest version is already installed")));
    EXPECT_THAT(lines,
        Contains(QStringLiteral(
            "Homebrew reports temurin@21 is already installed, but the JDK is missing "
            "from /Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall "
            "--cask temurin@21`…")));
    EXPECT_THAT(lines, Contains(QStringLiteral("installer: The install was successful.")));

    const QList<ToolCall> brew = calls(QStringLiteral("brew"));
    // Guards the indexing below, and exactly two calls also show that the reinstall is tried once
    // and not in a loop.
    ASSERT_EQ(brew.size(), 2);
    EXPECT_EQ(brew[0].list(),
        (QStringList { QStringLiteral("install"), QStringLiteral("--cask"), cask }));
    EXPECT_EQ(brew[1].list(),
        (QStringList { QStringLiteral("reinstall"), QStringLiteral("--cask"), cask }));

    // Homebrew's sudo was the private wrapper, which asked through the password dialog and handed
    // the typed password to sudo.
    const QString privateFolder = QFileInfo(brew[1].text(QStringLiteral("SUDO_ASKPASS"))).path();
    // The folder's name is not known beforehand, so it is taken from the askpass path:
    // ".../vlt-priv-X/askpass.sh" gives ".../vlt-priv-X".
    EXPECT_TRUE(privateFolder.startsWith(temporaryFolder() + QStringLiteral("/vlt-priv-")))
        << privateFolder.toStdString();
    // The colon makes the whole first entry match, not just a longer folder name with the same
    // start. The first entry wins a PATH lookup, which is why sudo resolves to the wrapper on the
    // next line.
    EXPECT_TRUE(brew[1].text(QStringLiteral("PATH")).startsWith(privateFolder + u':'));
    EXPECT_EQ(brew[1].text(QStringLiteral("sudo")), privateFolder + QStringLiteral("/sudo"));
    const QList<ToolCall> dialogs = calls(QStringLiteral("osascript"));
    // The user is asked once, although brew ran twice.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text(QStringLiteral("kind")), QStringLiteral("dialog"));
    EXPECT_EQ(dialogs[0].text(QStringLiteral("prompt")), prompt);
    EXPECT_EQ(dialogs[0].text(QStringLiteral("title")), QStringLiteral("Veltrim for Java"));
    const QList<ToolCall> sudo = calls(QStringLiteral("sudo"));
    ASSERT_EQ(sudo.size(), 1);
    EXPECT_EQ(
        sudo[0].text(QStringLiteral("askpass")), privateFolder + QStringLiteral("/askpass.sh"));
    // value(0) gives an empty string when no command was recorded, so the check fails instead of
    // reading out of range.
    EXPECT_EQ(
        sudo[0].list(QStringLiteral("command")).value(0), QStringLiteral("/usr/sbin/installer"));

    EXPECT_TRUE(temurin21Installed());
    // The folder may outlive the last event for a moment, so its removal is waited for.
    EXPECT_TRUE(test::waitUntil([this] { return privateFolders().isEmpty(); }, patience));
}

TEST_F(MacWithHomebrew, a_cask_installer_that_wants_a_terminal_falls_back_to_the_adoptium_package)
{
    setBrewInstall(BrewInstall::needsTerminal);
    setDialogReply(DialogReply::answer);
    // Kept in a variable so that its bytes can be compared with the downloaded file at the end.
    const QByteArray package = jdkPackage(JDKBundle::temurin21());
    adoptium.publish(21, package, architecture);

    const QList<StreamEvent> events = test::collect(runner().install(cask, prompt), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0));
    const QStringList lines = outputLines(events);
    EXPECT_THAT(lines, Contains(QStringLiteral("sudo: a password is required")));
    const qsizetype fallback = lines.indexOf(
        QStringLiteral("Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"));
    // indexOf() gives -1 for a missing line, and 0 would leave no line before it for mid(fallback
    // - 1) to start at.
    ASSERT_GT(fallback, 0);
    // Compares everything from the blank line before the message to the end of the output, so an
    // extra, missing or reordered line fails. With the message at index 5, the list starts at
    // index 4.
    EXPECT_EQ(lines.mid(fallback - 1),
        (QStringList {
            QString(),
            QStringLiteral(
                "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"),
            QStringLiteral("Looking up Temurin 21 (%1) on Adoptium…").arg(architecture),
            QStringLiteral("GET ") + adoptium.packageURL(21).toString(),
            QStringLiteral("Saved to ") + downloadedPackagePath(21),
            QStringLiteral("Verifying download checksum…"),
            QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…"),
            QStringLiteral("Installer completed."),
        }));

    // The fallback replaces the reinstall of the first test: brew is not run again.
    EXPECT_EQ(calls(QStringLiteral("brew")).size(), 1);
    const QList<ToolCall> prompts = calls(QStringLiteral("osascript"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].text(QStringLiteral("kind")), QStringLiteral("admin"));
    EXPECT_EQ(prompts[0].text(QStringLiteral("prompt")), prompt);
    // The command is one string, so the quotes keep the package path a single word in a shell.
    EXPECT_EQ(prompts[0].text(QStringLiteral("command")),
        QStringLiteral("/usr/sbin/installer -pkg '") + downloadedPackagePath(21)
            + QStringLiteral("' -target /"));
    EXPECT_TRUE(temurin21Installed());
    // Unlike the package installer, the fallback leaves its download in place.
    EXPECT_EQ(readFile(downloadedPackagePath(21)), package);
    EXPECT_TRUE(test::waitUntil([this] { return privateFolders().isEmpty(); }, patience));
}

TEST_F(MacWithHomebrew, cancelling_the_password_dialog_of_homebrews_sudo_ends_the_run_canceled)
{
    // This brew would succeed, so the cancelled dialog is the only thing set up to stop the
    // install.
    setBrewInstall(BrewInstall::installs);
    setDialogReply(DialogReply::cancel);

    const QList<StreamEvent> events = test::collect(runner().install(cask, prompt), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::canceled());
    EXPECT_THAT(outputLines(events), Contains(QStringLiteral("sudo: a password is required")));
    // The same sudo message led to the package fallback in the previous test. Here one brew call,
    // one dialog and no installer show that a cancel ends the run without a retry or a second
    // prompt.
    EXPECT_EQ(calls(QStringLiteral("brew")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("osascript")).size(), 1);
    EXPECT_TRUE(calls(QStringLiteral("installer")).isEmpty());
    EXPECT_FALSE(temurin21Installed());
    EXPECT_TRUE(test::waitUntil([this] { return privateFolders().isEmpty(); }, patience));
}

} // namespace
} // namespace qora::fakemac
