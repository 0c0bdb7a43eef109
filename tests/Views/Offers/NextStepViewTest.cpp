/*
 * Tests the question that asks the user what would help next, driving a real view through mouse
 * clicks and key presses. The fixture installs a product configuration, records telemetry into a
 * list and builds the view on demand. A choice runs from an option row to the continue button, and
 * from there to three results that the tests read back: the stored next step, one telemetry event
 * and a screen appended to the navigation path. The first test skips the widgets and calls the
 * routing method directly with a table of keys, offers and goals. A view can be built once the
 * configuration holding its question is in force.
 */
#include "QORAEngine/Views/Offers/NextStepView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Offers/OptionList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

class NextStepQuestion : public ::testing::Test {
protected:
    // Dereferences the optional next-step prompt of the current product, so a configuration that
    // has one must already be installed; the `product` member sees to that. The fixture keeps
    // ownership, and a second call would destroy the view returned earlier.
    NextStepView *build()
    {
        view = std::make_unique<NextStepView>(
            *ProductConfig::current().nextStepPrompt, &environment);
        view->resize(720, 640);
        return view.get();
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the steps after a
    // missing row still run. The key is streamed into the message to tell which option was absent.
    void click(const QString &key)
    {
        OptionRow *row = view->optionRow(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
    }
    AppNavigation *navigation() const { return environment.navigation(); }

    // Declared first, so the configuration is installed before the environment and the view exist
    // and is put back after both are gone.
    test::ScopedProductConfig product { test::promptsProduct() };
    test::RecordedEvents recorded;
    // Writes into `recorded` through `this`, so it is declared after that member and is destroyed
    // before it.
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    test::FixtureBundle bundle;
    ViewEnvironment environment { bundle.services(), nullptr };
    std::unique_ptr<NextStepView> view;
};

// Builds the audit context expected for a choice. The entry is passed apart from the key because
// they can differ: the key "maybe" gives the entry nextStepNotSure, while `nextStep` still holds
// "maybe". An empty `then` stands for an audit with no follow-up offer.
AuditContext nextStepAudit(AuditEntry entry, const QString &key, const std::optional<QString> &goal,
    const std::optional<OfferRoute> &then)
{
    return AuditContext {
        .entry = entry,
        .completionSurface = CompletionSurface::Excluded {},
        .qora = QORAAuditContext { .nextStep = key, .goal = goal, .thenRoute = then },
    };
}

// One row of the routing table: the three arguments given to route() and the single screen it must
// append. `name` appears in the trace of a failure.
struct RouteCase {
    const char *name;
    QString key;
    OfferRoute offer;
    std::optional<QString> goal;
    Screen expected;
};

TEST_F(NextStepQuestion, route_appends_the_one_screen_the_choice_leads_to)
{
    const OfferRoute course = OfferRoute::Content { QStringLiteral("java_course") };
    // The key matters just for audits, where it picks the entry: "course" and "build_software"
    // have their own, and anything else, even "Course" with a capital, falls to nextStepNotSure.
    // For the other offers the route alone decides, so the key "anything" with Content "x" still
    // gives ContentOffer "x". A goal reaches the audit context but leaves the other screens
    // unchanged.
    const RouteCase cases[] = {
        { "content offer, whatever the key", QStringLiteral("course"), course, std::nullopt,
            Screen::ContentOffer { QStringLiteral("java_course") } },
        { "content offer with a goal", QStringLiteral("anything"),
            OfferRoute::Content { QStringLiteral("x") }, QStringLiteral("learn"),
            Screen::ContentOffer { QStringLiteral("x") } },
        { "course audit, then guided help", QStringLiteral("course"),
            OfferRoute::Audit::followedBy(OfferRoute::GuidedHelpWTP {}), std::nullopt,
            Screen::Audit { nextStepAudit(AuditEntry::nextStepCourse, QStringLiteral("course"),
                std::nullopt, OfferRoute::GuidedHelpWTP {}) } },
        { "build-software audit with a goal, then a content offer",
            QStringLiteral("build_software"), OfferRoute::Audit::followedBy(course),
            QStringLiteral("build"),
            Screen::Audit { nextStepAudit(AuditEntry::nextStepBuildSoftware,
                QStringLiteral("build_software"), QStringLiteral("build"), course) } },
        { "any other key audits as not sure, then home", QStringLiteral("maybe"),
            OfferRoute::Audit {}, std::nullopt,
            Screen::Audit { nextStepAudit(AuditEntry::nextStepNotSure, QStringLiteral("maybe"),
                std::nullopt, std::nullopt) } },
        { "keys match exactly", QStringLiteral("Course"), OfferRoute::Audit {}, std::nullopt,
            Screen::Audit { nextStepAudit(AuditEntry::nextStepNotSure, QStringLiteral("Course"),
                std::nullopt, std::nullopt) } },
        { "audit then audit", QStringLiteral("course"),
            OfferRoute::Audit::followedBy(OfferRoute::Audit {}), std::nullopt,
            Screen::Audit { nextStepAudit(AuditEntry::nextStepCourse, QStringLiteral("course"),
                std::nullopt, OfferRoute::Audit {}) } },
        { "guided help", QStringLiteral("stuck"), OfferRoute::GuidedHelpWTP {}, std::nullopt,
            Screen::GuidedHelpOffer {} },
        { "AI coding", QStringLiteral("ai"), OfferRoute::AICodingInterest {},
            QStringLiteral("build"), Screen::AICodingOffer {} },
    };
    build();
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from two screens tells appending from replacing: the path must grow to exactly
        // three, with the first two intact. Setting it again for each case keeps one case's screen
        // out of the next.
        navigation()->setPath({ Screen::Diagnose {}, Screen::NextStep {} });
        view->route(c.key, c.offer, c.goal);
        EXPECT_EQ(navigation()->path(),
            (QList<Screen> { Screen::Diagnose {}, Screen::NextStep {}, c.expected }));
    }
}

TEST_F(NextStepQuestion, shows_the_question_in_the_frame_with_a_disabled_show_next_step)
{
    build();
    EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("What would help most now?"));
    // shownText gives the text as the user reads it, so the comparison does not depend on how the
    // label stores its formatting.
    EXPECT_EQ(test::shownText(view->scaffold()->explainerLabel()),
        QStringLiteral("Java is ready. Pick what comes next, or see the guide."));
    EXPECT_TRUE(view->scaffold()->titleLabel()->objectName().isEmpty());

    // Joining name and label, as in "next-step-option-ai=Try AI coding tools", checks in one
    // comparison the order of the rows, their number, and that each name is built from the
    // option's key.
    QStringList rows;
    for (const OptionRow *row : view->findChildren<OptionRow *>())
        rows.append(row->objectName() + u'=' + row->label());
    EXPECT_EQ(rows,
        (QStringList { QStringLiteral("next-step-option-course=Take a course"),
            QStringLiteral("next-step-option-build_software=Build software"),
            QStringLiteral("next-step-option-stuck=I'm still stuck"),
            QStringLiteral("next-step-option-ai=Try AI coding tools"),
            QStringLiteral("next-step-option-docs=Read the docs") }));
    QPushButton *button = view->continueButton();
    EXPECT_EQ(button->objectName(), QStringLiteral("next-step-continue"));
    EXPECT_EQ(button->text(), QStringLiteral("Show next step"));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(NextStepQuestion, return_does_nothing_until_an_option_is_chosen)
{
    build();
    // The window must be active before keys are sent, because Qt matches window shortcuts just in
    // the active window. Without the wait, the first check could pass merely because the key went
    // nowhere.
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // With no choice made, Return must leave both traces untouched: no screen on the path and no
    // event.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(navigation()->path().isEmpty());
    EXPECT_TRUE(recorded.events().isEmpty());

    click(QStringLiteral("stuck"));
    EXPECT_TRUE(view->optionRow(QStringLiteral("stuck"))->isSelected());
    EXPECT_TRUE(view->continueButton()->isEnabled());
    // The same key now goes through, which also proves that the earlier silence came from the
    // missing choice and not from a lost key press.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(navigation()->path(), QList<Screen> { Screen::GuidedHelpOffer {} });
}

TEST_F(NextStepQuestion, continue_records_the_choice_reports_it_and_routes_by_it)
{
    build();
    click(QStringLiteral("ai"));
    click(QStringLiteral("course")); // the last choice counts
    // Rows exclude one another: choosing "course" clears "ai", so one continue yields one key.
    EXPECT_FALSE(view->optionRow(QStringLiteral("ai"))->isSelected());
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);

    EXPECT_EQ(navigation()->selectedNextStep(), QStringLiteral("course"));
    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("next_step_selected") });
    // The whole object is compared, so `goal` must be present with an empty value even though no
    // goal was chosen; leaving the key out would fail.
    EXPECT_EQ(recorded.events().first().data,
        (JSONObject {
            { QStringLiteral("next_step"), JSONValue("course") },
            { QStringLiteral("outcome"), JSONValue("ready") },
            { QStringLiteral("goal"), JSONValue() },
            { QStringLiteral("surface"), JSONValue("after_fix") },
        }));
    // The product routes "course" to an audit followed by the course offer. The audit is the one
    // screen appended now, and the offer travels inside its context as `thenRoute`.
    EXPECT_EQ(navigation()->path(),
        QList<Screen> {
            Screen::Audit { nextStepAudit(AuditEntry::nextStepCourse, QStringLiteral("course"),
                std::nullopt, OfferRoute::Content { QStringLiteral("java_course") }) } });
}

TEST_F(NextStepQuestion, the_goal_chosen_earlier_travels_with_the_event_and_the_audit)
{
    // Sets the goal directly on the navigation, which is where the view picks it up; no goal
    // screen is needed.
    navigation()->setSelectedGoal(QStringLiteral("build"));
    build();
    click(QStringLiteral("build_software"));
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    // "build_software" audits and then goes home, so the last argument is empty, while the goal
    // "build" travels along.
    EXPECT_EQ(navigation()->path(),
        QList<Screen> { Screen::Audit { nextStepAudit(AuditEntry::nextStepBuildSoftware,
            QStringLiteral("build_software"), QStringLiteral("build"), std::nullopt) } });
    // Coming back with the back control and continuing again reports and navigates again.
    navigation()->setPath({});
    // The same view is reused with its earlier choice still in place, so this checks that
    // continuing once does not block a second choice.
    click(QStringLiteral("stuck"));
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);

    const QList<test::RecordedEvents::Event> events = recorded.events();
    ASSERT_EQ(events.size(), 2);
    // The outcome follows the chosen option: "stuck" reports "still_blocked", where "course"
    // reports "ready" in the test above. The stored next step is overwritten by the second choice.
    EXPECT_EQ(events[0].data.value(QStringLiteral("goal")), JSONValue("build"));
    EXPECT_EQ(events[1].data.value(QStringLiteral("outcome")), JSONValue("still_blocked"));
    EXPECT_EQ(events[1].data.value(QStringLiteral("next_step")), JSONValue("stuck"));
    EXPECT_EQ(navigation()->selectedNextStep(), QStringLiteral("stuck"));
    EXPECT_EQ(navigation()->path(), QList<Screen> { Screen::GuidedHelpOffer {} });
}

} // namespace
} // namespace qora
