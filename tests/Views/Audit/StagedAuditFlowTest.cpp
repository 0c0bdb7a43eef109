/*
 * Follows a StagedAuditFlow from its profile through the developer gate and two stages to the
 * report, comparing the ordered audit events and the widget it shows. AuditFlow places the flow in
 * a plain window with its own environment, or in a QORARootView where tests fetch it from the
 * navigation stack. In fixture mode the flow goes by the profile it is handed; LiveAuditFlow uses
 * live services, so the flow waits for a profile it takes itself. ProfilerBrake delays that
 * profile. Tests usually wait for a state, then run further event-loop turns so that surplus
 * events would show.
 */
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Audit/FinalAuditReport.h"
#include "QORAEngine/Views/Audit/SimplifiedCompletionView.h"
#include "QORAEngine/Views/Audit/Stage1View.h"
#include "QORAEngine/Views/Audit/Stage2View.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace qora {
namespace {

using Display = StagedAuditFlow::Display;

// The entry that is subject to the developer gate. Its Prompt surface is what gives the completion
// screen a build-intent card.
AuditContext heuristicEntry()
{
    return AuditContext { .entry = AuditEntry::heuristic,
        .completionSurface = CompletionSurface::Prompt { BuildIntentSurface::postFix },
        .qora = std::nullopt };
}

// The audit that the card's opt-in leads to. It is Excluded, so its completion surface would not
// offer the same card again.
AuditContext buildIntentEntry()
{
    return AuditContext { .entry = AuditEntry::buildIntent,
        .completionSurface = CompletionSurface::Excluded {},
        .qora = std::nullopt };
}

// The only one of the three contexts with a next step. A missing route is a case of its own: the
// context exists but leads nowhere in particular.
AuditContext nextStepEntry(std::optional<OfferRoute> thenRoute)
{
    return AuditContext { .entry = AuditEntry::nextStepBuildSoftware,
        .completionSurface = CompletionSurface::Excluded {},
        .qora = QORAAuditContext { .nextStep = QStringLiteral("build_software"),
            .goal = std::nullopt,
            .thenRoute = std::move(thenRoute) } };
}

// Built with the same event function as the app uses, so a match proves which profile and entry
// were reported, not that the fields are worked out correctly.
QString reached(const SystemProfile &profile, AuditEntry entry)
{
    const TelemetryEvents::Event event = TelemetryEvents::auditReached(profile, entry);
    return test::describedEvent(event.name, event.data);
}

QString gated(bool likelyDeveloper)
{
    return test::describedEvent(
        QStringLiteral("audit_gated"), { { QStringLiteral("likely_developer"), likelyDeveloper } });
}

QString stageOutcome(const char *stage, const char *outcome)
{
    return test::describedEvent(QStringLiteral("audit_stage_outcome"),
        { { QStringLiteral("stage_id"), stage }, { QStringLiteral("outcome"), outcome } });
}

QString skippedByUser(const char *stage)
{
    return test::describedEvent(
        QStringLiteral("audit_stage_skipped_by_user"), { { QStringLiteral("stage_id"), stage } });
}

// Holds the profiler's first command until released, so a test can act while a profile is
// being taken.
class ProfilerBrake {
public:
    // The handler waits on a shared_future, which may be waited on many times. After the release
    // later calls pass straight through, and the shared state stays valid even when the brake
    // itself is gone.
    explicit ProfilerBrake(test::FakeProcessRunner &runner)
    {
        runner.onRun(test::FakeProcessRunner::executable(QStringLiteral("/usr/bin/uname")),
            [held = m_released.get_future().share()](const test::ProcessCall &) {
                held.wait();
                return ProcessResult {
                    .exitCode = 0, .standardOutput = QStringLiteral("arm64\n"), .standardError = {}
                };
            });
    }
    // A test that leaves early on a failed ASSERT still lets the held command go on and give its
    // normal answer.
    ~ProfilerBrake() { release(); }

    void release()
    {
        // A promise accepts one value and throws on a second. Tests call release() themselves and
        // the destructor calls it again, so the flag is needed.
        if (!m_done) {
            m_done = true;
            m_released.set_value();
        }
    }

private:
    std::promise<void> m_released;
    bool m_done = false;
};

class AuditFlow : public test::AuditScreenTest {
protected:
    // The widgets go before the base fixture's environment and services, which they still use
    // while being destroyed.
    ~AuditFlow() override
    {
        window.reset();
        root.reset();
    }

    // Builds a new environment and window on every call, so a loop over cases starts with a fresh
    // flow and an empty navigation path.
    StagedAuditFlow *showFlow(const AuditContext &context, std::optional<SystemProfile> profile)
    {
        // The old flow has a raw pointer to the environment that the next line replaces, so its
        // window has to go first.
        window.reset();
        environment = std::make_unique<ViewEnvironment>(bundle.services(), nullptr, profile);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Owned by the window. The flow member is a plain pointer and is valid until the window is
        // replaced or destroyed.
        flow = new StagedAuditFlow(context, environment.get(), window.get());
        layout->addWidget(flow);
        window->resize(720, 720);
        window->show();
        return flow;
    }

    // Unlike showFlow(), this leaves the flow member unset: the test pushes an audit and takes the
    // flow from the root's navigation stack.
    QORARootView *showRoot(std::optional<SystemProfile> profile)
    {
        bundle.storeConsent();
        root = std::make_unique<QORARootView>(bundle.services(), std::move(profile));
        root->resize(720, 720);
        root->show();
        return root.get();
    }

    // Lets every task that is already due run (the keyed stage task runs on the next turn).
    static void settle()
    {
        // One turn can queue work for the next, so a single pass would not be enough.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Null when the flow shows another kind of content, so the same call serves both to reach a
    // view and to check which one is on screen.
    template <class T> T *shown() const { return qobject_cast<T *>(flow->content()); }

    // Looks inside the current content only, so a button of the surrounding window cannot be hit
    // by mistake. A failed ASSERT returns from this helper but not from the test that called it.
    void click(const QString &objectName)
    {
        QWidget *content = flow->content();
        ASSERT_NE(content, nullptr);
        auto *button = content->findChild<QPushButton *>(objectName);
        ASSERT_NE(button, nullptr) << objectName.toStdString();
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickText(const QString &text)
    {
        QWidget *content = flow->content();
        ASSERT_NE(content, nullptr);
        for (QPushButton *button : content->findChildren<QPushButton *>()) {
            if (button->text() == text && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                // Has to stop here: the click may replace the content, and the remaining buttons
                // in the list may go with it.
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }

    // Keeps the order and drops events of other families. For example audit_gated stays, while
    // build_intent_prompt_shown from the completion screen is left out.
    QStringList auditEvents() const
    {
        QStringList events;
        for (const QString &event : sent())
            if (event.startsWith(QStringLiteral("audit_")))
                events.append(event);
        return events;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<QORARootView> root;
    // Not owned. It is set by showFlow() or by the test itself after showRoot().
    StagedAuditFlow *flow = nullptr;
};

// The display and the complete list of audit events expected for one entry and one profile.
struct GateCase {
    const char *name;
    AuditContext context;
    SystemProfile profile;
    Display display;
    QStringList events;
};

TEST_F(AuditFlow, the_heuristic_entry_gates_on_the_developer_heuristic_and_other_entries_never_do)
{
    const SystemProfile developer = test::preparedProfile();
    const SystemProfile other = test::notADevelopersMac();
    // Only the heuristic entry sends audit_gated, and its value decides the display: false gives
    // the completion screen, true gives stage 1. The build-intent entry goes to stage 1 on the
    // very Mac that the first case turns away, and sends no gate event.
    const GateCase cases[] = {
        { "heuristic, not a developer", heuristicEntry(), other, Display::gated,
            { reached(other, AuditEntry::heuristic), gated(false) } },
        { "heuristic, developer", heuristicEntry(), developer, Display::stage,
            { reached(developer, AuditEntry::heuristic), gated(true),
                stageOutcome("stage_1_foundations", "rendered") } },
        { "build intent, not a developer", buildIntentEntry(), other, Display::stage,
            { reached(other, AuditEntry::buildIntent),
                stageOutcome("stage_1_foundations", "rendered") } },
    };
    for (const GateCase &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        showFlow(c.context, c.profile);
        ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == c.events.size(); }));
        // The wait ends as soon as the count is reached, so extra events would go unseen without
        // these further turns.
        settle();
        EXPECT_EQ(auditEvents(), c.events);
        EXPECT_EQ(flow->display(), c.display);
        EXPECT_EQ(flow->currentIndex(), 0);
        if (c.display == Display::gated) {
            ASSERT_NE(shown<SimplifiedCompletionView>(), nullptr);
            // The completion screen must get the surface of the context that opened the audit,
            // since that decides whether it shows a card.
            EXPECT_EQ(shown<SimplifiedCompletionView>()->surface(), c.context.completionSurface);
        } else {
            EXPECT_NE(shown<Stage1View>(), nullptr);
        }
    }
}

TEST_F(AuditFlow, the_completion_screen_pushes_a_build_intent_audit_or_returns_home)
{
    showFlow(heuristicEntry(), test::notADevelopersMac());
    AppNavigation *navigation = environment->navigation();
    const Screen self = Screen::Audit { heuristicEntry() };
    // The flow stands in a plain window and was never pushed, so the path is set by hand to what
    // it would be in the app.
    navigation->setPath({ Screen::Diagnose {}, self });
    ASSERT_EQ(flow->display(), Display::gated);

    click(QStringLiteral("completion-build-intent-optin"));
    // The new audit is pushed on top and the current one stays below it, so going back returns to
    // the completion screen.
    EXPECT_EQ(navigation->path(),
        (QList<Screen> { Screen::Diagnose {}, self, Screen::Audit { buildIntentEntry() } }));

    navigation->setPath({ Screen::Diagnose {}, self });
    clickText(QStringLiteral("Done — back to home"));
    // Done clears the whole path, including the Diagnose screen below the audit, and does not
    // merely go back one step.
    EXPECT_TRUE(navigation->path().isEmpty());
}

TEST_F(AuditFlow, both_stages_skipped_pass_by_themselves_to_the_report)
{
    const SystemProfile profile = test::fullySetUpMac();
    showFlow(heuristicEntry(), profile);

    // Nothing is clicked: the flow has to pass both stages on its own because the profile leaves
    // them nothing to show.
    ASSERT_TRUE(test::waitUntil([&] { return flow->display() == Display::report; }));
    settle();
    EXPECT_EQ(auditEvents(),
        (QStringList { reached(profile, AuditEntry::heuristic), gated(true),
            stageOutcome("stage_1_foundations", "skipped_already_ok"),
            stageOutcome("stage_2_terminal", "skipped_already_ok") }));
    // With two stages at 0 and 1, an index of 2 means past the last one, where the report is
    // shown.
    EXPECT_EQ(flow->currentIndex(), 2);
    ASSERT_NE(shown<FinalAuditReport>(), nullptr);
    EXPECT_EQ(shown<FinalAuditReport>()->initialProfile(), profile);
}

TEST_F(AuditFlow, shown_stages_report_once_and_end_by_the_users_choice)
{
    const SystemProfile profile = test::preparedProfile();
    showFlow(heuristicEntry(), profile);
    // Reached, gated and stage 1 rendered make three events.
    ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == 3; }));
    ASSERT_NE(shown<Stage1View>(), nullptr);

    click(QStringLiteral("audit-stage-skip")); // stage 1's Continue
    // Continue sends nothing itself, so the fourth event is stage 2 being rendered.
    ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == 4; }));
    ASSERT_NE(shown<Stage2View>(), nullptr);
    EXPECT_EQ(flow->currentIndex(), 1);

    click(QStringLiteral("audit-stage-skip")); // stage 2's Maybe later
    // Checked without a wait, so the change to the report has to happen within the click.
    EXPECT_EQ(flow->display(), Display::report);
    settle();
    // The last entry comes from Maybe later. Stage 1 has no skip entry although its button carries
    // the same object name.
    EXPECT_EQ(auditEvents(),
        (QStringList { reached(profile, AuditEntry::heuristic), gated(true),
            stageOutcome("stage_1_foundations", "rendered"),
            stageOutcome("stage_2_terminal", "rendered"), skippedByUser("stage_2_terminal") }));
    EXPECT_EQ(flow->currentIndex(), 2);
}

TEST_F(AuditFlow, fixture_mode_without_a_profile_keeps_the_large_spinner_and_sends_nothing)
{
    showFlow(heuristicEntry(), std::nullopt);
    settle();
    EXPECT_EQ(flow->display(), Display::waiting);
    const auto *spinner = flow->content()->findChild<ProgressSpinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->spinnerSize(), ProgressSpinner::Size::large);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(recorded.events().isEmpty());
    // In fixture mode the flow must not start profiling on its own, so no command may have been
    // run.
    EXPECT_TRUE(bundle.processRunner->calls().isEmpty());
    EXPECT_FALSE(flow->freshProfile().has_value());

    // The root's start-up profile arriving later ends the wait.
    environment->setSystemProfile(test::preparedProfile());
    // The flow reacts to the environment's new profile at once, with no event-loop turn in
    // between.
    EXPECT_EQ(flow->display(), Display::stage);
}

// Pairs a route with the screens expected above the audit once the report is closed. An empty list
// stands for going home.
struct RouteCase {
    const char *name;
    std::optional<OfferRoute> route;
    bool hasQora;
    QList<Screen> after; // the path after the report's done, below the audit itself
};

TEST_F(AuditFlow, the_reports_done_follows_the_next_step_route_or_returns_home)
{
    const RouteCase cases[] = {
        { "no context", std::nullopt, false, {} },
        { "context without route", std::nullopt, true, {} },
        { "audit then home", OfferRoute::Audit {}, true, {} },
        { "guided help", OfferRoute::GuidedHelpWTP {}, true, { Screen::GuidedHelpOffer {} } },
        { "AI coding", OfferRoute::AICodingInterest {}, true, { Screen::AICodingOffer {} } },
        { "content offer", OfferRoute::Content { QStringLiteral("course") }, true,
            { Screen::ContentOffer { QStringLiteral("course") } } },
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A false hasQora uses the build-intent context, which has no next-step data at all; this
        // differs from having that data without a route.
        const AuditContext context = c.hasQora ? nextStepEntry(c.route) : buildIntentEntry();
        showFlow(context, test::fullySetUpMac());
        ASSERT_TRUE(test::waitUntil([&] { return flow->display() == Display::report; }));
        const QList<Screen> before { Screen::Diagnose {}, Screen::Audit { context } };
        environment->navigation()->setPath(before);

        clickText(QStringLiteral("Done — back to home"));
        // Going home empties the path, while an offer is added to it. For guided help, Diagnose
        // and Audit become Diagnose, Audit and GuidedHelpOffer; for the plain audit route nothing
        // is left.
        const QList<Screen> expected = c.after.isEmpty() ? QList<Screen> {} : before + c.after;
        EXPECT_EQ(environment->navigation()->path(), expected);
    }
}

TEST_F(AuditFlow, the_back_control_leaves_and_a_second_push_starts_over_at_stage_one)
{
    const SystemProfile profile = test::preparedProfile();
    showRoot(profile);
    NavigationStack *stack = root->navigationStack();
    root->navigation()->push(Screen::Audit { heuristicEntry() });
    // The root creates the flow when the audit is pushed, so it is taken from the top of the
    // stack; the cast gives null if another screen is there.
    flow = qobject_cast<StagedAuditFlow *>(stack->topScreen());
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == 3; }));
    click(QStringLiteral("audit-stage-skip"));
    ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == 4; }));
    // Leaves from stage 2 on purpose: a position kept from this visit would show up as index 1
    // after the second push.
    EXPECT_EQ(flow->currentIndex(), 1);

    QTest::mouseClick(stack->backButton(), Qt::LeftButton);
    EXPECT_TRUE(root->navigation()->path().isEmpty());
    EXPECT_TRUE(root->welcomeView()->isVisible());

    root->navigation()->push(Screen::Audit { heuristicEntry() });
    auto *again = qobject_cast<StagedAuditFlow *>(stack->topScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, flow);
    flow = again;
    EXPECT_EQ(flow->currentIndex(), 0);
    EXPECT_NE(shown<Stage1View>(), nullptr);
    // Four events from the first visit and three from the second make seven.
    ASSERT_TRUE(test::waitUntil([&] { return auditEvents().size() == 7; }));
    settle();
    const QStringList visit { reached(profile, AuditEntry::heuristic), gated(true),
        stageOutcome("stage_1_foundations", "rendered") };
    // The second visit reports reached, gated and stage 1 again in full, so reporting once applies
    // to a visit and not to the whole session.
    EXPECT_EQ(auditEvents(),
        visit + QStringList { stageOutcome("stage_2_terminal", "rendered") } + visit);
}

class LiveAuditFlow : public AuditFlow {
protected:
    // With live services the flow takes its own profile through the fake runner and file system,
    // instead of relying on the one passed to showFlow().
    LiveAuditFlow() { useLiveServices(); }

    // What the profiler then finds: Homebrew, and the Command Line Tools when asked for.
    void installHomebrew(bool withCommandLineTools)
    {
        bundle.fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "#!/bin/sh\n", true);
        // Without this answer the profiler finds Homebrew alone, and stage 1 still has the Command
        // Line Tools to show.
        if (withCommandLineTools)
            bundle.processRunner->onRun(QStringLiteral("/usr/bin/xcode-select"),
                { QStringLiteral("-p") },
                ProcessResult { .exitCode = 0,
                    .standardOutput = QStringLiteral("/Library/Developer/CLT\n"),
                    .standardError = {} });
    }
};

TEST_F(LiveAuditFlow, after_a_fix_the_stages_wait_for_the_audits_own_profile)
{
    // The start-up profile was taken before a fix installed Homebrew; the audit's own finds it.
    const SystemProfile startUp = test::developersMacWithoutHomebrew();
    installHomebrew(true);
    // In place before the flow is shown, so that the flow's first profile is already held back.
    ProfilerBrake brake(*bundle.processRunner);
    showFlow(heuristicEntry(), startUp);
    settle();

    // Not stage 1 with "✗ Homebrew missing." and its install button: the spinner.
    EXPECT_EQ(flow->display(), Display::waiting);
    const auto *spinner = flow->content()->findChild<ProgressSpinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->spinnerSize(), ProgressSpinner::Size::large);
    // With no button on screen the user cannot act on findings from the outdated profile.
    EXPECT_TRUE(flow->content()->findChildren<QPushButton *>().isEmpty());
    // Not even the reached event may go out yet, because it would carry the start-up profile.
    EXPECT_TRUE(auditEvents().isEmpty());

    brake.release();
    ASSERT_TRUE(test::waitUntil([&] { return shown<Stage2View>() != nullptr; }));
    settle();
    ASSERT_TRUE(flow->freshProfile().has_value());
    // The reached event is compared with the profile the flow took itself. That one has both
    // tools, so stage 1 is skipped, although the start-up profile would have shown it.
    EXPECT_EQ(auditEvents(),
        (QStringList { reached(*flow->freshProfile(), AuditEntry::heuristic), gated(true),
            stageOutcome("stage_1_foundations", "skipped_already_ok"),
            stageOutcome("stage_2_terminal", "rendered") }));
    EXPECT_EQ(flow->currentIndex(), 1);
}

TEST_F(LiveAuditFlow, a_stage_whose_sheet_runs_a_fix_stays_until_the_sheet_has_closed)
{
    showFlow(buildIntentEntry(), test::developersMacWithoutHomebrew());
    ASSERT_TRUE(test::waitUntil([&] { return shown<Stage1View>() != nullptr; }));
    // Kept to compare addresses later: a new Stage1View for the same stage would also pass a check
    // by type, but it would have lost the sheet.
    Stage1View *stage1 = shown<Stage1View>();
    // Homebrew's install script, running until it is stopped.
    std::promise<std::shared_ptr<test::FakeCancellation>> started;
    bundle.processRunner->onStream(test::FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
        [&started](const test::ProcessCall &, test::FakeProcessRunner::Continuation out,
            std::shared_ptr<test::FakeCancellation> cancellation) {
            out.yield(ProcessStreamEvent::line(QStringLiteral("==> Downloading")));
            // The fake install ends only when it is cancelled: it then reports an exit and closes
            // the stream. Without finish() the reader would go on waiting.
            cancellation->onFirstCancel = [out]() mutable {
                out.yield(ProcessStreamEvent::exited(143));
                out.finish();
            };
            // Tells the test that the run has begun and hands over its cancellation, through which
            // the test later sees whether it was stopped.
            started.set_value(cancellation);
        });
    clickText(QStringLiteral("Install Homebrew (recommended)"));
    std::future<std::shared_ptr<test::FakeCancellation>> running = started.get_future();
    // Blocks without running the event loop, and gives up after 20 seconds so that an install that
    // never starts fails the test and does not hang it.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::shared_ptr<test::FakeCancellation> install = running.get();

    // A newer profile in the meantime says that the stage needs nothing any more.
    installHomebrew(true);
    // The task is kept so that its completion can be checked at the end.
    QCoro::Task<> refresh = flow->refreshProfile();
    ASSERT_TRUE(test::waitUntil(
        [&] { return flow->freshProfile() && flow->freshProfile()->homebrewPrefix.has_value(); }));
    settle();
    // The profile now says that stage 1 can be skipped, but replacing the view would take the
    // sheet and its running install with it. The stage has to stay until the sheet is closed.
    EXPECT_EQ(shown<Stage1View>(), stage1) << "the stage was replaced under its sheet";
    EXPECT_TRUE(stage1->sheetRemediation().has_value());
    EXPECT_FALSE(install->isCancelled()) << "the run was stopped";
    EXPECT_EQ(flow->currentIndex(), 0);

    // Once the sheet has closed, the flow goes by what the profile says.
    stage1->sheet()->view()->reject(); // Escape: the sheet's Cancel
    // Nothing further is clicked: closing the sheet is enough for the flow to act on the newer
    // profile and skip to stage 2.
    ASSERT_TRUE(test::waitUntil([&] { return shown<Stage2View>() != nullptr; }));
    EXPECT_TRUE(install->isCancelled());
    EXPECT_EQ(flow->currentIndex(), 1);
    EXPECT_TRUE(refresh.isReady());
}

TEST_F(LiveAuditFlow, an_audit_reached_is_reported_once_whatever_the_user_does_next)
{
    const SystemProfile other = test::notADevelopersMac();
    // The two ways off the completion screen: one empties the path, the other pushes a second
    // audit on top.
    for (const char *exit : { "Done — back to home", "See recommendations →" }) {
        SCOPED_TRACE(exit);
        recorded.clear();
        ProfilerBrake brake(*bundle.processRunner);
        showRoot(other);
        root->navigation()->push(Screen::Audit { heuristicEntry() });
        flow = qobject_cast<StagedAuditFlow *>(root->navigationStack()->topScreen());
        ASSERT_NE(flow, nullptr);
        settle();
        // The completion screen and its exits come with the audit's own profile.
        EXPECT_EQ(flow->display(), Display::waiting);

        brake.release();
        ASSERT_TRUE(test::waitUntil([&] { return flow->display() == Display::gated; }));
        // Taken before the click, because Done empties the path and the flow leaves the stack with
        // it.
        const QString reachedHere = reached(*flow->freshProfile(), AuditEntry::heuristic);
        clickText(QString::fromUtf8(exit));
        settle();
        const QStringList events = auditEvents();
        // Counts single events and not the whole list, since the opt-in starts another audit with
        // events of its own. That audit has the build-intent entry, so its reached event differs
        // from this one.
        EXPECT_EQ(events.count(reachedHere), 1) << events.join(u'\n').toStdString();
        EXPECT_EQ(events.count(gated(false)), 1) << events.join(u'\n').toStdString();
        root.reset();
        // The flow belonged to the root that was just destroyed, so the pointer is cleared with
        // it.
        flow = nullptr;
    }
}

// Covers the two things that can move the flow on after an install: what the new profile says, and
// the user pressing Continue before it has arrived.
struct RefreshCase {
    const char *name;
    bool commandLineToolsAfterInstall; // without them stage 1 still has something to show
    bool continueDuringRefresh;
};

TEST_F(LiveAuditFlow, a_successful_homebrew_install_moves_on_by_exactly_one_stage)
{
    // All four must end at stage 2. If the profile skips stage 1, the stage's own advance must not
    // add a second step; if the profile keeps stage 1, that advance is what moves the flow on.
    const RefreshCase cases[] = {
        { "refresh skips stage 1", true, false },
        { "refresh keeps stage 1", false, false },
        { "continue during a refresh that skips stage 1", true, true },
        { "continue during a refresh that keeps stage 1", false, true },
    };
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a new file system and runner; otherwise Homebrew from the previous case
        // would be found straight away and stage 1 would not be shown for it.
        bundle = test::FixtureBundle();
        bundle.isFixtureMode = false;
        recorded.clear();
        showFlow(buildIntentEntry(), test::developersMacWithoutHomebrew());
        // The flow's first own profile has to be in before Homebrew is added, so that only the
        // refresh can find it.
        ASSERT_TRUE(test::waitUntil([&] { return flow->freshProfile().has_value(); }));
        auto *stage1 = shown<Stage1View>();
        ASSERT_NE(stage1, nullptr);

        installHomebrew(c.commandLineToolsAfterInstall);
        // Set up after the first profile was taken, so it is the refresh that gets held.
        ProfilerBrake brake(*bundle.processRunner);
        // Passes the outcome to the stage directly, so no sheet or install script is needed to
        // start the refresh.
        stage1->remediationFinished(
            RemediationProgressView::Outcome::success(QStringLiteral("Homebrew installed.")));
        EXPECT_TRUE(stage1->isRefreshing());
        if (c.continueDuringRefresh) {
            click(QStringLiteral("audit-stage-skip"));
            // Continue takes effect at once and goes from 0 to 1 while the refresh is still held.
            EXPECT_EQ(flow->currentIndex(), 1);
        }
        brake.release();
        ASSERT_TRUE(test::waitUntil([&] {
            return flow->freshProfile() && flow->freshProfile()->homebrewPrefix.has_value();
        }));
        settle();
        // Counting the step twice would give 2, which is the report, and the user would never see
        // stage 2.
        EXPECT_EQ(flow->currentIndex(), 1);
        EXPECT_EQ(flow->display(), Display::stage);
        EXPECT_NE(shown<Stage2View>(), nullptr);
        // Stage 2 may be reached by the click and confirmed by the later profile, but it is to be
        // reported as rendered once.
        EXPECT_EQ(auditEvents().count(stageOutcome("stage_2_terminal", "rendered")), 1);
    }
}

} // namespace
} // namespace qora
