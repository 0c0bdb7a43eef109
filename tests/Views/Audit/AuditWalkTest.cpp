#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Views/Audit/FinalAuditReport.h"
#include "QORAEngine/Views/Audit/Stage1View.h"
#include "QORAEngine/Views/Audit/Stage2View.h"
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"
#include "QORAEngine/Views/Diagnose/DiagnoseView.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace qora {
namespace {

// Both the file that the fake installer creates and the prefix that the refreshed profile must
// report.
const QString brew = QStringLiteral("/opt/homebrew/bin/brew");

const QString home21
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

// A Mac that looks like a developer's (iTerm) whose Java 21 is set up, but which has neither
// Homebrew nor the Command Line Tools; the stand-in for Homebrew's install script puts both in
// place and succeeds.
class AuditWalk : public test::AuditScreenTest {
protected:
    AuditWalk()
    {
        // Has to come before the root view is created, because the test builds that view from
        // bundle.services() and the live setting must already be in it.
        useLiveServices();
        bundle.storeConsent();
        test::scriptWorkingJava(*bundle.processRunner, QStringLiteral("21.0.2"), home21);
        // The only sign of a developer on this Mac. It accounts for the terminal count of 1 and
        // for likely_developer being true in the events checked at the end.
        bundle.fs->addDirectory(QStringLiteral("/Applications/iTerm.app"));
        // Answers differently over time: exit code 2 and no path until the install has run, then
        // exit code 0 and the tools' path. This is how the same command reports the tools missing
        // to the first profile and present to the next.
        bundle.processRunner->onRun(
            test::FakeProcessRunner::exactly(
                QStringLiteral("/usr/bin/xcode-select"), { QStringLiteral("-p") }),
            [installed = installed](const test::ProcessCall &) {
                if (installed->load())
                    return ProcessResult { .exitCode = 0,
                        .standardOutput = QStringLiteral("/Library/Developer/CommandLineTools\n"),
                        .standardError = {} };
                return ProcessResult { .exitCode = 2,
                    .standardOutput = {},
                    .standardError = QStringLiteral("xcode-select: error: unable to get active "
                                                    "developer directory") };
            });
        // Matches on the executable alone, so whatever command line stage 1 hands to bash gets
        // this answer. The test checks the command itself separately, through the lines of the
        // run.
        bundle.processRunner->onStream(
            test::FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
            [fs = bundle.fs, installed = installed](const test::ProcessCall &,
                test::FakeProcessRunner::Continuation continuation,
                std::shared_ptr<test::FakeCancellation>) {
                continuation.yield(ProcessStreamEvent::line(
                    QStringLiteral("==> Downloading and installing Homebrew...")));
                // The file and the flag have to be in place before the exit event: a successful
                // exit is what lets the follow-up and the refresh begin, and they look for both.
                fs->addFile(brew, "#!/bin/sh\n", true);
                installed->store(true);
                continuation.yield(
                    ProcessStreamEvent::line(QStringLiteral("==> Installation successful!")));
                continuation.yield(ProcessStreamEvent::exited(0));
                continuation.finish();
            });
    }
    // Destroys the window while the services it was built from are alive; the base destructor then
    // delivers the deletions it deferred.
    ~AuditWalk() override { root.reset(); }

    // Null before the flow is set and whenever another kind of screen is showing, so it can serve
    // as a condition to wait for.
    template <class T> T *current() const
    {
        return flow ? qobject_cast<T *>(flow->content()) : nullptr;
    }
    // Finds a button by its exact text and skips hidden ones, as pages that are not showing may
    // hold the same label. Null when there is none, which click() turns into a failure.
    static QPushButton *button(QWidget *within, const QString &text)
    {
        for (QPushButton *candidate : within->findChildren<QPushButton *>())
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    std::shared_ptr<std::atomic<bool>> installed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QORARootView> root;
    // Borrowed from the navigation stack. The test does not touch it after the report's Done
    // button has closed the audit.
    StagedAuditFlow *flow = nullptr;
};

TEST_F(AuditWalk, after_a_diagnosis_a_homebrew_install_in_the_system_check_shows_on_the_report)
{
    // Without a profile passed in, the root view makes its own, and the test has to wait for it
    // before going on.
    root = std::make_unique<QORARootView>(bundle.services(), std::nullopt);
    root->resize(720, 720);
    root->show();
    ASSERT_TRUE(test::waitUntil([&] { return root->profile().has_value(); }));
    EXPECT_FALSE(root->profile()->homebrewPrefix.has_value());

    click(root->welcomeView()->diagnoseButton());
    auto *diagnose = qobject_cast<DiagnoseView *>(root->navigationStack()->topScreen());
    ASSERT_NE(diagnose, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return diagnose->viewModel()->state().is<DiagnoseViewModel::State::Diagnosed>(); }));
    auto *verdict = qobject_cast<DiagnosisDetailView *>(diagnose->display());
    ASSERT_NE(verdict, nullptr);
    EXPECT_TRUE(verdict->diagnosis().is<Diagnosis::D4_ModernHomeSet>());
    click(button(verdict, QStringLiteral("Continue to system audit")));

    // The audit is pushed on top of the diagnosis, which stays in the path. The verdict also
    // decides the completion surface that the audit carries along.
    EXPECT_EQ(root->navigation()->path(),
        (QList<Screen> { Screen::Diagnose {},
            Screen::Audit { AuditContext { .entry = AuditEntry::heuristic,
                .completionSurface
                = CompletionSurface::Prompt { BuildIntentSurface::modernHomeSet },
                .qora = std::nullopt } } }));
    flow = qobject_cast<StagedAuditFlow *>(root->navigationStack()->topScreen());
    ASSERT_NE(flow, nullptr);
    // The audit profiles the Mac again for itself, and stage 1 is only there to be looked up once
    // that profile has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return flow->didEmitAuditReached(); }));
    Stage1View *stage1 = current<Stage1View>();
    ASSERT_NE(stage1, nullptr);
    ASSERT_TRUE(stage1->homebrewMissingBlock()->isVisible());
    // Copied before the click, so that it can be compared with the command the run reports.
    const QString shownCommand = stage1->commandBoxText()->text();

    click(stage1->installButton());
    ASSERT_NE(stage1->sheet()->view(), nullptr);
    StreamingRemediationView *run = stage1->sheet()->view()->streamingView();
    ASSERT_NE(run, nullptr);
    // The button turns up when the run is over, so waiting for it also waits for the exit code
    // checked below.
    ASSERT_TRUE(test::waitUntil([&] { return button(run, QStringLiteral("Continue")); }));
    // The screen promised the command that ran.
    EXPECT_TRUE(run->lines().contains(QStringLiteral("Running: ") + shownCommand))
        << run->lines().join(u'\n').toStdString();
    EXPECT_EQ(run->exitCode(), 0);
    click(button(run, QStringLiteral("Continue")));

    // The refresh finds Homebrew and the tools; the flow moves on by exactly one stage.
    ASSERT_TRUE(test::waitUntil([&] { return current<Stage2View>() != nullptr; }));
    // Indexes count from 0, so 1 is stage 2. A refresh that advanced the flow twice would have
    // gone past it.
    EXPECT_EQ(flow->currentIndex(), 1);
    ASSERT_TRUE(flow->freshProfile().has_value());
    EXPECT_EQ(flow->freshProfile()->homebrewPrefix, QUrl::fromLocalFile(brew));

    click(current<Stage2View>()->maybeLaterButton());
    FinalAuditReport *report = current<FinalAuditReport>();
    ASSERT_NE(report, nullptr);
    // The report makes a fresh profile of its own; until it arrives, the rows come from the
    // profile handed over by the flow.
    ASSERT_TRUE(test::waitUntil([&] { return report->freshProfile().has_value(); }));
    EXPECT_EQ(report->shownRows(),
        (QStringList { QStringLiteral("✓ Xcode Command Line Tools installed"),
            QStringLiteral("✓ Homebrew installed"),
            QStringLiteral("→ Try Warp — we recommend it") }));
    test::saveScreenshot(root.get(), QStringLiteral("audit-walk-report"));

    click(report->doneButton());
    // Done leaves the diagnosis below the audit as well, not just the audit.
    EXPECT_TRUE(root->navigation()->path().isEmpty());
    EXPECT_TRUE(root->welcomeView()->isVisible());

    // The stages wait for the audit's own profile: stage 1 reports after the audit is reached.
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("app_launched"), QStringLiteral("diagnosis_reached"),
            QStringLiteral("nps_shown"), QStringLiteral("nps_dismissed"),
            QStringLiteral("audit_reached"), QStringLiteral("audit_gated"),
            QStringLiteral("audit_stage_outcome"), QStringLiteral("remediation_applied"),
            QStringLiteral("remediation_completed"), QStringLiteral("audit_stage_outcome"),
            QStringLiteral("audit_stage_skipped_by_user"), QStringLiteral("nps_shown"),
            QStringLiteral("nps_dismissed") }));
    // Leaves five of the thirteen events, now compared with their data. The anchor keeps out names
    // that merely contain the word.
    QStringList auditEvents = sent().filter(QRegularExpression(QStringLiteral("^audit_")));
    EXPECT_EQ(auditEvents,
        (QStringList {
            test::describedEvent(QStringLiteral("audit_reached"),
                { { QStringLiteral("ai_tool_count"), 0 }, { QStringLiteral("terminal_count"), 1 },
                    { QStringLiteral("ai_tools"), JSONValue::Array {} },
                    { QStringLiteral("terminals"), JSONValue::Array { QStringLiteral("iterm2") } },
                    { QStringLiteral("entry"), QStringLiteral("heuristic") } }),
            test::describedEvent(
                QStringLiteral("audit_gated"), { { QStringLiteral("likely_developer"), true } }),
            test::describedEvent(QStringLiteral("audit_stage_outcome"),
                { { QStringLiteral("stage_id"), QStringLiteral("stage_1_foundations") },
                    { QStringLiteral("outcome"), QStringLiteral("rendered") } }),
            test::describedEvent(QStringLiteral("audit_stage_outcome"),
                { { QStringLiteral("stage_id"), QStringLiteral("stage_2_terminal") },
                    { QStringLiteral("outcome"), QStringLiteral("rendered") } }),
            test::describedEvent(QStringLiteral("audit_stage_skipped_by_user"),
                { { QStringLiteral("stage_id"), QStringLiteral("stage_2_terminal") } }),
        }));
    // The installer's own follow-up ran too.
    EXPECT_TRUE(bundle.fs->contents(QStringLiteral("/Users/tester/.zprofile"))
                    .value_or(QByteArray())
                    .contains("eval \"$(/opt/homebrew/bin/brew shellenv)\""));
}

} // namespace
} // namespace qora
