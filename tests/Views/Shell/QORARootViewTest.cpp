/*
 * Drives a real root window from the consent screen to the welcome screen and on to pushed
 * screens, checking what is shown, which processes run and which usage events are sent. The bundle
 * supplies the services the root is built from and keeps the stored consent and the list of
 * process calls, while a scoped recorder catches events by name and data. Consent and fixture mode
 * therefore have to be set on the bundle before the root is created. Launch reporting arrives
 * later through the event loop, so tests wait for it before they count events or read the profile.
 */
#include "QORAEngine/Views/Shell/QORARootView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Shell/ConsentView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

class RootView : public ::testing::Test {
protected:
    // The root goes first, while the bundle and the recorder it works with still exist. Deleting
    // it by hand does not run deletions queued with deleteLater(), so those are flushed here too;
    // otherwise they could run in a later test, after this fixture's members are gone.
    ~RootView() override
    {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Without a profile the root gets nullopt: it then probes for one when fixture mode is off,
    // and launches with empty data when it is on. The fixture keeps ownership of the returned
    // pointer, which is valid until the next call or the end of the test.
    QORARootView *show(std::optional<SystemProfile> profile = std::nullopt)
    {
        // On a repeated call the new root is complete before the assignment destroys the previous
        // one, so both exist for a moment.
        root = std::make_unique<QORARootView>(bundle.services(), std::move(profile));
        root->resize(720, 720);
        root->show();
        // Focus and keyboard tests need an active window, since QApplication::focusWidget() is
        // null without one. The wait below is an EXPECT because an ASSERT cannot be used in a
        // function that returns a value.
        QApplication::setActiveWindow(root.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        return root.get();
    }

    int launches() const { return int(recorded.names().count(QStringLiteral("app_launched"))); }
    // Returns at once if a launch was recorded earlier, so it proves a first launch but cannot
    // detect a second; for that, compare launches() with 1.
    bool waitForLaunch()
    {
        return test::waitUntil([this] { return launches() > 0; });
    }
    // Compares the whole executable string, so a caller passes the full path, as in
    // "/usr/bin/uname"; a bare "uname" would count nothing.
    qsizetype callsTo(const QString &executable) const
    {
        qsizetype count = 0;
        for (const test::ProcessCall &call : bundle.processRunner->calls())
            count += call.executable == executable ? 1 : 0;
        return count;
    }
    // The widget must be a descendant of the root, as mapTo() requires. Pending layout requests
    // are delivered first, because a screen that was just swapped in may still have its old
    // geometry.
    int topInRoot(QWidget *widget) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return widget->mapTo(root.get(), QPoint(0, 0)).y();
    }
    // Keeps the order in which the accessible tree is walked, so comparing the result with a list
    // checks the reading order as well as the names.
    QStringList headings() const
    {
        QStringList names;
        for (const test::AccessibleNode &node : test::accessibleNodes(root.get()))
            if (node.role == QAccessible::Heading)
                names.append(node.name);
        return names;
    }
    // A name made only of spaces counts as missing. EXPECT lets the loop go on, so one run reports
    // all unnamed controls with their class and object name.
    void expectEveryControlNamed() const
    {
        for (const test::AccessibleNode &node : test::accessibleNodes(root.get())) {
            if (test::isControlRole(node.role)) {
                EXPECT_FALSE(node.name.trimmed().isEmpty())
                    << node.object->metaObject()->className() << " "
                    << node.object->objectName().toStdString();
            }
        }
    }
    // Measures labels and buttons at any depth, but only visible ones, so it has to be called
    // again after each change of screen. The limit of 4.5 to 1 is the WCAG AA contrast for text of
    // normal size.
    void expectEveryTextLegible() const
    {
        QList<QWidget *> texts;
        for (QLabel *label : root->findChildren<QLabel *>())
            texts.append(label);
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
            texts.append(button);
        for (QWidget *widget : texts) {
            if (!widget->isVisible())
                continue;
            // A status that is only spoken draws nothing.
            if (const auto *status = qobject_cast<Accessibility::StatusText *>(widget); status
                && status->presentation() == Accessibility::StatusText::Presentation::spokenOnly)
                continue;
            EXPECT_GE(test::drawnTextContrast(widget), 4.5)
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so callers still check
    // welcomeView() themselves before they use it.
    void pressContinue()
    {
        ASSERT_NE(root->consentView(), nullptr);
        QTest::mouseClick(
            root->findChild<QPushButton *>(QStringLiteral("consent-continue")), Qt::LeftButton);
    }

    // Declaration order matters: members are destroyed from last to first, so the recorder, whose
    // callback writes into this object, is gone before the events are.
    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    test::FixtureBundle bundle;
    std::unique_ptr<QORARootView> root;
};

TEST_F(RootView, a_first_run_probes_and_reports_nothing_until_continue_then_profiles_and_launches)
{
    // Turned off so that the start-up profile really goes through the bundle's process runner,
    // whose calls are counted below.
    bundle.isFixtureMode = false;
    show();

    ASSERT_NE(root->consentView(), nullptr);
    EXPECT_TRUE(root->consentView()->isVisible());
    EXPECT_EQ(root->navigationStack(), nullptr);
    // Start-up work that was wrongly queued before consent gets its chance to run here; without
    // this the two empty lists below would prove little.
    EXPECT_FALSE(root->hasConsented());
    QCoreApplication::processEvents();
    EXPECT_TRUE(bundle.processRunner->calls().isEmpty());
    EXPECT_TRUE(recorded.events().isEmpty());

    pressContinue();
    // Nothing is awaited between the click and these checks: consent is stored and the screens are
    // exchanged within the click itself. Only the profile and the launch event come later.
    EXPECT_TRUE(bundle.consentStored());
    EXPECT_TRUE(root->hasConsented());
    ASSERT_NE(root->welcomeView(), nullptr);
    EXPECT_TRUE(root->welcomeView()->isVisible());
    EXPECT_EQ(root->consentView(), nullptr);

    ASSERT_TRUE(waitForLaunch());
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("consent_given"), QStringLiteral("app_launched") }));
    // One call to uname stands for one run of the profile: a second probe would make it 2.
    EXPECT_EQ(callsTo(QStringLiteral("/usr/bin/uname")), 1);
    ASSERT_TRUE(root->profile().has_value());
    EXPECT_EQ(recorded.events().last().data, TelemetryEvents::appLaunched(root->profile()).data);
    EXPECT_EQ(root->environment()->systemProfile(), root->profile());
}

TEST_F(RootView, a_later_run_shows_the_welcome_screen_at_once_and_launches_after_one_profile)
{
    bundle.isFixtureMode = false;
    bundle.storeConsent();
    // Built by hand instead of with show(), because the spy needs the root's environment and must
    // be connected before the window appears. show() runs the event loop while it waits for
    // activation, and the profile could be published before the spy listened.
    root = std::make_unique<QORARootView>(bundle.services(), std::nullopt);
    QSignalSpy republished(root->environment(), &ViewEnvironment::systemProfileChanged);
    root->show();

    EXPECT_EQ(root->consentView(), nullptr);
    ASSERT_NE(root->welcomeView(), nullptr);
    EXPECT_TRUE(root->welcomeView()->isVisible());

    ASSERT_TRUE(waitForLaunch());
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("app_launched") });
    EXPECT_EQ(callsTo(QStringLiteral("/usr/bin/uname")), 1);
    EXPECT_EQ(republished.count(), 1);
    ASSERT_TRUE(root->profile().has_value());
    EXPECT_EQ(recorded.events().first().data, TelemetryEvents::appLaunched(root->profile()).data);
}

TEST_F(RootView, fixture_mode_reports_the_prepared_profile_without_probing)
{
    bundle.storeConsent();
    show(test::preparedProfile());

    ASSERT_TRUE(waitForLaunch());
    EXPECT_TRUE(bundle.processRunner->calls().isEmpty());
    EXPECT_EQ(bundle.http->requestCount(), 0);
    // The profile handed in must come through unchanged, and the event data below is derived from
    // it: for example macos_major is the number 14, not a string, and has_sdkman is sent as false
    // instead of being left out.
    EXPECT_EQ(root->profile(), test::preparedProfile());
    const JSONObject data = recorded.events().first().data;
    EXPECT_EQ(data.value(QStringLiteral("arch")), JSONValue(QStringLiteral("arm64")));
    EXPECT_EQ(data.value(QStringLiteral("macos_major")), JSONValue(14));
    EXPECT_EQ(data.value(QStringLiteral("has_homebrew")), JSONValue(true));
    EXPECT_EQ(data.value(QStringLiteral("has_sdkman")), JSONValue(false));
}

TEST_F(RootView, fixture_mode_without_a_profile_launches_with_empty_data)
{
    bundle.storeConsent();
    show();

    ASSERT_TRUE(waitForLaunch());
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("app_launched") });
    // With neither a profile nor probing the launch is still reported, but without any data, and
    // the root's profile stays unset.
    EXPECT_TRUE(recorded.events().first().data.isEmpty());
    EXPECT_TRUE(bundle.processRunner->calls().isEmpty());
    EXPECT_FALSE(root->profile().has_value());
}

TEST_F(RootView, return_and_enter_on_the_consent_screen_continue_like_the_button)
{
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        SCOPED_TRACE(key);
        // Consent stored by the first key would make the second pass skip the consent screen, and
        // its events would add to the expected list, so both are renewed.
        bundle = test::FixtureBundle();
        recorded.clear();
        show(test::preparedProfile());
        ASSERT_NE(root->consentView(), nullptr);

        // The key is sent to the root, not to the button, so Continue must work without the button
        // having the focus.
        QTest::keyClick(root.get(), key);

        EXPECT_TRUE(bundle.consentStored());
        EXPECT_EQ(root->consentView(), nullptr);
        ASSERT_NE(root->welcomeView(), nullptr);
        EXPECT_TRUE(root->welcomeView()->isVisible());
        ASSERT_TRUE(waitForLaunch());
        EXPECT_EQ(recorded.names(),
            (QStringList { QStringLiteral("consent_given"), QStringLiteral("app_launched") }));
    }
}

TEST_F(RootView, the_root_cannot_be_made_smaller_than_720_by_700)
{
    for (const bool consented : { false, true }) {
        SCOPED_TRACE(consented);
        bundle = test::FixtureBundle();
        if (consented)
            bundle.storeConsent();
        show(test::preparedProfile());
        EXPECT_EQ(root->minimumSize(), QSize(720, 700));
        // Qt bounds a resize by the minimum size, so 400 by 300 becomes 720 by 700, while 900 by
        // 800 below is taken as it is. The loop checks this with the consent screen and with the
        // welcome screen.
        root->resize(400, 300);
        EXPECT_EQ(root->size(), QSize(720, 700));
        root->resize(900, 800);
        EXPECT_EQ(root->size(), QSize(900, 800));
    }
}

// One route to push; the name only labels a failure through SCOPED_TRACE.
struct RouteCase {
    const char *name;
    Screen screen;
};

TEST_F(RootView, the_router_gives_every_screen_case_its_own_new_screen_with_the_back_control)
{
    bundle.storeConsent();
    show(test::preparedProfile());
    const RouteCase cases[] = {
        { "diagnose", Screen::Diagnose {} },
        { "audit",
            Screen::Audit { AuditContext { .entry = AuditEntry::heuristic,
                .completionSurface = CompletionSurface::Prompt { BuildIntentSurface::postFix },
                .qora = std::nullopt } } },
        { "nextStep", Screen::NextStep {} },
        { "contentOffer", Screen::ContentOffer { QStringLiteral("course") } },
        { "guidedHelpOffer", Screen::GuidedHelpOffer {} },
        { "aiCodingOffer", Screen::AICodingOffer {} },
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        root->navigation()->push(c.screen);
        QWidget *top = root->navigationStack()->topScreen();
        ASSERT_NE(top, nullptr);
        EXPECT_NE(top, root->welcomeView());
        EXPECT_TRUE(top->isVisible());
        // The welcome screen is hidden under the pushed one, not destroyed, so the same view can
        // be shown again after Back.
        EXPECT_FALSE(root->welcomeView()->isVisible());
        EXPECT_TRUE(root->navigationStack()->backButton()->isVisible());

        // Back must empty the path, which also gives the next case the welcome screen to start
        // from.
        QTest::mouseClick(root->navigationStack()->backButton(), Qt::LeftButton);
        EXPECT_TRUE(root->navigation()->path().isEmpty());
        EXPECT_TRUE(root->welcomeView()->isVisible());
    }

    // The Java product has no next-step question: its entry shows an empty screen.
    std::unique_ptr<QWidget> nextStep(root->destination(Screen::NextStep {}));
    EXPECT_NE(qobject_cast<EmptyScreen *>(nextStep.get()), nullptr);
    // destination() hands a new widget to its caller, who owns it. Both are alive when compared,
    // since a widget made after the first was deleted could reuse its address.
    std::unique_ptr<QWidget> first(root->destination(Screen::Diagnose {}));
    std::unique_ptr<QWidget> second(root->destination(Screen::Diagnose {}));
    EXPECT_NE(first.get(), second.get());
}

TEST_F(RootView, emptying_the_path_from_any_depth_shows_the_welcome_screen_without_a_second_launch)
{
    bundle.storeConsent();
    show(test::preparedProfile());
    // The first launch has to be recorded before navigating, so that the final count of 1 can only
    // be broken by a second one.
    ASSERT_TRUE(waitForLaunch());

    QTest::mouseClick(
        root->findChild<QPushButton *>(QStringLiteral("welcome-diagnose-button")), Qt::LeftButton);
    EXPECT_EQ(root->navigation()->path(), QList<Screen> { Screen::Diagnose {} });

    for (int depth = 1; depth <= 3; ++depth) {
        SCOPED_TRACE(depth);
        QList<Screen> path;
        for (int i = 0; i < depth; ++i)
            path.append(Screen::ContentOffer { QString::number(i) });
        // setPath() replaces the whole path: the first round swaps the Diagnose entry for one
        // offer, giving 1 screen and not 2, and the third gives the offers "0", "1" and "2".
        root->navigation()->setPath(path);
        ASSERT_EQ(root->navigationStack()->entryScreens().size(), depth);

        root->navigation()->returnToStart();
        EXPECT_TRUE(root->welcomeView()->isVisible());
        EXPECT_FALSE(root->navigationStack()->backButton()->isVisible());
    }
    // Lets a start-up run that was queued by returning to the welcome screen take place before the
    // runs are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->startUpTask()->runCount(), 1);
    EXPECT_EQ(launches(), 1);
}

TEST_F(RootView, writes_screenshots_of_the_consent_and_welcome_screens)
{
    show(test::preparedProfile());
    const QString consent = test::saveScreenshot(root.get(), QStringLiteral("consent"));
    pressContinue();
    const QString welcome = test::saveScreenshot(root.get(), QStringLiteral("welcome"));
    // One press of Tab moves the focus by keyboard, so the next picture shows the welcome screen
    // in that state.
    test::tabThrough(root.get(), 1);
    const QString focused
        = test::saveScreenshot(root.get(), QStringLiteral("welcome-keyboard-focus"));
    root->navigation()->push(Screen::Diagnose {});
    const QString pushed = test::saveScreenshot(root.get(), QStringLiteral("pushed-screen-back"));

    for (const QString &path : { consent, welcome, focused, pushed }) {
        const QImage image(path);
        // The files are read back from disk. An image that cannot be loaded has size 0 by 0, so
        // this also fails when a screenshot was not written.
        EXPECT_EQ(image.size(), QSize(720, 720)) << path.toStdString();
    }
}

TEST_F(RootView, the_headline_stays_in_place_when_consent_gives_way_to_welcome)
{
    show(test::preparedProfile());
    // Read before Continue is pressed, because consentView() is null afterwards.
    const int consentHeadline = topInRoot(root->consentView()->headline());
    pressContinue();
    EXPECT_EQ(topInRoot(root->welcomeView()->scaffold()->titleLabel()), consentHeadline);
}

TEST_F(RootView, tab_goes_from_control_to_control_and_no_text_takes_the_focus)
{
    show(test::preparedProfile());
    // The screen's title has the focus, without a ring; Return presses Continue from there.
    EXPECT_EQ(QApplication::focusWidget(), root->consentView()->headline());
    // Four presses for two expected stops go round past both, so a further stop, such as a label
    // that takes the focus, would turn up in the set. Sets drop the repeats and ignore the order.
    const QList<QWidget *> onConsent = test::tabThrough(root.get(), 4);
    const QSet<QWidget *> consentStops(onConsent.cbegin(), onConsent.cend());
    EXPECT_EQ(consentStops,
        (QSet<QWidget *> {
            root->consentView()->privacyLink(), root->consentView()->continueButton() }));

    // Continue by keyboard, as a keyboard user does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_NE(root->welcomeView(), nullptr);
    // The focus has to move to the new title; it must not stay behind on a control of the consent
    // screen that has gone.
    EXPECT_EQ(QApplication::focusWidget(), root->welcomeView()->scaffold()->titleLabel());
    EXPECT_FALSE(root->welcomeView()->scaffold()->titleLabel()->textInteractionFlags().testFlag(
        Qt::TextSelectableByKeyboard))
        << "no caret in the welcome headline";

    const QList<QWidget *> onWelcome = test::tabThrough(root.get(), 4);
    const QSet<QWidget *> welcomeStops(onWelcome.cbegin(), onWelcome.cend());
    EXPECT_EQ(welcomeStops,
        (QSet<QWidget *> { root->welcomeView()->diagnoseButton(),
            root->welcomeView()->scaffold()->footerLink() }));
}

TEST_F(RootView, assistive_technology_finds_named_controls_headings_and_whole_bullet_items)
{
    show(test::preparedProfile());
    EXPECT_EQ(headings(),
        (QStringList { QStringLiteral("Welcome to Veltrim for Java"),
            QStringLiteral("What this app does"),
            QStringLiteral("Your privacy and Mac integrity are respected") }));
    expectEveryControlNamed();
    QStringList texts;
    for (const test::AccessibleNode &node : test::accessibleNodes(root.get()))
        if (node.role == QAccessible::StaticText)
            texts.append(node.name);
    // A bullet must not be a text of its own: the sign and its sentence are read as one item, as
    // the next check shows for one of them.
    EXPECT_FALSE(texts.contains(QStringLiteral("\u2022")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\u2022 Usage events are anonymous.")));

    pressContinue();
    // A single heading remains, so the consent screen's headings must have left the accessible
    // tree along with it.
    EXPECT_EQ(headings(), QStringList { QStringLiteral("Veltrim for Java") });
    expectEveryControlNamed();

    root->navigation()->push(Screen::Diagnose {});
    expectEveryControlNamed();
    bool backFound = false;
    // Role and name have to match on the same node; a label that reads "Back" would not do.
    for (const test::AccessibleNode &node : test::accessibleNodes(root.get()))
        backFound |= node.role == QAccessible::Button && node.name == QStringLiteral("Back");
    EXPECT_TRUE(backFound);
}

TEST_F(RootView, every_text_on_the_first_screens_is_drawn_at_4_5_to_1)
{
    show(test::preparedProfile());
    // Repeated after each step because hidden widgets are skipped: the welcome texts can be
    // measured only once Continue is pressed, and those of the pushed screen only while it is on
    // top.
    expectEveryTextLegible();
    pressContinue();
    expectEveryTextLegible();
    root->navigation()->push(Screen::Diagnose {});
    expectEveryTextLegible();
}

} // namespace
} // namespace qora
