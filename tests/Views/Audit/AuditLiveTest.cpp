// The audit in the application's root view against real login shells that never finish: leaving
// it with the back control while it profiles leaves no child running and nothing calls back.

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Views/Audit/FinalAuditReport.h"
#include "QORAEngine/Views/Audit/Stage1View.h"
#include "QORAEngine/Views/Audit/Stage2View.h"
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Shell/LiveRootTest.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace qora {
namespace {

using namespace std::chrono_literals;

class AuditLive : public test::LiveRootTest { };

TEST_F(AuditLive, the_back_control_stops_every_profile_of_the_audit)
{
    runner->live().terminationGrace = 200ms;
    std::optional<QCoro::Task<>> refresh;
    const struct {
        const char *name;
        SystemProfile startUp; // the root's, which the audit does not show
        std::function<void(StagedAuditFlow *)> reach;
        qsizetype shells;
        int letThrough = 0; // login shells that end by themselves
    } phases[] = {
        { "the audit's own profile", test::developersMacWithoutHomebrew(),
            [](StagedAuditFlow *flow) {
                EXPECT_EQ(flow->display(), StagedAuditFlow::Display::waiting);
            },
            1 },
        { "a refresh while the audit's own profile runs", test::developersMacWithoutHomebrew(),
            [&refresh](StagedAuditFlow *flow) {
                EXPECT_EQ(flow->display(), StagedAuditFlow::Display::waiting);
                // As stage 1 asks for it once its sheet has installed Homebrew.
                refresh.emplace(flow->refreshProfile());
            },
            2 },
        // The audit's own profile ends; the user walks both stages to the report.
        { "the report's fresh profile", test::fullySetUpMac(),
            [](StagedAuditFlow *flow) {
                ASSERT_TRUE(test::waitUntil(
                    [flow] { return qobject_cast<Stage1View *>(flow->content()); }, 30s));
                qobject_cast<Stage1View *>(flow->content())->continueTapped();
                ASSERT_TRUE(test::waitUntil(
                    [flow] { return qobject_cast<Stage2View *>(flow->content()); }));
                qobject_cast<Stage2View *>(flow->content())->skip();
                ASSERT_TRUE(test::waitUntil(
                    [flow] { return qobject_cast<FinalAuditReport *>(flow->content()); }));
            },
            2, 1 },
    };
    for (const auto &phase : phases) {
        SCOPED_TRACE(phase.name);
        forgetLoginShells();
        holdLoginShells(phase.letThrough);
        showRoot(phase.startUp, false);
        // A build-intent audit walks its stages on any Mac, this machine's included.
        root->navigation()->push(Screen::Audit { AuditContext {
            .entry = phase.letThrough ? AuditEntry::buildIntent : AuditEntry::heuristic,
            .completionSurface = CompletionSurface::Prompt { BuildIntentSurface::postFix },
            .qora = std::nullopt } });
        QPointer<StagedAuditFlow> flow
            = qobject_cast<StagedAuditFlow *>(root->navigationStack()->topScreen());
        ASSERT_FALSE(flow.isNull());
        phase.reach(flow);
        ASSERT_TRUE(test::waitUntil([&] { return loginShells().size() == phase.shells; }, 30s))
            << "the login shells never started";
        if (phase.letThrough == 0) {
            EXPECT_FALSE(flow->didEmitAuditReached()) << "the audit's profile is held";
        }
        const qsizetype eventsBefore = recorded.events().size();

        goBack();

        EXPECT_TRUE(root->welcomeView()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(flow.isNull());
        ASSERT_TRUE(everythingWoundDown());
        QCoreApplication::processEvents();
        EXPECT_EQ(eventNamesSince(eventsBefore), QStringList {});
        EXPECT_EQ(root->navigation()->path(), QList<Screen> {});
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_TRUE(refresh.has_value());
    EXPECT_TRUE(refresh->isReady()) << "the refresh ended with its flow";
}

} // namespace
} // namespace qora
