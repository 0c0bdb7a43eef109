/*
 * Follows JAVA_HOME from the diagnosis to the login profile and on to the Java that a fresh shell
 * runs. One journey keeps an old Java 8 and has JAVA_HOME written for it; the other installs
 * Temurin 25 while the profile still pins Java 8, and then sets JAVA_HOME to get past the pin.
 * Both go through the diff sheet, and both check the written .zprofile, its backup and the events
 * sent.
 */
#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"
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

// Adds no set-up of its own: a test installs its JDKs first and then calls launchAndDiagnose(), so
// that the start-up profile already finds them.
class JavaHomeJourney : public ConsentedJourney { };

TEST_F(JavaHomeJourney, only_java_8_keeps_it_with_java_home_and_the_legacy_warning)
{
    start(QStringLiteral("5-keep-the-legacy-java-8"));
    // The returned home path is needed again below: the verified screen shows it and the
    // remediation id ends with it.
    const QString legacyHome = installJDK(JDKBundle::temurin8());

    ASSERT_TRUE(launchAndDiagnose(Screens::legacyOnly, QStringLiteral("java-is-too-old")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d3-keep-legacy")));
    // Waiting for the enabled button first means that the screenshot taken by reach() shows the
    // diff sheet when it is ready to be applied.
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
    // The warning is looked up on its own, so the text has to be inside it and not merely
    // somewhere on the screen.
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
    // The last event is verify_passed_with_legacy, not verify_passed: the check succeeded, but
    // with a Java that is too old for newer software.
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
    // Pins the path of one JDK. Unlike the java_home call, which is worked out when the shell
    // starts, this line goes on naming Java 8 whatever is installed later.
    const QByteArray profile = "export JAVA_HOME=" + legacyHome.toUtf8() + "\n";
    writeFile(home(QStringLiteral(".zprofile")), profile);
    // Offered for the architecture that the app was built for.
    adoptium.publish(
        25, jdkPackage(JDKBundle::temurin25()), QString::fromLatin1(build::adoptiumArchitecture));

    ASSERT_TRUE(launchAndDiagnose(Screens::legacyOnly, QStringLiteral("java-is-too-old")));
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
    // The version is one part of a longer text, so the texts are joined and searched for a
    // substring; Contains would need a whole text to match.
    EXPECT_TRUE(test::visibleTexts(surface()).join(u'\n').contains(
        QStringLiteral("openjdk version \"1.8.0_392\"")))
        << test::visibleTexts(surface()).join(u'\n').toStdString();
    EXPECT_THAT(test::visibleTexts(surface()), Contains(legacyHome));
    // Temurin 25 really is on disk, which leaves the login profile as the reason why the shell
    // still runs Java 8.
    EXPECT_TRUE(fs->isExecutableFile(
        jvmFolder() + QStringLiteral("/temurin-25.jdk/Contents/Home/bin/java")));
    // Installing the package alone must not touch the profile; that waits until the user agrees to
    // the diff.
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile"))), profile);
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // The event is verify_failed although the screen reports the install as done: the install
    // worked, but the shell did not run the new Java.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_completed", "verify_failed",
            "verify_offered_followup" }));
    const ReceivedEvent *failed = firstEvent(events, QStringLiteral("verify_failed"));
    ASSERT_NE(failed, nullptr);
    // The exit code is 0 because java itself ran without an error. What failed the check is its
    // version, so the excerpt is sent along.
    EXPECT_EQ(failed->data,
        (JSONObject { { QStringLiteral("exit_code"), 0 },
            { QStringLiteral("java_version_excerpt"),
                QStringLiteral("openjdk version \"1.8.0_392\"") } }));

    // Setting JAVA_HOME puts the Java locator's answer after the pin, which stays as it was
    // written, and the next shell runs Temurin 25.
    ASSERT_TRUE(clickButton(QStringLiteral("Set JAVA_HOME (recommended)")));
    ASSERT_TRUE(showsButton(QStringLiteral("Apply")));
    ASSERT_TRUE(reach(Screens::zprofileDiff, QStringLiteral("zprofile-diff-after-the-pin")));
    const auto *diffSheet = sheet()->findChild<ZprofileDiffSheet *>();
    ASSERT_NE(diffSheet, nullptr);
    ASSERT_TRUE(diffSheet->preview().has_value());
    // An export of JAVA_HOME is already in the file, but a pinned path does not count as set, so
    // there is still a line to add.
    EXPECT_FALSE(diffSheet->preview()->alreadySet);
    EXPECT_THAT(diffSheet->diffList()->lineModel()->texts(),
        Contains(QStringLiteral("+ export JAVA_HOME=$(/usr/libexec/java_home)")));
    pressReturn();
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    pressReturn();
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java configured")),
        QStringLiteral("java-25-runs")));
    // The quotation mark after 25 is left out on purpose of the match, so 25.0.1 would do as well
    // as 25.
    EXPECT_TRUE(
        test::visibleTexts(surface()).join(u'\n').contains(QStringLiteral("openjdk version \"25")))
        << test::visibleTexts(surface()).join(u'\n').toStdString();
    const QByteArray written = readFile(home(QStringLiteral(".zprofile"))).value_or(QByteArray());
    // The pin stays first and the new export follows it. The shell runs the file from top to
    // bottom, so the later assignment wins.
    EXPECT_TRUE(written.startsWith(profile)) << written.toStdString();
    EXPECT_THAT(written.toStdString(), HasSubstr("export JAVA_HOME=$(/usr/libexec/java_home)"));
    // The backup holds the profile as it was just before this change, with the pin and without the
    // new line.
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile.bak"))), profile);
    expectNoChildLeft();
}

} // namespace
} // namespace qora::fakemac
