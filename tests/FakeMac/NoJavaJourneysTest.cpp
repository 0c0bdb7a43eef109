#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const QString architecture = QString::fromLatin1(build::adoptiumArchitecture);

// A Mac with no Java and no developer tools; the release service publishes Temurin 25.
class NoJavaJourney : public Journey { };

// Two remediations run in one sitting here: the package first, then the profile edit offered as
// its follow-up. Consent is not stored beforehand, so the consent screen comes first and
// consent_given leads the event list.
TEST_F(NoJavaJourney, installs_the_package_then_sets_java_home_and_ends_on_the_completion_screen)
{
    start(QStringLiteral("1-no-java-installer-package"));
    // Kept in a variable because the backup must equal it and the new profile must still begin
    // with it.
    const QByteArray oldProfile = "# my own settings\nexport EDITOR=vim\n";
    writeFile(home(QStringLiteral(".zprofile")), oldProfile);
    const QByteArray package = jdkPackage(JDKBundle::temurin25());
    adoptium.publish(25, package, architecture);
    launch();

    ASSERT_TRUE(reach(Screens::consent, QStringLiteral("consent")));
    ASSERT_TRUE(click(QStringLiteral("consent-continue")));
    ASSERT_TRUE(diagnoseFromWelcome(Screens::noJava, QStringLiteral("java-is-not-installed")));

    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin 25 (direct PKG)")),
        QStringLiteral("installing-the-package")));
    // The button is waited for before the log is read, so that the last line is the one the run
    // ended on and not one from the middle of the install.
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    EXPECT_EQ(logLines().value(0), QStringLiteral("Looking up Temurin 25 on Adoptium…"));
    EXPECT_EQ(logLines().last(), QStringLiteral("Installer completed."));
    shot(QStringLiteral("package-installed"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying-the-install")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java installed")),
        QStringLiteral("java-installed-needs-java-home")));
    // Return goes to whatever has the focus and pressReturn() reports no failure, so the button
    // must be shown and enabled before the key is pressed.
    ASSERT_TRUE(showsButton(QStringLiteral("Set JAVA_HOME (recommended)")));

    // "Set JAVA_HOME (recommended)" is the default action.
    pressReturn();
    // Waited for ahead of reach(), which takes its screenshot as soon as the sheet is recognised;
    // this way the picture shows the button enabled.
    ASSERT_TRUE(showsButton(QStringLiteral("Apply")));
    ASSERT_TRUE(reach(Screens::zprofileDiff, QStringLiteral("zprofile-diff")));
    ASSERT_TRUE(clickButton(QStringLiteral("Apply")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    shot(QStringLiteral("zprofile-applied"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying-java-home")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-configured")));
    // The block written to the profile holds a java_home call and no path, so this folder can only
    // be on show if the call was resolved.
    EXPECT_THAT(test::visibleTexts(surface()),
        Contains(jvmFolder() + QStringLiteral("/temurin-25.jdk/Contents/Home")));

    ASSERT_TRUE(click(QStringLiteral("continue-to-audit")));
    ASSERT_TRUE(reach(Screens::javaIsWorking, QStringLiteral("java-is-working")));
    ASSERT_TRUE(auditProfiled());
    // Nothing clicks the card, yet the event list below ends with nps_dismissed, so the card has
    // to be on show before the audit is left.
    ASSERT_TRUE(find(QStringLiteral("nps-card")));
    ASSERT_TRUE(clickButton(QStringLiteral("Done — back to home")));
    ASSERT_TRUE(reach(Screens::welcome, QStringLiteral("back-home")));

    // The block went under the user's own lines, whose old text is the backup.
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile.bak"))), oldProfile);
    const QByteArray profile = readFile(home(QStringLiteral(".zprofile"))).value_or(QByteArray());
    EXPECT_TRUE(profile.startsWith(oldProfile)) << profile.toStdString();
    // MatchesRegex must match the whole remainder, so a second block or any trailing text fails.
    // The old profile is 36 bytes long; mid(36) therefore starts at the newline that opens the
    // block. The date is checked by its shape only.
    EXPECT_THAT(profile.mid(oldProfile.size()).toStdString(),
        MatchesRegex("\n# [0-9]{4}-[0-9]{2}-[0-9]{2} Veltrim — Java configuration\n"
                     "export JAVA_HOME=\\$\\(/usr/libexec/java_home\\)\n"
                     "export PATH=\"\\$JAVA_HOME/bin:\\$PATH\"\n"));
    EXPECT_TRUE(fs->isExecutableFile(
        jvmFolder() + QStringLiteral("/temurin-25.jdk/Contents/Home/bin/java")));
    EXPECT_FALSE(QFileInfo::exists(downloadedPackagePath(25)));
    // One administrator prompt, which ran the system installer on the checked download.
    const QList<ToolCall> prompts = calls(QStringLiteral("osascript"));
    // Exactly one prompt covers both remediations, so the profile edit asked for none. Asserted
    // because the next line indexes the list.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].text(QStringLiteral("kind")), QStringLiteral("admin"));
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    EXPECT_EQ(namesOf(events),
        (QStringList { "consent_given", "app_launched", "diagnosis_reached", "chooser_shown",
            "remediation_applied", "chooser_shown", "remediation_completed", "verify_passed",
            "verify_offered_followup", "remediation_applied", "remediation_completed",
            "verify_passed", "audit_reached", "audit_gated", "nps_shown",
            "build_intent_prompt_shown", "nps_dismissed" }));
    // remediation_applied occurs twice; the first is the package install, the second the JAVA_HOME
    // step.
    const ReceivedEvent *applied = firstEvent(events, QStringLiteral("remediation_applied"));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(
        applied->data.value(QStringLiteral("remediation_id")), JSONValue(QStringLiteral("pkg:25")));
}

TEST_F(NoJavaJourney, a_package_failing_its_checksum_shows_the_error_and_leaves_no_download)
{
    start(QStringLiteral("6-installer-package-fails-its-checksum"));
    // Must precede launch(), so that the window opens on the welcome screen.
    storeConsent();
    // The release publishes the checksum of other bytes than the package it serves.
    const QString published = QString::fromLatin1(
        QCryptographicHash::hash("another package", QCryptographicHash::Sha256).toHex());
    adoptium.publish(25, jdkPackage(JDKBundle::temurin25()), architecture, published);
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::noJava, QStringLiteral("java-is-not-installed")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin 25 (direct PKG)")),
        QStringLiteral("installing-the-package")));
    ASSERT_TRUE(showsButton(QStringLiteral("Close")));
    // Copied while the sheet is open, since logLines() is empty once it has closed; the last line
    // is needed again on the error screen.
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 2);
    // The line before the error shows that the run stopped at the checksum step.
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Verifying SHA256 checksum…"));
    // Only the beginning is compared, up to the published checksum; the hash of the served package
    // is not worked out here.
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Error: Checksum mismatch (expected ")
        + published + QStringLiteral(", got ")))
        << log.last().toStdString();
    EXPECT_TRUE(find(QStringLiteral("qora::LinkButton")));
    shot(QStringLiteral("install-failed"));

    const QString cause = log.last();
    ASSERT_TRUE(clickButton(QStringLiteral("Close")));
    ASSERT_TRUE(reach(Screens::somethingWentWrong, QStringLiteral("something-went-wrong")));
    // The failure links to the article on a Java that cannot be located, and carries the run's
    // own error line below it, as it stands.
    auto *frame = qobject_cast<ScreenScaffold *>(find(QStringLiteral("qora::ScreenScaffold")));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(test::shownText(frame->explainerLabel()),
        QStringLiteral("Install failed (exit code 1). The article at Corbelle may help.\n")
            + cause);
    {
        test::OpenedURLs opened;
        test::activateFirstLink(frame->explainerLabel());
        EXPECT_EQ(opened.urls, QList<QUrl> { ProductConfig::current().urls.javaUnableToLocate });
    }

    ASSERT_TRUE(clickButton(QStringLiteral("Back")));
    ASSERT_TRUE(reach(Screens::noJava, QStringLiteral("java-is-not-installed-again")));

    EXPECT_FALSE(QFileInfo::exists(downloadedPackagePath(25)));
    EXPECT_FALSE(QFileInfo::exists(jvmFolder() + QStringLiteral("/temurin-25.jdk")));
    // A mismatch must stop the run before anyone is asked for a password or the installer starts.
    EXPECT_TRUE(calls(QStringLiteral("osascript")).isEmpty());
    EXPECT_TRUE(calls(QStringLiteral("installer")).isEmpty());
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // No verify or audit event may appear after a failed install, and comparing the whole list
    // also catches repeated or reordered ones.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_failed", "chooser_shown" }));
    const ReceivedEvent *failed = firstEvent(events, QStringLiteral("remediation_failed"));
    ASSERT_NE(failed, nullptr);
    // The same exit code that the error screen shows in its text.
    EXPECT_EQ(failed->data.value(QStringLiteral("exit_code")), JSONValue(1));
    EXPECT_EQ(
        failed->data.value(QStringLiteral("reason")), JSONValue(QStringLiteral("exit code 1")));
}

} // namespace
} // namespace qora::fakemac
