#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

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
};

TEST_F(JavaHomeJourney, only_java_8_keeps_it_with_java_home_and_the_legacy_warning)
{
    start(QStringLiteral("5-keep-the-legacy-java-8"));
    const QString legacyHome = installJDK(JDKBundle::temurin8());

    ASSERT_TRUE(launchAndDiagnose(Screens::legacyOnly, QStringLiteral("java-is-too-old")));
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

} // namespace
} // namespace qora::fakemac
