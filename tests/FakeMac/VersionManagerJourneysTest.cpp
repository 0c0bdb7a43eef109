// The fixes through SDKMAN, mise and jEnv, each taken by the user from the verdict to a passing
// check and then to a new "Diagnose Java" that finds Java set up: the real mise, and stand-ins for
// sdk and jenv that behave as the real tools do.

#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

// Each test puts a JDK and one version manager on the simulated Mac, takes the offered fix, runs
// the check and then diagnoses again through the shared helper. What the screens say is compared
// with what the tools left behind: links, shell files, recorded calls and delivered events. The
// tests differ in where the JDK lives and whether the shell already loads the manager, which
// decides the commands run and whether a ~/.zshrc change is offered. Steps wait for a screen or
// button before reading the log or the disk, so their order matters.
class VersionManagerJourney : public ConsentedJourney {
protected:
    // From the passing check, back to the welcome screen and "Diagnose Java" once more: the new
    // verdict is that Java `major` is set up, for the JDK at `jdkHome`.
    [[nodiscard]] bool diagnoseAgainFindsJavaSetUp(
        const QString &jdkHome, int major, const QString &where)
    {
        // The back click has to come first, since the diagnosis starts from the welcome screen. If
        // either step fails the helper returns false, and the caller's ASSERT_TRUE ends the test
        // before the texts of a wrong screen are compared.
        if (!click(QStringLiteral("navigation-back-button"))
            || !diagnoseFromWelcome(
                Screens::allSet, QStringLiteral("diagnosed-again-java-is-set-up")))
            return false;
        // The whole sentence must match one visible text, so a right folder with a wrong major
        // version fails. A mismatch here marks the test as failed but still returns true: the
        // return value tells whether the screen was reached, not whether its texts were right.
        EXPECT_THAT(test::visibleTexts(surface()),
            Contains(QStringLiteral("Java ") + QString::number(major)
                + QStringLiteral(" is installed at ") + jdkHome
                + QStringLiteral(", and JAVA_HOME is pointing at it. Nothing to fix.")));
        EXPECT_EQ(locationLine(), where);
        return true;
    }

    // The panel's line that says where the verdict's JDK lives.
    QString locationLine() const
    {
        // A missing label, or a widget of another type under that name, gives an empty string, so
        // a comparison with the expected line fails instead of crashing.
        auto *line = qobject_cast<QLabel *>(find(QStringLiteral("diagnose-jdk-location")));
        return line ? line->text() : QString();
    }

    void expectNoTerminalCodesInTheLog()
    {
        // 0x1b is the escape character that begins terminal colour sequences. An empty log would
        // pass, so callers also check that expected lines are there.
        for (const QString &line : logLines())
            EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
    }
};

// The JDK lies outside SDKMAN's own folder, so the fix needs two commands: one that registers it
// under a local name and one that makes that name the default.
TEST_F(VersionManagerJourney, sdkman_registers_a_system_jdk_as_a_local_version_and_makes_it_default)
{
    start(QStringLiteral("3-sdkman-sets-java-home"));
    installSDKMAN();
    // These lines load SDKMAN in a new zsh, which is how the later check gets a JAVA_HOME. The
    // same bytes are compared at the end to show that the fix left the file alone.
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    const QString jdkHome = installJDK(JDKBundle::temurin21());

    ASSERT_TRUE(launchAndDiagnose(Screens::homeUnset, QStringLiteral("java-home-is-not-set")));
    EXPECT_EQ(
        locationLine(), QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home)."));
    EXPECT_THAT(test::visibleTexts(surface()),
        Contains(QStringLiteral("Sets your default Java via `sdk default java <X>` so JAVA_HOME "
                                "points to the right Java installation in every new shell.")));
    ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via SDKMAN")),
        QStringLiteral("setting-the-sdkman-default")));
    // This comes before the log is read: the log is compared whole below, and one still being
    // written would not match.
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    // The local name is the JDK's version with a suffix: 21.0.2 becomes 21.0.2-local. Equality
    // also fixes the order, linking before setting the default, and rules out extra lines.
    EXPECT_EQ(logLines(),
        (QStringList { QStringLiteral("Running: sdk install java 21.0.2-local ") + jdkHome
                + QStringLiteral(" && sdk default java 21.0.2-local"),
            QStringLiteral("Linking java 21.0.2-local to ") + jdkHome,
            QStringLiteral("Done installing!"),
            QStringLiteral("setting java 21.0.2-local as the default version for all shells.") }));
    shot(QStringLiteral("sdkman-default-set"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    // What the fresh login shell said.
    const QString current = home(QStringLiteral(".sdkman/candidates/java/current"));
    EXPECT_THAT(test::visibleTexts(surface()), Contains(current));
    // The check showed JAVA_HOME as the path through `current`, while this verdict names the
    // system folder. Both are the same JDK once the links are followed, and the diagnosis must see
    // that.
    ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(
        jdkHome, 21, QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).")));

    // The two links are checked one hop at a time: 21.0.2-local points to the JDK, and `current`
    // points to 21.0.2-local.
    EXPECT_EQ(
        QFileInfo(home(QStringLiteral(".sdkman/candidates/java/21.0.2-local"))).symLinkTarget(),
        jdkHome);
    EXPECT_EQ(QFileInfo(current).symLinkTarget(),
        home(QStringLiteral(".sdkman/candidates/java/21.0.2-local")));
    const QList<ToolCall> sdk = calls(QStringLiteral("sdk"));
    // Asserted because the list is indexed below. The calls are read after the second diagnosis,
    // so a count of 2 also shows that neither the check nor that diagnosis called sdk again.
    ASSERT_EQ(sdk.size(), 2);
    EXPECT_EQ(sdk[0].list(), (QStringList { "install", "java", "21.0.2-local", jdkHome }));
    EXPECT_EQ(sdk[1].list(), (QStringList { "default", "java", "21.0.2-local" }));
    // SDKMAN keeps JAVA_HOME itself: the user's files are as they were.
    EXPECT_EQ(readFile(home(QStringLiteral(".zshrc"))), sdkmanZshrcLines());
    // Neither a new .zprofile nor a backup of .zshrc may appear, as either would be a trace of an
    // edit that SDKMAN's fix doesn't need.
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".zprofile"))));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".zshrc.bak"))));
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // The second diagnosis_reached comes from diagnosing again; no remediation event follows it
    // because there is nothing left to fix.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "remediation_applied",
            "remediation_completed", "verify_passed", "diagnosis_reached", "nps_shown" }));
    const ReceivedEvent *applied = firstEvent(events, QStringLiteral("remediation_applied"));
    ASSERT_NE(applied, nullptr);
    // The id ends in SDKMAN's name for the JDK, not in the path of its folder.
    EXPECT_EQ(applied->data.value(QStringLiteral("remediation_id")),
        JSONValue("sdkman-home:21.0.2-local"));
}

// SDKMAN already knows this JDK as 21.0.2-tem, so there is nothing to register and a single `sdk
// default` is enough.
TEST_F(VersionManagerJourney, a_mac_whose_only_java_is_in_sdkman_gets_it_as_the_default)
{
    start(QStringLiteral("15-only-java-is-in-sdkman"));
    installSDKMAN();
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    const QString jdkHome = installSDKMANJava(JDKBundle::temurin21(), QStringLiteral("21.0.2-tem"));

    // Found where SDKMAN keeps it, not "Java is not installed".
    ASSERT_TRUE(launchAndDiagnose(Screens::homeUnset, QStringLiteral("java-home-is-not-set")));
    EXPECT_EQ(locationLine(), QStringLiteral("Kept by SDKMAN, in ~/.sdkman/candidates/java."));
    ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via SDKMAN")),
        QStringLiteral("setting-the-sdkman-default")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    // Two lines instead of the four of a system JDK: an install step here would break the
    // equality.
    EXPECT_EQ(logLines(),
        (QStringList { QStringLiteral("Running: sdk default java 21.0.2-tem"),
            QStringLiteral("setting java 21.0.2-tem as the default version for all shells.") }));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(
        jdkHome, 21, QStringLiteral("Kept by SDKMAN, in ~/.sdkman/candidates/java.")));
    expectNoChildLeft();
}

// Starts with no Java at all. The exact version to install has to be learned from SDKMAN's list
// before it can be installed and made the default.
TEST_F(VersionManagerJourney, sdkman_installs_its_newest_temurin_25_which_is_then_set_up)
{
    start(QStringLiteral("16-sdkman-installs-java"));
    installSDKMAN();
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    JDKBundle temurin25 = JDKBundle::temurin25();
    // Set before publishing, so that the JDK's own version agrees with the name 25.0.1-tem it is
    // published under.
    temurin25.version = QStringLiteral("25.0.1");
    publishSDKMANJava(temurin25, QStringLiteral("25.0.1-tem"));
    // A second version on offer makes the choice count: if 21.0.2-tem were picked, the log and the
    // recorded calls below would not match.
    publishSDKMANJava(JDKBundle::temurin21(), QStringLiteral("21.0.2-tem"));

    ASSERT_TRUE(launchAndDiagnose(Screens::noJava, QStringLiteral("java-is-not-installed")));
    // No version row is clicked first, so this installs the version the verdict has already
    // chosen.
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin via SDKMAN")),
        QStringLiteral("installing-through-sdkman")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    const QStringList log = logLines();
    EXPECT_EQ(log.value(0), QStringLiteral("Running: sdk list java"));
    // Order and further lines are ignored here, as the list and the install print more than these.
    // The order of the commands is checked through the recorded calls below.
    EXPECT_THAT(log,
        IsSupersetOf({ QStringLiteral("Running: sdk install java 25.0.1-tem && sdk default java "
                                      "25.0.1-tem"),
            QStringLiteral("Installing: java 25.0.1-tem"), QStringLiteral("Done installing!"),
            QStringLiteral("Setting java 25.0.1-tem as default."),
            QStringLiteral("setting java 25.0.1-tem as the default version for all shells.") }));
    // SDKMAN colours these lines; the log shows their words.
    expectNoTerminalCodesInTheLog();
    shot(QStringLiteral("installed-through-sdkman"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java installed")),
        QStringLiteral("java-installed")));
    // Nothing was installed beforehand to return this path, so it is built from the version name,
    // which SDKMAN uses as the folder name.
    const QString jdkHome = home(QStringLiteral(".sdkman/candidates/java/25.0.1-tem"));
    ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(
        jdkHome, 25, QStringLiteral("Kept by SDKMAN, in ~/.sdkman/candidates/java.")));
    const QList<ToolCall> sdk = calls(QStringLiteral("sdk"));
    ASSERT_EQ(sdk.size(), 3);
    EXPECT_EQ(sdk[0].list(), (QStringList { "list", "java" }));
    EXPECT_EQ(sdk[1].list(), (QStringList { "install", "java", "25.0.1-tem" }));
    EXPECT_EQ(sdk[2].list(), (QStringList { "default", "java", "25.0.1-tem" }));
    expectNoChildLeft();
}

// mise as its own install script leaves it, on the PATH of the user's login shells.
class MiseJourney : public VersionManagerJourney {
protected:
    // A skip inside the base SetUp returns from that function alone, so it has to be asked about
    // here before going on.
    void SetUp() override
    {
        VersionManagerJourney::SetUp();
        if (IsSkipped())
            return;
        // An empty answer means the real mise can be used; otherwise the answer becomes the
        // message of the skipped test.
        if (const QString why = whyNoRealMise(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    // The caller's `zshrc` decides whether new shells activate mise, and with it whether the fix
    // has a ~/.zshrc change to offer.
    void setUpMise(const QByteArray &zshrc)
    {
        installMise();
        writeFile(home(QStringLiteral(".zshrc")), zshrc);
    }
};

// Both answers to the offered change are walked in one test, each on its own Mac with the same
// starting state. Linking and selecting the JDK happen either way; the answer decides whether new
// shells get JAVA_HOME.
TEST_F(MiseJourney, mise_links_the_jdk_then_applies_the_zshrc_change_or_skips_it)
{
    start(QStringLiteral("4-mise-activation-in-zshrc"));
    const QByteArray zshrc = "# my own settings\nsetopt AUTO_CD\n";
    const QString miseHome = miseJavaFolder(QStringLiteral("temurin-21.0.2"));

    const struct {
        const char *run;
        bool apply;
    } runs[] = { { "applies the change", true }, { "skips the change", false } };
    // Splits the delivered events by run. The first run is expected to give seven, so the second
    // run's five begin at index 7.
    qsizetype eventsBefore = 0;
    for (const auto &run : runs) {
        SCOPED_TRACE(run.run);
        if (!run.apply) {
            // The same Mac again, for the other answer.
            eventsBefore = startAgainOnAFreshMac();
            // The new Mac needs the consent stored before the launch, or the walk would not begin
            // as in the first run.
            storeConsent();
        }
        // mise without its activation line; Temurin 21 in the system's folder, unknown to mise.
        setUpMise(zshrc);
        const QString jdkHome = installJDK(JDKBundle::temurin21());

        // The second run uses other step names, which keeps its screenshots apart from the first
        // run's.
        ASSERT_TRUE(launchAndDiagnose(Screens::homeUnset,
            run.apply ? QStringLiteral("java-home-is-not-set") : QStringLiteral("again-not-set")));
        EXPECT_THAT(test::visibleButtons(surface()),
            Contains(QStringLiteral("Set JAVA_HOME via Mise (recommended)")));
        ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
        ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via Mise")),
            run.apply ? QStringLiteral("setting-the-mise-global") : QStringLiteral("again-mise")));
        // The commands are done, but the user still has to answer about ~/.zshrc, so this button
        // comes before the one that leads to the check.
        ASSERT_TRUE(showsButton(QStringLiteral("Apply ~/.zshrc change")));
        // Just the first line is compared, as what follows is the output of the real mise.
        EXPECT_EQ(logLines().value(0),
            QStringLiteral("Running: mise link java@temurin-21.0.2 ") + jdkHome
                + QStringLiteral(" && mise use -g java@temurin-21.0.2"));
        expectNoTerminalCodesInTheLog();
        // The JDK is linked, not downloaded again.
        EXPECT_EQ(QFileInfo(miseHome).symLinkTarget(), jdkHome);
        const auto &offered = sheet()->streamingView()->zshrcPreview();
        // Asserted, not expected, because the preview is dereferenced next.
        ASSERT_TRUE(offered.has_value());
        EXPECT_EQ(offered->linesAdded.value(1), QStringLiteral("eval \"$(mise activate zsh)\""));
        shot(run.apply ? QStringLiteral("zshrc-change-offered") : QStringLiteral("again-offered"));
        if (run.apply) {
            // "Apply ~/.zshrc change" is the default action.
            pressReturn();
        } else {
            ASSERT_TRUE(clickButton(QStringLiteral("Skip")));
        }
        // Applying and skipping both lead here: skipping the change doesn't skip the check.
        ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
        shot(run.apply ? QStringLiteral("zshrc-applied") : QStringLiteral("zshrc-skipped"));
        ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
        ASSERT_TRUE(reach(Screens::verifying,
            run.apply ? QStringLiteral("verifying") : QStringLiteral("again-verifying")));
        if (run.apply) {
            ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
                QStringLiteral("java-configured")));
            // mise's own JAVA_HOME, as a fresh interactive login shell has it.
            EXPECT_THAT(test::visibleTexts(surface()), Contains(miseHome));
            // Runs the check again directly and compares the exact value. It is the link in mise's
            // folder, not the folder of the JDK it points to.
            EXPECT_EQ(verifier().verify().javaHomeValue, miseHome);
            ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(jdkHome, 21,
                QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).")));
            // The backup must hold the bytes from before the change, and the new file must begin
            // with those same bytes: the activation is appended and the user's settings stay as
            // they were.
            EXPECT_EQ(readFile(home(QStringLiteral(".zshrc.bak"))), zshrc);
            const QByteArray written
                = readFile(home(QStringLiteral(".zshrc"))).value_or(QByteArray());
            EXPECT_TRUE(written.startsWith(zshrc)) << written.toStdString();
            EXPECT_THAT(written.toStdString(), HasSubstr("Veltrim — Mise activation"));
            EXPECT_THAT(written.toStdString(), HasSubstr("eval \"$(mise activate zsh)\""));
        } else {
            // Without the activation no new shell has JAVA_HOME, and the check says so.
            ASSERT_TRUE(
                reach(Screens::verified(false, QStringLiteral("Java configuration incomplete")),
                    QStringLiteral("java-configuration-incomplete")));
            EXPECT_EQ(readFile(home(QStringLiteral(".zshrc"))), zshrc);
            EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".zshrc.bak"))));
        }
        // Checked for both answers, since `mise use -g` ran before the question was asked:
        // skipping leaves the selection in place.
        const QByteArray config
            = readFile(home(QStringLiteral(".config/mise/config.toml"))).value_or(QByteArray());
        EXPECT_THAT(config.toStdString(), HasSubstr("java = \"temurin-21.0.2\""));
        expectNoChildLeft();
    }

    const QList<ReceivedEvent> events = deliveredEvents();
    const QStringList run
        = { "app_launched", "diagnosis_reached", "remediation_applied", "remediation_completed" };
    // Applying adds a passed check and a second diagnosis. Skipping ends with verify_failed,
    // though remediation_completed is sent in both runs.
    EXPECT_EQ(namesOf(events.mid(0, eventsBefore)),
        run + QStringList({ "verify_passed", "diagnosis_reached", "nps_shown" }));
    EXPECT_EQ(namesOf(events.mid(eventsBefore)), run + QStringList { "verify_failed" });
}

// The JDK lies in mise's own folder and the shell already activates mise, so neither a link nor a
// ~/.zshrc change is needed.
TEST_F(MiseJourney, a_jdk_that_mise_installed_is_only_selected)
{
    start(QStringLiteral("17-mise-holds-the-java"));
    setUpMise("eval \"$(mise activate zsh)\"\n");
    const QString jdkHome
        = installMiseJava(JDKBundle::temurin21(), QStringLiteral("temurin-21.0.2"));

    // JAVA_HOME is unset in spite of the activation line, because mise holds the JDK but has not
    // been told to use it.
    ASSERT_TRUE(launchAndDiagnose(Screens::homeUnset, QStringLiteral("java-home-is-not-set")));
    EXPECT_EQ(
        locationLine(), QStringLiteral("Kept by mise, in ~/.local/share/mise/installs/java."));
    ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via Mise")),
        QStringLiteral("setting-the-mise-global")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    EXPECT_EQ(logLines().value(0), QStringLiteral("Running: mise use -g java@temurin-21.0.2"));
    expectNoTerminalCodesInTheLog();
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(
        jdkHome, 21, QStringLiteral("Kept by mise, in ~/.local/share/mise/installs/java.")));
    // The folder must still be the real one, not replaced by a link as for a system JDK.
    EXPECT_FALSE(QFileInfo(jdkHome).isSymLink());
    expectNoChildLeft();
}

// jEnv is installed but the shell doesn't load it. The fix therefore has to enable the export
// plugin, register the JDK, choose one of its registered names and offer the ~/.zshrc lines.
TEST_F(
    VersionManagerJourney, jenv_without_its_zshrc_lines_enables_export_and_sets_a_registered_name)
{
    start(QStringLiteral("18-jenv-sets-java-home"));
    installJEnv();
    const QByteArray zshrc = "# my own settings\nsetopt AUTO_CD\n";
    writeFile(home(QStringLiteral(".zshrc")), zshrc);
    const QString jdkHome = installJDK(JDKBundle::temurin21());

    ASSERT_TRUE(launchAndDiagnose(Screens::homeUnset, QStringLiteral("java-home-is-not-set")));
    EXPECT_THAT(test::visibleButtons(surface()),
        Contains(QStringLiteral("Set JAVA_HOME via jEnv (recommended)")));
    ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via jEnv")),
        QStringLiteral("registering-with-jenv")));
    ASSERT_TRUE(showsButton(QStringLiteral("Apply ~/.zshrc change")));
    // Adding the one JDK registers four names, from temurin64-21.0.2 down to 21. The last, the
    // bare major version, is the one given to `jenv global`.
    EXPECT_EQ(logLines(),
        (QStringList {
            QStringLiteral("Registering ") + jdkHome + QStringLiteral(" with jEnv (major 21)…"),
            QStringLiteral("export plugin activated"), QStringLiteral("temurin64-21.0.2 added"),
            QStringLiteral("21.0.2 added"), QStringLiteral("21.0 added"),
            QStringLiteral("21 added"), QStringLiteral("Running: jenv global 21") }));
    const auto &offered = sheet()->streamingView()->zshrcPreview();
    ASSERT_TRUE(offered.has_value());
    // The order matters: ~/.jenv/bin has to be on the PATH before the shell can find `jenv` for
    // the eval line.
    EXPECT_EQ(offered->linesAdded.mid(1),
        (QStringList { QStringLiteral("export PATH=\"$HOME/.jenv/bin:$PATH\""),
            QStringLiteral("eval \"$(jenv init -)\"") }));
    shot(QStringLiteral("zshrc-change-offered"));
    pressReturn();
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    // jEnv's export plugin sets JAVA_HOME to its own name for the JDK.
    EXPECT_THAT(test::visibleTexts(surface()), Contains(home(QStringLiteral(".jenv/versions/21"))));
    // JAVA_HOME now goes through .jenv/versions/21, yet the verdict must still name the system
    // folder behind it.
    ASSERT_TRUE(diagnoseAgainFindsJavaSetUp(
        jdkHome, 21, QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).")));
    // The enabled plugin is a link on disk. Without it jEnv would choose a Java but not export
    // JAVA_HOME.
    EXPECT_TRUE(QFileInfo(home(QStringLiteral(".jenv/plugins/export"))).isSymLink());
    EXPECT_EQ(readFile(home(QStringLiteral(".zshrc.bak"))), zshrc);
    expectNoChildLeft();
}

} // namespace
} // namespace qora::fakemac
