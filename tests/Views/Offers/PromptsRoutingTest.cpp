/*
 * Drives the whole root view by simulated clicks and keys, with a product configuration that asks
 * both questions, and checks which screen each choice leads to. The fixture brings up an active
 * window and drops the launch events, so a test's recording starts with what the test itself
 * causes. Clicks go in through widgets found by object name; results are read from the navigation
 * path, the top screen of the stack, the recorded telemetry and the list of opened addresses. The
 * product has to be installed before the root view is built, which the order of the fixture's
 * members ensures.
 */
#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Offers/AICodingInterestView.h"
#include "QORAEngine/Views/Offers/ContentOfferView.h"
#include "QORAEngine/Views/Offers/GoalPromptView.h"
#include "QORAEngine/Views/Offers/GuidedHelpOfferView.h"
#include "QORAEngine/Views/Offers/NextStepView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

class PromptsInTheApp : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the prompts product is already
    // installed when the root view is created here. The launch event is waited for and then
    // cleared, because the tests compare whole lists of names and would otherwise find it in front
    // of their own.
    PromptsInTheApp()
    {
        bundle.storeConsent();
        root = std::make_unique<QORARootView>(bundle.services(), test::preparedProfile());
        root->resize(720, 720);
        root->show();
        QApplication::setActiveWindow(root.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        EXPECT_TRUE(test::waitUntil([this] { return recorded.names().contains(u"app_launched"); }));
        recorded.clear();
    }
    // The root view goes first, while the services, recorder and product it was built with still
    // exist. Widgets waiting on deleteLater() are then destroyed at once, since no event loop
    // would run for them before the members are gone.
    ~PromptsInTheApp() override
    {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Uses EXPECT, as ASSERT cannot be used in a function that returns a value. A missing widget
    // therefore comes back as null and the caller has to check it before use.
    template <class Widget = QPushButton> Widget *control(const QString &identifier) const
    {
        auto *widget = root->findChild<Widget *>(identifier);
        EXPECT_NE(widget, nullptr) << identifier.toStdString();
        EXPECT_TRUE(widget && widget->isVisible()) << identifier.toStdString();
        return widget;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    void click(const QString &identifier)
    {
        auto *widget = control<QAbstractButton>(identifier);
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    QWidget *top() const { return root->navigationStack()->topScreen(); }
    AppNavigation *navigation() const { return root->navigation(); }

    // Order matters: the recorder's callback writes to `recorded`, so that is declared before it
    // and destroyed after it.
    test::ScopedProductConfig product { test::promptsProduct() };
    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    test::OpenedURLs opened;
    test::FixtureBundle bundle;
    std::unique_ptr<QORARootView> root;
};

TEST_F(PromptsInTheApp, the_welcome_screen_asks_the_goal_question_in_place_of_its_button)
{
    WelcomeView *welcome = root->welcomeView();
    ASSERT_NE(welcome->goalPrompt(), nullptr);
    EXPECT_EQ(welcome->diagnoseButton(), nullptr);
    EXPECT_EQ(root->findChild<QPushButton *>(QStringLiteral("welcome-diagnose-button")), nullptr);
    EXPECT_EQ(welcome->scaffold()->titleLabel()->text(), QStringLiteral("Veltrim for Java"));
    test::saveScreenshot(root.get(), QStringLiteral("prompts-goal"));

    click(QStringLiteral("goal-option-learn"));
    auto *field = control<QLineEdit>(QStringLiteral("goal-detail-field"));
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("Duke's book club"));
    // 16 characters are typed, but the product allows 10: "Duke's" is 6, the space makes 7 and
    // "boo" fills the rest.
    EXPECT_EQ(field->text(), QStringLiteral("Duke's boo"));
    test::saveScreenshot(root.get(), QStringLiteral("prompts-goal-detail"));

    click(QStringLiteral("goal-continue"));
    EXPECT_EQ(navigation()->selectedGoal(), QStringLiteral("learn"));
    EXPECT_EQ(navigation()->path(), QList<Screen> { Screen::Diagnose {} });
    // The diagnose screen it opens reports what it shows after it.
    ASSERT_FALSE(recorded.names().isEmpty());
    EXPECT_EQ(recorded.names().first(), QStringLiteral("goal_selected"));
    EXPECT_EQ(recorded.names().count(QStringLiteral("goal_selected")), 1);
    // The event must carry the shortened text, the same as the field shows.
    EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("detail")),
        JSONValue(QStringLiteral("Duke's boo")));
}

TEST_F(PromptsInTheApp, the_router_builds_the_question_and_offer_screens_for_their_entries)
{
    // Each push puts its screen on top of the earlier ones, so the cast looks at the newest entry,
    // and the four screens pile up until the back button is checked.
    navigation()->push(Screen::NextStep {});
    auto *nextStep = qobject_cast<NextStepView *>(top());
    ASSERT_NE(nextStep, nullptr);
    EXPECT_EQ(
        nextStep->scaffold()->titleLabel()->text(), QStringLiteral("What would help most now?"));

    navigation()->push(Screen::ContentOffer { QStringLiteral("java_course") });
    auto *content = qobject_cast<ContentOfferView *>(top());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->offerID(), QStringLiteral("java_course"));

    navigation()->push(Screen::GuidedHelpOffer {});
    auto *guided = qobject_cast<GuidedHelpOfferView *>(top());
    ASSERT_NE(guided, nullptr);
    EXPECT_EQ(guided->offerID(), QStringLiteral("guided_help_plan"));

    navigation()->push(Screen::AICodingOffer {});
    auto *ai = qobject_cast<AICodingInterestView *>(top());
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->offerID(), QStringLiteral("ai_coding_setup"));
    EXPECT_TRUE(root->navigationStack()->backButton()->isVisible());
}

TEST_F(PromptsInTheApp, a_next_step_leads_to_its_offer_whose_page_opens_on_the_way_home)
{
    // Starts directly at the question, above a diagnose entry, without choosing a goal or pressing
    // through a diagnosis.
    navigation()->setPath({ Screen::Diagnose {}, Screen::NextStep {} });
    ASSERT_NE(qobject_cast<NextStepView *>(top()), nullptr);
    click(QStringLiteral("next-step-option-docs"));
    test::saveScreenshot(root.get(), QStringLiteral("prompts-next-step"));
    // Return reaches this screen's default action alone: the goal question under it is hidden.
    QTest::keyClick(root.get(), Qt::Key_Return);

    ASSERT_NE(qobject_cast<ContentOfferView *>(top()), nullptr);
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("next_step_selected"), QStringLiteral("offer_shown") }));
    EXPECT_EQ(recorded.events().last().data.value(QStringLiteral("next_step")), JSONValue("docs"));

    // Covered by another screen and uncovered with the back control: not shown "again".
    navigation()->push(Screen::GuidedHelpOffer {});
    click(QStringLiteral("navigation-back-button"));
    ASSERT_NE(qobject_cast<ContentOfferView *>(top()), nullptr);
    // The course offer and the guided help offer account for one each; a third would mean that
    // going back reported the course again.
    EXPECT_EQ(recorded.names().count(QStringLiteral("offer_shown")), 2)
        << "one for each offer screen";

    click(QStringLiteral("offer-java_course-primary"));
    EXPECT_EQ(opened.urls,
        QList<QUrl> { QUrl(QStringLiteral("https://learn.example/java?ref=veltrim")) });
    // One click both opens the page and empties the path, which brings the welcome screen back.
    EXPECT_TRUE(navigation()->path().isEmpty());
    EXPECT_TRUE(root->welcomeView()->isVisible());
    EXPECT_EQ(recorded.names().last(), QStringLiteral("offer_action"));
}

} // namespace
} // namespace qora
