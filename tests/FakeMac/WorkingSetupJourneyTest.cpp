/*
 * Drives the app through a diagnosis of a working Java, a score with a reason, the audit and a
 * second diagnosis, then checks the events it delivered. It is one long test because the later
 * steps rest on the earlier ones: the score given on the first visit must keep the card away on
 * the second. Clicks follow the order of the screens, and an ASSERT ends the walk at the first
 * screen that does not come.
 */
#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QPointer>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using namespace std::chrono_literals;

// A Mac whose Java works: Temurin 21 and JAVA_HOME set in ~/.zprofile; no developer tools.
class WorkingSetupJourney : public Journey { };

TEST_F(WorkingSetupJourney, takes_the_score_with_a_reason_and_never_offers_the_card_again)
{
    start(QStringLiteral("8-working-setup-score-card"));
    installJDK(JDKBundle::temurin21());
    writeFile(home(QStringLiteral(".zprofile")), "export JAVA_HOME=$(/usr/libexec/java_home)\n");
    // The JDK, JAVA_HOME and the consent are all in place before launch(), so the app finds them
    // when it starts.
    storeConsent();
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::allSet, QStringLiteral("java-is-set-up")));

    // The card is deleted while the test still holds it. QPointer then becomes null, where a plain
    // pointer would dangle.
    QPointer<NPSFeedbackCard> card
        = qobject_cast<NPSFeedbackCard *>(find(QStringLiteral("nps-card")));
    ASSERT_NE(card, nullptr);
    // The card's pause before its thanks, shortened.
    card->submitPause = 100ms;
    ASSERT_TRUE(click(QStringLiteral("nps-score-9")));
    const QString reason = QStringLiteral("It found my Java in a minute.");
    ASSERT_TRUE(type(QStringLiteral("nps-reason"), reason));
    shot(QStringLiteral("score-9-with-a-reason"));
    ASSERT_TRUE(click(QStringLiteral("nps-submit")));
    // The pause set above keeps the card in this phase long enough to be checked and pictured.
    EXPECT_TRUE(card->phase().is<NPSFeedbackCard::Phase::Submitting>());
    shot(QStringLiteral("submitting"));
    // The panel takes the card away the moment it says thanks.
    ASSERT_TRUE(test::waitUntil([this] { return !find(QStringLiteral("nps-card")); }, patience));
    // Both outcomes are right: the card is already deleted and the pointer null, or it has left
    // the panel but still lives in its last phase.
    EXPECT_TRUE(!card || card->phase().is<NPSFeedbackCard::Phase::Thanks>());
    shot(QStringLiteral("thanks-the-card-leaves"));
    EXPECT_TRUE(LiveKeyValueStore().boolean(
        ProductConfig::current().userDefaultsPrefix + QStringLiteral(".nps_submitted")));

    ASSERT_TRUE(click(QStringLiteral("continue-to-audit")));
    ASSERT_TRUE(reach(Screens::javaIsWorking, QStringLiteral("java-is-working")));
    ASSERT_TRUE(auditProfiled());
    EXPECT_EQ(find(QStringLiteral("nps-card")), nullptr);
    ASSERT_TRUE(clickButton(QStringLiteral("Done — back to home")));
    ASSERT_TRUE(reach(Screens::welcome, QStringLiteral("back-home")));

    // A second visit: the same verdict, no card.
    ASSERT_TRUE(click(QStringLiteral("welcome-diagnose-button")));
    ASSERT_TRUE(reach(Screens::diagnosing, QStringLiteral("diagnosing-again")));
    ASSERT_TRUE(reach(Screens::allSet, QStringLiteral("second-visit")));
    EXPECT_EQ(find(QStringLiteral("nps-card")), nullptr);
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // diagnosis_reached comes twice but nps_shown once, so the second visit adds a single event at
    // the end.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "nps_shown", "nps_submitted",
            "audit_reached", "audit_gated", "build_intent_prompt_shown", "diagnosis_reached" }));
    const ReceivedEvent *submitted = firstEvent(events, QStringLiteral("nps_submitted"));
    ASSERT_NE(submitted, nullptr);
    // The score arrives as a number, not as text.
    EXPECT_EQ(submitted->data.value(QStringLiteral("score")), JSONValue(9));
    EXPECT_EQ(submitted->data.value(QStringLiteral("reason")), JSONValue(reason));
}

} // namespace
} // namespace qora::fakemac
