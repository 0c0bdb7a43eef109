/*
 * Tests the three offer screens, for content, guided help and AI coding, both with a product that
 * has no offer catalogue and with one that does. A shared fixture shows one screen at a time and
 * collects what it causes: telemetry events, opened web addresses and changes of the navigation
 * path. Without a catalogue the screens fall back to built-in texts and send no events. With one,
 * showing a screen reports it once, and pressing a button reports the action before its effect
 * follows. Next step and goal are set on the navigation before a screen is shown, since the event
 * sent on showing carries them.
 */
#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Offers/AICodingInterestView.h"
#include "QORAEngine/Views/Offers/ContentOfferView.h"
#include "QORAEngine/Views/Offers/GuidedHelpOfferView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

// The members are public because the lambdas in the fallback table call show() on a fixture
// reference from outside the class.
class OfferScreens : public ::testing::Test {
public:
    // Creates a screen of the given type, shows it and hands ownership to `screen`. The returned
    // pointer keeps the concrete type, but it is valid just until the next call, which destroys
    // the screen it points to.
    template <class View> View *show(const QString &offerID)
    {
        auto owned = std::make_unique<View>(offerID, &environment);
        View *view = owned.get();
        view->resize(720, 680);
        view->show();
        // The new screen is already visible when this assignment destroys the previous one, so for
        // a moment both exist.
        screen = std::move(owned);
        return view;
    }
    AppNavigation *navigation() const { return environment.navigation(); }
    /// The visible push buttons of the screen's own controls, as "objectName=text".
    QStringList buttons() const
    {
        // A button without an object name is listed as "=text", which is how the Done button of
        // the guided help notice appears. Comparing the full list therefore also catches a button
        // that should have been hidden.
        QStringList shown;
        for (const QPushButton *button : screen->findChildren<QPushButton *>()) {
            // The frame's footer link is the same on every screen.
            if (button->isVisibleTo(screen.get()) && !qobject_cast<const LinkButton *>(button))
                shown.append(button->objectName() + u'=' + button->text());
        }
        return shown;
    }
    // Finds the button by name and insists that it is visible, so a test cannot press something
    // the user could not see. A failed ASSERT ends this helper, not the calling test.
    void press(const QString &identifier)
    {
        auto *button = screen->findChild<QPushButton *>(identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        ASSERT_TRUE(button->isVisible()) << identifier.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Sets a path first, so that going home is a visible change.
    void awayFromHome() { navigation()->setPath({ Screen::Diagnose {}, Screen::NextStep {} }); }

    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
        // `order` is one timeline shared by events and, in the content offer test, by page opening
        // and navigation, so that their sequence can be compared. Clearing `recorded` does not
        // clear it.
        order.append(name);
    } };
    test::OpenedURLs opened;
    test::FixtureBundle bundle;
    ViewEnvironment environment { bundle.services(), nullptr };
    std::unique_ptr<QWidget> screen;
    QStringList order;
};

// One offer screen with what it must display without a catalogue. `show` returns the common base
// pointer, so that screens of three different types fit in one table, and `dismiss` names the
// button that leads home.
struct FallbackCase {
    const char *name;
    std::function<OfferView *(OfferScreens &)> show;
    QString title;
    QString explainer;
    QStringList buttons;
    QString dismiss;
};

// Installs no product of its own, so the screens see the default configuration. The separate type
// also gives these tests their own suite name.
class OfferScreensWithoutCatalogue : public OfferScreens { };

TEST_F(OfferScreensWithoutCatalogue, show_their_fallback_texts_send_nothing_and_go_home)
{
    // Guards the premise of the test: with a catalogue in place, the screens would take their
    // texts from there.
    ASSERT_TRUE(ProductConfig::current().offerCatalog.isEmpty());
    // Two fallbacks offer just a way out. Guided help keeps its primary button as well, because
    // that button leads to a notice inside the screen and needs no web page.
    const FallbackCase cases[] = {
        { "content",
            [](OfferScreens &s) { return s.show<ContentOfferView>(QStringLiteral("course")); },
            QStringLiteral("You're all set"), QStringLiteral("Java is set up and verified."),
            { QStringLiteral("offer-course-dismiss=Done — back to home") },
            QStringLiteral("offer-course-dismiss") },
        { "guided help",
            [](OfferScreens &s) {
                return s.show<GuidedHelpOfferView>(QStringLiteral("guided_help_plan"));
            },
            QStringLiteral("Still stuck?"), QStringLiteral("We can help."),
            { QStringLiteral("offer-guided_help_plan-primary=Get my setup plan ($2)"),
                QStringLiteral("offer-guided_help_plan-dismiss=No thanks") },
            QStringLiteral("offer-guided_help_plan-dismiss") },
        { "AI coding",
            [](OfferScreens &s) {
                return s.show<AICodingInterestView>(QStringLiteral("ai_coding_setup"));
            },
            QStringLiteral("Build with AI?"), QStringLiteral("We can help you set that up."),
            { QStringLiteral("offer-ai_coding_setup-dismiss=No thanks") },
            QStringLiteral("offer-ai_coding_setup-dismiss") },
    };
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts two screens on the path, so that the empty path after the dismissal is caused by
        // the press.
        awayFromHome();
        OfferView *view = c.show(*this);
        EXPECT_EQ(view->scaffold()->titleLabel()->text(), c.title);
        EXPECT_EQ(test::shownText(view->scaffold()->explainerLabel()), c.explainer);
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_FALSE(view->didEmitShown());

        press(c.dismiss);
        EXPECT_TRUE(navigation()->path().isEmpty());
        // The recorder is not cleared between cases, so an event sent by an earlier screen would
        // show up here too.
        EXPECT_TRUE(recorded.events().isEmpty());
        EXPECT_TRUE(opened.urls.isEmpty());
    }
}

TEST_F(OfferScreensWithoutCatalogue, guided_help_shows_the_notice_instead_and_then_goes_home)
{
    awayFromHome();
    auto *view = show<GuidedHelpOfferView>(QStringLiteral("guided_help_plan"));
    test::saveScreenshot(view, QStringLiteral("offers-guided-help-fallback"));
    press(QStringLiteral("offer-guided_help_plan-primary"));

    EXPECT_TRUE(view->showedUnavailable());
    // Both offer buttons have given way to one that has no object name, hence the entry that
    // begins with "=".
    EXPECT_EQ(buttons(), QStringList { QStringLiteral("=Done — back to home") });
    ASSERT_TRUE(view->notice()->isVisible());
    EXPECT_EQ(view->notice()->objectName(), QStringLiteral("offer-guided_help_plan-unavailable"));
    const auto *text = view->notice()->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
        QStringLiteral("Thanks — this isn't available yet. We're seeing how many people want it. "
                       "You haven't been charged, and we didn't collect any personal details."));
    // The two screens come from awayFromHome(); the notice must replace the buttons without
    // navigating.
    EXPECT_EQ(navigation()->path().size(), 2) << "the screen stays";
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_TRUE(opened.urls.isEmpty());
    test::saveScreenshot(view, QStringLiteral("offers-guided-help-notice"));

    // Clicked through the accessor because this button has no name that press() could look up.
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(navigation()->path().isEmpty());
    EXPECT_TRUE(recorded.events().isEmpty());
}

class OfferScreensFromCatalogue : public OfferScreens {
protected:
    // A member of the derived class is built after the members of the base, so the catalogue
    // arrives after the environment but before the test body creates a screen.
    test::ScopedProductConfig product { test::promptsProduct() };
};

// The full payload expected when an offer is shown. The last two parameters are JSON values rather
// than strings, so that a test can expect an empty one where nothing was chosen; the key must be
// present either way.
JSONObject shownData(const QString &id, const QString &surface, const QString &reason,
    const JSONValue &nextStep, const JSONValue &goal)
{
    return {
        { QStringLiteral("offer_id"), id },
        { QStringLiteral("offer_surface"), surface },
        { QStringLiteral("eligibility_reason"), reason },
        { QStringLiteral("next_step"), nextStep },
        { QStringLiteral("goal"), goal },
    };
}

// The full payload expected when a button of an offer is pressed. Unlike the event for showing, it
// has `action` and `result` but neither goal nor eligibility reason.
JSONObject actionData(const QString &id, const QString &surface, const QString &action,
    const JSONValue &result, const JSONValue &nextStep)
{
    return {
        { QStringLiteral("offer_id"), id },
        { QStringLiteral("offer_surface"), surface },
        { QStringLiteral("action"), action },
        { QStringLiteral("result"), result },
        { QStringLiteral("next_step"), nextStep },
    };
}

TEST_F(OfferScreensFromCatalogue, a_content_offer_reports_opens_its_page_then_goes_home)
{
    // Must come before show(), which already sends offer_shown with these two values.
    navigation()->setSelectedNextStep(QStringLiteral("docs"));
    navigation()->setSelectedGoal(QStringLiteral("learn"));
    awayFromHome();
    auto *view = show<ContentOfferView>(QStringLiteral("java_course"));
    EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("Learn Java step by step"));
    EXPECT_EQ(test::shownText(view->scaffold()->explainerLabel()),
        QStringLiteral("A free course that starts with java -version."));
    // In Qt button text a single & marks a mnemonic and && displays one ampersand, so the doubled
    // form here is what the user reads as "course & notes".
    EXPECT_EQ(buttons(),
        (QStringList { QStringLiteral("offer-java_course-primary=Open the course && notes"),
            QStringLiteral("offer-java_course-dismiss=Done — back to home") }));
    EXPECT_TRUE(view->primaryButton()->shortcut().isEmpty()) << "the & is no mnemonic";
    test::saveScreenshot(view, QStringLiteral("offers-content"));

    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("offer_shown") });
    EXPECT_EQ(recorded.events().first().data,
        shownData(QStringLiteral("java_course"), QStringLiteral("course_offer"),
            QStringLiteral("chose_course"), JSONValue("docs"), JSONValue("learn")));

    // Runs at the moment the path changes and notes how many pages were open by then, so
    // "opened:1" ahead of "home" proves that the page was opened first. It is connected after
    // awayFromHome(), whose own change would otherwise be in the list. Using the view as context
    // ends the connection when the view is destroyed.
    QObject::connect(navigation(), &AppNavigation::pathChanged, view, [&] {
        order.append(QStringLiteral("opened:") + QString::number(opened.urls.size()));
        order.append(QStringLiteral("home"));
    });
    press(QStringLiteral("offer-java_course-primary"));
    // The action is reported first, then the page opens, then the path is cleared, and exactly one
    // path change is allowed.
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("offer_shown"), QStringLiteral("offer_action"),
            QStringLiteral("opened:1"), QStringLiteral("home") }));
    EXPECT_EQ(opened.urls,
        QList<QUrl> { QUrl(QStringLiteral("https://learn.example/java?ref=veltrim")) });
    // A content offer leaves `result` empty, while the next step "docs" is repeated from the
    // navigation.
    EXPECT_EQ(recorded.events().last().data,
        actionData(QStringLiteral("java_course"), QStringLiteral("course_offer"),
            QStringLiteral("selected"), JSONValue(), JSONValue("docs")));
    EXPECT_TRUE(navigation()->path().isEmpty());
}

TEST_F(OfferScreensFromCatalogue, an_offer_without_a_web_page_has_no_primary_button_but_reports)
{
    // One offer has no destination and the other has one that is not a web address; both must look
    // the same to the user.
    for (const QString &id : { QStringLiteral("no_page"), QStringLiteral("local_app") }) {
        SCOPED_TRACE(id.toStdString());
        // Drops the events of the previous round, since the checks below expect exactly two per
        // offer.
        recorded.clear();
        awayFromHome();
        auto *view = show<ContentOfferView>(id);
        // The button is not created at all, rather than hidden, so code using primaryButton() has
        // to expect null.
        EXPECT_EQ(view->primaryButton(), nullptr);
        EXPECT_EQ(buttons(),
            QStringList { QStringLiteral("offer-%1-dismiss=Done — back to home").arg(id) });

        press(QStringLiteral("offer-%1-dismiss").arg(id));
        EXPECT_EQ(recorded.names(),
            (QStringList { QStringLiteral("offer_shown"), QStringLiteral("offer_action") }));
        EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("next_step")), JSONValue());
        EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("goal")), JSONValue());
        EXPECT_EQ(
            recorded.events().last().data.value(QStringLiteral("action")), JSONValue("dismissed"));
        EXPECT_EQ(recorded.events().last().data.value(QStringLiteral("next_step")), JSONValue());
        EXPECT_TRUE(navigation()->path().isEmpty());
    }
    // Checked after the loop, so it covers both offers, including the one whose destination exists
    // but must not be opened.
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(OfferScreensFromCatalogue, offer_shown_is_sent_once_however_often_the_screen_reappears)
{
    // The screen becomes visible three times, once inside show() and twice below, yet one event is
    // expected.
    auto *view = show<AICodingInterestView>(QStringLiteral("ai_coding_setup"));
    view->hide();
    view->show();
    view->hide();
    view->show();
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("offer_shown") });
    EXPECT_TRUE(view->didEmitShown());
}

TEST_F(OfferScreensFromCatalogue, the_ai_coding_offer_reports_interest_and_opens_its_page)
{
    navigation()->setSelectedNextStep(QStringLiteral("ai"));
    awayFromHome();
    auto *view = show<AICodingInterestView>(QStringLiteral("ai_coding_setup"));
    EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("Set up AI coding tools"));
    EXPECT_EQ(buttons(),
        (QStringList { QStringLiteral("offer-ai_coding_setup-primary=Show me how"),
            QStringLiteral("offer-ai_coding_setup-dismiss=No thanks") }));
    test::saveScreenshot(view, QStringLiteral("offers-ai-coding"));

    press(QStringLiteral("offer-ai_coding_setup-primary"));
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl(QStringLiteral("https://ai.example/setup")) });
    EXPECT_TRUE(navigation()->path().isEmpty());
    ASSERT_EQ(recorded.names(),
        (QStringList { QStringLiteral("offer_shown"), QStringLiteral("offer_action") }));
    // No goal was set in this test, so the last value is empty while the next step is "ai".
    EXPECT_EQ(recorded.events().first().data,
        shownData(QStringLiteral("ai_coding_setup"), QStringLiteral("ai_offer"),
            QStringLiteral("has_editor"), JSONValue("ai"), JSONValue()));
    // This offer reports "interest" as its result, where the content offer leaves the value empty.
    EXPECT_EQ(recorded.events().last().data,
        actionData(QStringLiteral("ai_coding_setup"), QStringLiteral("ai_offer"),
            QStringLiteral("selected"), JSONValue("interest"), JSONValue("ai")));
}

TEST_F(OfferScreensFromCatalogue, the_ai_coding_dismissal_reports_and_goes_home_even_from_home)
{
    // Skips awayFromHome() on purpose: the path starts empty, and dismissing must still announce a
    // way home.
    auto *view = show<AICodingInterestView>(QStringLiteral("ai_coding_setup"));
    // Counts signals, because the path itself is empty before and after and could not show a
    // difference. Listeners may rely on the signal even when the path's content stays the same.
    QSignalSpy wentHome(navigation(), &AppNavigation::pathChanged);
    QTest::mouseClick(view->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(wentHome.count(), 1) << "the path was empty already";
    EXPECT_EQ(recorded.events().last().data,
        actionData(QStringLiteral("ai_coding_setup"), QStringLiteral("ai_offer"),
            QStringLiteral("dismissed"), JSONValue(), JSONValue()));
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(OfferScreensFromCatalogue, guided_help_records_interest_before_the_notice_and_sells_nothing)
{
    navigation()->setSelectedNextStep(QStringLiteral("stuck"));
    awayFromHome();
    auto *view = show<GuidedHelpOfferView>(QStringLiteral("guided_help_plan"));
    EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("Get a setup plan"));
    EXPECT_EQ(buttons(),
        (QStringList { QStringLiteral("offer-guided_help_plan-primary=Send me a plan ($2)"),
            QStringLiteral("offer-guided_help_plan-dismiss=No thanks") }));
    test::saveScreenshot(view, QStringLiteral("offers-guided-help"));
    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("offer_shown") });

    // Starts as true so that the check below also fails if the callback does not run at all.
    bool noticeAtEvent = true;
    // Removes offer_shown, so the list that follows holds just what the button causes.
    recorded.clear();
    // Takes over from the fixture's recorder while it lives: both write to `recorded`, yet a
    // single offer_action is expected below. It refers to `view` and `noticeAtEvent`, so it has to
    // be declared after them.
    TelemetryEvents::ScopedRecorder watching([&](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
        noticeAtEvent = view->notice()->isVisible();
    });
    press(QStringLiteral("offer-guided_help_plan-primary"));
    EXPECT_FALSE(noticeAtEvent) << "the event leaves before the notice shows";
    EXPECT_TRUE(view->notice()->isVisible());
    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("offer_action") });
    // The result "interest_no_fulfillment" sets this offer apart from the AI coding one, which
    // reports plain "interest".
    EXPECT_EQ(recorded.events().first().data,
        actionData(QStringLiteral("guided_help_plan"), QStringLiteral("guided_help"),
            QStringLiteral("selected"), JSONValue("interest_no_fulfillment"), JSONValue("stuck")));
    EXPECT_EQ(navigation()->path().size(), 2);

    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(navigation()->path().isEmpty());
    // The list still holds the one earlier event, so leaving through the notice does not count as
    // a second action or a dismissal.
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("offer_action") })
        << "Done reports nothing";
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(OfferScreensFromCatalogue, guided_help_dismissal_reports_and_goes_home)
{
    awayFromHome();
    show<GuidedHelpOfferView>(QStringLiteral("guided_help_plan"));
    press(QStringLiteral("offer-guided_help_plan-dismiss"));
    EXPECT_TRUE(navigation()->path().isEmpty());
    // A dismissal has an empty result, and the next step is empty too because none was set here.
    EXPECT_EQ(recorded.events().last().data,
        actionData(QStringLiteral("guided_help_plan"), QStringLiteral("guided_help"),
            QStringLiteral("dismissed"), JSONValue(), JSONValue()));
}

TEST_F(OfferScreensWithoutCatalogue, writes_screenshots_of_the_fallback_screens)
{
    show<ContentOfferView>(QStringLiteral("course"));
    // Each picture is taken before the next show() call, which destroys the current screen.
    test::saveScreenshot(screen.get(), QStringLiteral("offers-content-fallback"));
    show<AICodingInterestView>(QStringLiteral("ai_coding_setup"));
    test::saveScreenshot(screen.get(), QStringLiteral("offers-ai-coding-fallback"));
    EXPECT_TRUE(recorded.events().isEmpty());
}

} // namespace
} // namespace qora
