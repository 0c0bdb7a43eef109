#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <qora/BuildSettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class JavaHomeJourney : public Journey {
protected:
    void SetUp() override
    {
        Journey::SetUp();
        if (IsSkipped())
            return;
        storeConsent();
    }

    // Launches the window and walks from the welcome screen to the panel of the verdict.
    [[nodiscard]] bool diagnose(const ScreenMark &verdict, const QString &shotName)
    {
        launch();
        return diagnoseFromWelcome(verdict, shotName);
    }
};

TEST_F(JavaHomeJourney, sdkman_with_a_modern_jdk_gets_its_default_and_java_home_in_a_new_shell)
{
    start(QStringLiteral("3-sdkman-sets-java-home"));
    installSDKMAN();
    installSDKMANJava(JDKBundle::temurin21(), QStringLiteral("21.0.2-tem"));
    const QByteArray zshrc = "export SDKMAN_DIR=\"$HOME/.sdkman\"\n"
                             "[[ -s \"$HOME/.sdkman/bin/sdkman-init.sh\" ]] && source "
                             "\"$HOME/.sdkman/bin/sdkman-init.sh\"\n";
    writeFile(home(QStringLiteral(".zshrc")), zshrc);
    installJDK(JDKBundle::temurin21());

    ASSERT_TRUE(diagnose(Screens::homeUnset, QStringLiteral("java-home-is-not-set")));
    EXPECT_THAT(test::visibleButtons(surface()),
        Contains(QStringLiteral("Set JAVA_HOME via SDKMAN (recommended)")));
    ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via SDKMAN")),
        QStringLiteral("setting-the-sdkman-default")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    EXPECT_EQ(logLines(),
        (QStringList { QStringLiteral("Running: sdk default java 21.0.2-tem"),
            QStringLiteral("setting java 21.0.2-tem as the default version for all shells.") }));
    shot(QStringLiteral("sdkman-default-set"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    // What the fresh login shell said.
    const QString current = home(QStringLiteral(".sdkman/candidates/java/current"));
    EXPECT_THAT(test::visibleTexts(surface()), Contains(current));

    EXPECT_EQ(QFileInfo(current).symLinkTarget(),
        home(QStringLiteral(".sdkman/candidates/java/21.0.2-tem")));
    const QList<ToolCall> sdk = calls(QStringLiteral("sdk"));
    ASSERT_EQ(sdk.size(), 1);
    EXPECT_EQ(sdk[0].list(), (QStringList { "default", "java", "21.0.2-tem" }));
    // SDKMAN keeps JAVA_HOME itself: the user's files are as they were.
    EXPECT_EQ(readFile(home(QStringLiteral(".zshrc"))), zshrc);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".zprofile"))));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".zshrc.bak"))));
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "remediation_applied",
            "remediation_completed", "verify_passed" }));
    const ReceivedEvent *applied = firstEvent(events, QStringLiteral("remediation_applied"));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(
        applied->data.value(QStringLiteral("remediation_id")), JSONValue("sdkman-home:21.0.2-tem"));
}

// The mise of the npm package that scripts/bootstrap installs into the build folder.
QString realMise()
{
    return QStringLiteral(VLT_MISE_EXECUTABLE);
}

TEST_F(JavaHomeJourney, mise_without_its_activation_applies_the_zshrc_change_or_skips_it)
{
    if (!QFileInfo(realMise()).isExecutable())
        GTEST_SKIP() << "the real mise is not installed at " << realMise().toStdString()
                     << ": scripts/bootstrap installs the npm package @jdxcode/mise into the build "
                        "folder, which needs the npm registry";
    start(QStringLiteral("4-mise-activation-in-zshrc"));
    const QByteArray zshrc = "# my own settings\nsetopt AUTO_CD\n";
    const QString miseHome = home(QStringLiteral(".local/share/mise/installs/java/temurin-21.0.2"));

    const struct {
        const char *run;
        bool apply;
    } runs[] = { { "applies the change", true }, { "skips the change", false } };
    qsizetype eventsBefore = 0;
    for (const auto &run : runs) {
        SCOPED_TRACE(run.run);
        if (!run.apply) {
            // The same Mac again, for the other answer.
            eventsBefore = startAgainOnAFreshMac();
            storeConsent();
        }
        // mise installed by its own script into ~/.local/bin, on the PATH of the user's login
        // shells, without its activation line; Temurin 21 registered with it offline.
        ASSERT_TRUE(QDir().mkpath(home(QStringLiteral(".local/bin"))));
        ASSERT_TRUE(QFile::link(realMise(), home(QStringLiteral(".local/bin/mise"))));
        writeFile(home(QStringLiteral(".zprofile")), "export PATH=\"$HOME/.local/bin:$PATH\"\n");
        writeFile(home(QStringLiteral(".zshrc")), zshrc);
        const QString jdkHome = installJDK(JDKBundle::temurin21());
        const ProcessResult linked = process->run(realMise(),
            { QStringLiteral("link"), QStringLiteral("java@temurin-21.0.2"), jdkHome }, {},
            patience);
        ASSERT_EQ(linked.exitCode, 0) << linked.standardError.toStdString();

        ASSERT_TRUE(diagnose(Screens::homeUnset,
            run.apply ? QStringLiteral("java-home-is-not-set") : QStringLiteral("again-not-set")));
        EXPECT_THAT(test::visibleButtons(surface()),
            Contains(QStringLiteral("Set JAVA_HOME via Mise (recommended)")));
        ASSERT_TRUE(click(QStringLiteral("remediation-primary-button")));
        ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Setting JAVA_HOME via Mise")),
            run.apply ? QStringLiteral("setting-the-mise-global") : QStringLiteral("again-mise")));
        ASSERT_TRUE(showsButton(QStringLiteral("Apply ~/.zshrc change")));
        EXPECT_EQ(logLines().value(0), QStringLiteral("Running: mise use -g java@temurin-21.0.2"));
        const auto &offered = sheet()->streamingView()->zshrcPreview();
        ASSERT_TRUE(offered.has_value());
        EXPECT_EQ(offered->linesAdded.value(1), QStringLiteral("eval \"$(mise activate zsh)\""));
        shot(run.apply ? QStringLiteral("zshrc-change-offered") : QStringLiteral("again-offered"));
        if (run.apply) {
            // "Apply ~/.zshrc change" is the default action.
            pressReturn();
        } else {
            ASSERT_TRUE(clickButton(QStringLiteral("Skip")));
        }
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
            EXPECT_EQ(verifier().verify().javaHomeValue, miseHome);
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
        const QByteArray config
            = readFile(home(QStringLiteral(".config/mise/config.toml"))).value_or(QByteArray());
        EXPECT_THAT(config.toStdString(), HasSubstr("java = \"temurin-21.0.2\""));
        expectNoChildLeft();
    }

    const QList<ReceivedEvent> events = deliveredEvents();
    const QStringList run
        = { "app_launched", "diagnosis_reached", "remediation_applied", "remediation_completed" };
    EXPECT_EQ(namesOf(events.mid(0, eventsBefore)), run + QStringList { "verify_passed" });
    EXPECT_EQ(namesOf(events.mid(eventsBefore)), run + QStringList { "verify_failed" });
}

TEST_F(JavaHomeJourney, only_java_8_keeps_it_with_java_home_and_the_legacy_warning)
{
    start(QStringLiteral("5-keep-the-legacy-java-8"));
    const QString legacyHome = installJDK(JDKBundle::temurin8());

    ASSERT_TRUE(diagnose(Screens::legacyOnly, QStringLiteral("java-is-too-old")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d3-keep-legacy")));
    ASSERT_TRUE(showsButton(QStringLiteral("Apply")));
    ASSERT_TRUE(reach(Screens::zprofileDiff, QStringLiteral("zprofile-diff")));
    EXPECT_THAT(test::visibleTexts(sheet()),
        Contains(QStringLiteral("Creating ~/.zprofile (didn't exist before).")));
    // "Apply" is the default action.
    pressReturn();
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    shot(QStringLiteral("zprofile-applied"));
    pressReturn();
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured-with-the-legacy-warning")));
    QWidget *warning = find(QStringLiteral("verify-legacy-warning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_THAT(test::visibleTexts(warning),
        Contains(QStringLiteral(
            "JAVA_HOME is now set, but Java 8 cannot run software that requires a newer Java.")));
    EXPECT_THAT(test::visibleTexts(surface()), Contains(legacyHome));

    const QByteArray profile = readFile(home(QStringLiteral(".zprofile"))).value_or(QByteArray());
    EXPECT_THAT(profile.toStdString(), HasSubstr("export JAVA_HOME=$(/usr/libexec/java_home)"));
    // The backup of a file that did not exist is empty.
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile.bak"))), QByteArray());
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_completed", "verify_passed_with_legacy" }));
    const ReceivedEvent *applied = firstEvent(events, QStringLiteral("remediation_applied"));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->data.value(QStringLiteral("remediation_id")),
        JSONValue(QStringLiteral("keep-legacy:") + legacyHome));
}

TEST_F(JavaHomeJourney, a_new_java_while_the_login_profile_still_points_at_java_8_needs_java_home)
{
    start(QStringLiteral("11-install-over-a-pinned-java-8"));
    const QString legacyHome = installJDK(JDKBundle::temurin8());
    const QByteArray profile = "export JAVA_HOME=" + legacyHome.toUtf8() + "\n";
    writeFile(home(QStringLiteral(".zprofile")), profile);
    adoptium.publish(25, jdkPackage(JDKBundle::temurin25()),
        QString::fromLatin1(build::adoptiumArchitecture));

    ASSERT_TRUE(diagnose(Screens::legacyOnly, QStringLiteral("java-is-too-old")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d3-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin 25 (direct PKG)")),
        QStringLiteral("installing-the-package")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying")));

    // The fresh shell still runs Java 8: Temurin 25 is installed but not in use yet.
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java installed")),
        QStringLiteral("java-installed-but-java-8-runs")));
    ASSERT_TRUE(showsButton(QStringLiteral("Set JAVA_HOME (recommended)")));
    EXPECT_TRUE(test::visibleTexts(surface()).join(u'\n').contains(
        QStringLiteral("openjdk version \"1.8.0_392\"")))
        << test::visibleTexts(surface()).join(u'\n').toStdString();
    EXPECT_THAT(test::visibleTexts(surface()), Contains(legacyHome));
    EXPECT_TRUE(fs->isExecutableFile(
        jvmFolder() + QStringLiteral("/temurin-25.jdk/Contents/Home/bin/java")));
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile"))), profile);
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_completed", "verify_failed", "verify_offered_followup" }));
    const ReceivedEvent *failed = firstEvent(events, QStringLiteral("verify_failed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->data,
        (JSONObject { { QStringLiteral("exit_code"), 0 },
            { QStringLiteral("java_version_excerpt"),
                QStringLiteral("openjdk version \"1.8.0_392\"") } }));
}

} // namespace
} // namespace qora::fakemac
