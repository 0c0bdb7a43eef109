/*
 * Walks through the whole application window once, from the goal question through a diagnosis and
 * the next-step question to an offer and back home. The fixture scripts a working Java 21 behind a
 * fake process runner and can hold one command, so that the progress screen can be examined while
 * the diagnosis waits. At each stop the test checks the navigation path and notes the screen
 * before clicking onward; on most stops it also checks where the focus rests. At the end it
 * compares the noted screens and the telemetry with the full expected sequences. The steps build
 * on one another, so their order cannot be changed freely.
 */
#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Diagnose/DiagnoseView.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Diagnose/StatusScaffolds.h"
#include "QORAEngine/Views/Offers/AICodingInterestView.h"
#include "QORAEngine/Views/Offers/GoalPromptView.h"
#include "QORAEngine/Views/Offers/NextStepView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Offers/PromptsTestProduct.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

// Used for both the scripted Java and the locator's listing, which must name the same directory
// for the two answers to fit together.
const QString home21
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

// A Mac whose Java 21 works with JAVA_HOME set, in a product that asks both questions and carries
// offers. The diagnose screen profiles it itself (no fixture mode); its Java locator can be held
// so that the screen is seen while it diagnoses.
class PromptsWalk : public test::AuditScreenTest {
protected:
    // Prepares the services and the scripted commands but builds no window; the test creates the
    // root view once these answers are in place.
    PromptsWalk()
    {
        useLiveServices();
        bundle.storeConsent();
        test::scriptWorkingJava(*bundle.processRunner, QStringLiteral("21.0.2"), home21);
    }
    ~PromptsWalk() override
    {
        // If a failed ASSERT ends the test while the locator is held, a command may still be
        // waiting on the latch. Opening it first lets that command finish before the root view is
        // destroyed.
        locator->open();
        root.reset();
    }

    /// From now on the Java locator answers only once the test opens `locator`.
    void holdJavaLocator()
    {
        // Answers just the call with exactly this path and the argument -V; other commands keep
        // their scripted replies. The lambda holds its own share of the latch and a copy of the
        // listing, so it does not reach back into the fixture.
        bundle.processRunner->onRun(
            test::FakeProcessRunner::exactly(
                QStringLiteral("/usr/libexec/java_home"), { QStringLiteral("-V") }),
            [latch = locator, listing = listing](const test::ProcessCall &call) {
                // Blocks this command until the latch opens. The call's stop token is passed along
                // so that the wait can take a cancelled command into account.
                latch->wait(call.stop);
                // The listing goes to standard error because that is where java_home -V prints it;
                // standard output stays empty.
                return ProcessResult {
                    .exitCode = 0, .standardOutput = {}, .standardError = listing
                };
            });
    }

    /// The visible control `identifier` inside `screen`.
    template <class Control = QAbstractButton>
    static Control *control(QWidget *screen, const QString &identifier)
    {
        // Several widgets may share a name, so the first one visible within the window is taken. A
        // helper that returns a value cannot use ASSERT, so a miss is recorded with ADD_FAILURE
        // and returned as null, which callers have to check.
        for (Control *candidate : screen->findChildren<Control *>(identifier))
            if (candidate->isVisibleTo(screen->window()))
                return candidate;
        ADD_FAILURE() << "no visible " << identifier.toStdString();
        return nullptr;
    }
    static void clickControl(QWidget *screen, const QString &identifier)
    {
        QAbstractButton *button = control(screen, identifier);
        ASSERT_NE(button, nullptr);
        // Qt drops clicks on a disabled button silently, so without this check the walk would fail
        // later and further from the cause.
        ASSERT_TRUE(button->isEnabled()) << identifier.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    /// Notes the screen on top of the stack as "<type> “<title>” <identifier>", the identifier
    /// being the control the walk leaves it by.
    void pass(QWidget *screen, ScreenScaffold *scaffold, const QString &wayOn)
    {
        // Must be called before the click that leaves the screen, since it requires the screen and
        // its way onward to be visible still.
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(scaffold, nullptr);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_NE(control(screen, wayOn), nullptr);
        // Every stop of the prompts and offers has a name for assistive technology.
        EXPECT_TRUE(test::AssistiveTechnology::unnamedStops(screen).isEmpty())
            << test::AssistiveTechnology::unnamedStops(screen).join(u'|').toStdString();
        // The class name includes its namespace, so an entry reads "qora::NextStepView “What would
        // help most now?” next-step-continue".
        passed.append(QString::fromLatin1(screen->metaObject()->className()) + QStringLiteral(" “")
            + scaffold->titleLabel()->text() + QStringLiteral("” ") + wayOn);
    }
    // The screen has made itself known: its title has the focus, which draws no ring.
    ::testing::AssertionResult focusRestsOnTheTitle(QWidget *screen) const
    {
        // Null when no window of the application is active, which is why the test activates the
        // root window first.
        QWidget *focus = QApplication::focusWidget();
        QLabel *title = Accessibility::firstHeading(screen);
        // The null check on the title matters: without it, a screen with no heading and no focus
        // would compare null with null and pass.
        if (title && focus == title)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the focus is on "
            << (focus ? focus->metaObject()->className()
                           + (u' ' + focus->objectName()).toStdString()
                      : std::string("nothing"));
    }
    QWidget *top() const { return root->navigationStack()->topScreen(); }
    AppNavigation *navigation() const { return root->navigation(); }

    const QString listing = test::javaHomeListing({ { QStringLiteral("21.0.2"), home21 } });
    // Shared with the lambda given to the process runner, so the latch lives as long as either
    // side needs it.
    std::shared_ptr<test::CommandLatch> locator = std::make_shared<test::CommandLatch>();
    // Declared before `root`, so the configuration is in force when the window is built and
    // outlasts it.
    test::ScopedProductConfig product { test::promptsProduct() };
    test::OpenedURLs opened;
    std::unique_ptr<QORARootView> root;
    QStringList passed;
};

TEST_F(PromptsWalk,
    a_goal_a_diagnosis_and_a_next_step_lead_to_an_offer_whose_page_opens_on_the_way_home)
{
    root = std::make_unique<QORARootView>(bundle.services(), std::nullopt);
    root->resize(720, 720);
    root->show();
    QApplication::setActiveWindow(root.get());
    // The later focus checks read the application's focus widget, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Waits for the launch event before going on, so that it is recorded ahead of the goal, as the
    // final sequence expects.
    ASSERT_TRUE(test::waitUntil([&] { return recorded.names().contains(u"app_launched"); }));

    // The welcome screen asks the goal question; nothing goes on before a choice.
    WelcomeView *welcome = root->welcomeView();
    ASSERT_NE(welcome->goalPrompt(), nullptr);
    // With a goal question, its continue button takes the place of the plain diagnose button,
    // which does not exist here.
    EXPECT_EQ(welcome->diagnoseButton(), nullptr);
    QAbstractButton *goalContinue = control(welcome, QStringLiteral("goal-continue"));
    ASSERT_NE(goalContinue, nullptr);
    EXPECT_FALSE(goalContinue->isEnabled());
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-01-welcome"));

    clickControl(welcome, QStringLiteral("goal-option-build"));
    // Looked up after the click, because the option "build" is one that asks for a detail.
    auto *detail = control<QLineEdit>(welcome, QStringLiteral("goal-detail-field"));
    ASSERT_NE(detail, nullptr);
    QTest::mouseClick(detail, Qt::LeftButton);
    QTest::keyClicks(detail, QStringLiteral("A to-do app for my class"));
    // The product allows 10 characters of detail, so typing stops after "A to-do ap", spaces and
    // hyphen included. The same shortened text is expected in the event at the end.
    EXPECT_EQ(detail->text(), QStringLiteral("A to-do ap"));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-02-goal-chosen"));
    pass(welcome, welcome->scaffold(), QStringLiteral("goal-continue"));

    // Has to come before the click, which starts the diagnosis; installed later, the hold could
    // miss the locator call.
    holdJavaLocator();
    clickControl(welcome, QStringLiteral("goal-continue"));
    EXPECT_EQ(navigation()->selectedGoal(), QStringLiteral("build"));
    EXPECT_EQ(navigation()->path(), QList<Screen> { Screen::Diagnose {} });
    auto *diagnose = qobject_cast<DiagnoseView *>(top());
    ASSERT_NE(diagnose, nullptr);
    // One held command means that the diagnosis has reached the locator and is waiting there, so
    // the progress screen cannot vanish during the checks below.
    ASSERT_TRUE(test::waitUntil([&] { return locator->held() == 1; }));
    auto *progress = qobject_cast<ProgressScaffold *>(diagnose->display());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->scaffold()->titleLabel()->text(), QStringLiteral("Diagnosing Java…"));
    EXPECT_TRUE(focusRestsOnTheTitle(top()));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-03-diagnosing"));

    // Lets the locator answer, after which the diagnosis completes on its own; the wait below
    // follows the view model's state instead of a fixed delay.
    locator->open();
    ASSERT_TRUE(test::waitUntil(
        [&] { return diagnose->viewModel()->state().is<DiagnoseViewModel::State::Diagnosed>(); }));
    // Asked for again because the diagnose screen swaps its content: a progress display while
    // waiting, then the verdict. The screen on the stack remains the same.
    auto *verdict = qobject_cast<DiagnosisDetailView *>(diagnose->display());
    ASSERT_NE(verdict, nullptr);
    EXPECT_TRUE(verdict->diagnosis().is<Diagnosis::D4_ModernHomeSet>());
    // The feedback card is not clicked in this walk, yet it accounts for the nps_shown and
    // nps_dismissed events in the final list.
    ASSERT_NE(verdict->npsCard(), nullptr);
    EXPECT_TRUE(verdict->npsCard()->isVisible());
    EXPECT_TRUE(focusRestsOnTheTitle(top()));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-04-verdict"));
    // Notes the verdict rather than the diagnose screen around it, so its class name is the one
    // that appears in the list.
    pass(verdict, verdict->scaffold(), QStringLiteral("continue-to-audit"));

    // With a next-step question, the way to the audit leads to the question instead.
    clickControl(verdict, QStringLiteral("continue-to-audit"));
    EXPECT_EQ(navigation()->path(), (QList<Screen> { Screen::Diagnose {}, Screen::NextStep {} }));
    auto *nextStep = qobject_cast<NextStepView *>(top());
    ASSERT_NE(nextStep, nullptr);
    QAbstractButton *showNextStep = control(nextStep, QStringLiteral("next-step-continue"));
    ASSERT_NE(showNextStep, nullptr);
    EXPECT_TRUE(focusRestsOnTheTitle(nextStep));
    // Checked before an option is clicked, since the click on "ai" enables the button.
    EXPECT_FALSE(showNextStep->isEnabled());
    clickControl(nextStep, QStringLiteral("next-step-option-ai"));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-05-next-step"));
    pass(nextStep, nextStep->scaffold(), QStringLiteral("next-step-continue"));

    clickControl(nextStep, QStringLiteral("next-step-continue"));
    EXPECT_EQ(navigation()->selectedNextStep(), QStringLiteral("ai"));
    EXPECT_EQ(navigation()->path(),
        (QList<Screen> { Screen::Diagnose {}, Screen::NextStep {}, Screen::AICodingOffer {} }));
    auto *offer = qobject_cast<AICodingInterestView *>(top());
    ASSERT_NE(offer, nullptr);
    ASSERT_NE(offer->primaryButton(), nullptr);
    EXPECT_EQ(offer->primaryButton()->text(), QStringLiteral("Show me how"));
    EXPECT_TRUE(focusRestsOnTheTitle(top()));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-06-offer"));
    pass(offer, offer->scaffold(), QStringLiteral("offer-ai_coding_setup-primary"));

    // A single click has to do both: open the offer's page and clear the path.
    clickControl(offer, QStringLiteral("offer-ai_coding_setup-primary"));
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl(QStringLiteral("https://ai.example/setup")) });
    EXPECT_TRUE(navigation()->path().isEmpty());
    EXPECT_TRUE(welcome->isVisible());
    // Compares pointers, so home must be the welcome view from the start of the walk and not a
    // newly built one.
    EXPECT_EQ(top(), welcome);
    EXPECT_TRUE(focusRestsOnTheTitle(top()));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("walk-goal-07-home"));

    // Four entries, because the progress display is examined but not passed to pass().
    EXPECT_EQ(passed,
        (QStringList {
            QStringLiteral("qora::WelcomeView “Veltrim for Java” goal-continue"),
            QStringLiteral("qora::DiagnosisDetailView “Java is set up correctly” "
                           "continue-to-audit"),
            QStringLiteral("qora::NextStepView “What would help most now?” next-step-continue"),
            QStringLiteral("qora::AICodingInterestView “Set up AI coding tools” "
                           "offer-ai_coding_setup-primary"),
        }));
    // The goal and the next step stay for the rest of the session.
    EXPECT_EQ(navigation()->selectedGoal(), QStringLiteral("build"));
    EXPECT_EQ(navigation()->selectedNextStep(), QStringLiteral("ai"));

    // The full sequence in order. nps_dismissed comes before next_step_selected, so the card is
    // reported as dismissed without a click of its own.
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("app_launched"), QStringLiteral("goal_selected"),
            QStringLiteral("diagnosis_reached"), QStringLiteral("nps_shown"),
            QStringLiteral("nps_dismissed"), QStringLiteral("next_step_selected"),
            QStringLiteral("offer_shown"), QStringLiteral("offer_action") }));
    // Keeps the events whose names start with goal_, next_step_ or offer_, dropping the launch,
    // diagnosis and feedback ones. What remains shows the goal "build" from the first screen
    // carried into next_step_selected and offer_shown, while offer_action carries the next step
    // alone.
    EXPECT_EQ(sent().filter(QRegularExpression(QStringLiteral("^(goal|next_step|offer)_"))),
        (QStringList {
            test::describedEvent(QStringLiteral("goal_selected"),
                { { QStringLiteral("goal"), QStringLiteral("build") },
                    { QStringLiteral("detail"), QStringLiteral("A to-do ap") },
                    { QStringLiteral("surface"), QStringLiteral("welcome_goal") } }),
            test::describedEvent(QStringLiteral("next_step_selected"),
                { { QStringLiteral("next_step"), QStringLiteral("ai") },
                    { QStringLiteral("outcome"), QStringLiteral("unsure") },
                    { QStringLiteral("goal"), QStringLiteral("build") },
                    { QStringLiteral("surface"), QStringLiteral("after_fix") } }),
            test::describedEvent(QStringLiteral("offer_shown"),
                { { QStringLiteral("offer_id"), QStringLiteral("ai_coding_setup") },
                    { QStringLiteral("offer_surface"), QStringLiteral("ai_offer") },
                    { QStringLiteral("eligibility_reason"), QStringLiteral("has_editor") },
                    { QStringLiteral("next_step"), QStringLiteral("ai") },
                    { QStringLiteral("goal"), QStringLiteral("build") } }),
            test::describedEvent(QStringLiteral("offer_action"),
                { { QStringLiteral("offer_id"), QStringLiteral("ai_coding_setup") },
                    { QStringLiteral("offer_surface"), QStringLiteral("ai_offer") },
                    { QStringLiteral("action"), QStringLiteral("selected") },
                    { QStringLiteral("result"), QStringLiteral("interest") },
                    { QStringLiteral("next_step"), QStringLiteral("ai") } }),
        }));
}

} // namespace
} // namespace qora
