/*
 * Checks that a Stage2View offers Warp, picks the right install for the profile and reports what
 * the user chose. The fixture shows the stage for a profile with or without Homebrew and counts
 * how often it ends. Clicking install opens a sheet and reports the start; the outcome is then
 * passed to remediationFinished by the test. A success, a failure, the vendor's page and Maybe
 * later end the stage, while a cancelled install leaves it open.
 */
#include "QORAEngine/Views/Audit/Stage2View.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

using Outcome = RemediationProgressView::Outcome;

class TerminalRecommendation : public test::AuditScreenTest {
protected:
    // Drops the view before the fixture's counter and environment, which it reaches through its
    // callback and a raw pointer.
    ~TerminalRecommendation() override { view.reset(); }

    // Replaces any earlier view, but leaves the advance counter as it is.
    Stage2View *show(const SystemProfile &profile)
    {
        view = std::make_unique<Stage2View>(
            profile, [this] { ++advances; }, environment.get());
        view->resize(720, 720);
        view->show();
        return view.get();
    }

    // False keeps the base profile, which has no Homebrew; true adds a path to it.
    static SystemProfile withHomebrew(bool homebrew)
    {
        SystemProfile profile = test::developersMacWithoutHomebrew();
        if (homebrew)
            profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew"));
        return profile;
    }

    int advances = 0;
    std::unique_ptr<Stage2View> view;
};

TEST_F(TerminalRecommendation, shows_the_recommendation_with_its_disclosure)
{
    show(withHomebrew(true));
    EXPECT_EQ(view->scaffold()->objectName(), QStringLiteral("audit-stage-terminal"));
    EXPECT_EQ(view->scaffold()->titleLabel()->text(),
        QStringLiteral("Try Warp — the AI-assisted terminal"));
    EXPECT_EQ(view->installButton()->text(), QStringLiteral("Install Warp (recommended)"));
    EXPECT_EQ(view->learnMoreButton()->text(), QStringLiteral("Learn more about Warp →"));
    EXPECT_EQ(view->maybeLaterButton()->objectName(), QStringLiteral("audit-stage-skip"));
    // The disclosure is compared as the text a reader sees, so any formatting inside it does not
    // matter here.
    EXPECT_EQ(test::shownText(view->disclosure()),
        QStringLiteral("We may earn a commission if you install Warp through Veltrim for Java. "
                       "Our recommendation is editorial."));
    // Stacked, not side by side.
    EXPECT_LT(
        view->installButton()->geometry().bottom(), view->learnMoreButton()->geometry().top());
    test::saveScreenshot(view.get(), QStringLiteral("audit-stage2"));
}

// Ties the Homebrew state to the remediation the stage must choose and to the id and method it
// must report.
struct InstallCase {
    const char *name;
    bool homebrew;
    Remediation remediation;
    const char *id;
    const char *method;
};

TEST_F(TerminalRecommendation, installs_warp_with_homebrew_or_after_installing_it)
{
    // The install depends on one fact, whether the profile has a Homebrew path. With it, Warp
    // alone is installed and reported as brew:warp; without it, one combined remediation covers
    // both installs and is reported as homebrew+warp:warp.
    const InstallCase cases[] = {
        { "with Homebrew", true, Remediation::InstallWarpViaBrew { QStringLiteral("warp") },
            "brew:warp", "brew" },
        { "without Homebrew", false,
            Remediation::InstallHomebrewThenWarp { QStringLiteral("warp") }, "homebrew+warp:warp",
            "homebrew+brew" },
    };
    for (const InstallCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole list of events, so those of the case before have to go
        // first.
        recorded.clear();
        show(withHomebrew(c.homebrew));
        click(view->installButton());
        EXPECT_EQ(view->sheetRemediation(), c.remediation);
        ASSERT_NE(view->sheet()->view(), nullptr);
        EXPECT_TRUE(view->sheet()->view()->isVisible());
        // The stage's own record and the sheet must name the same remediation, or the user would
        // see one install and run another.
        EXPECT_EQ(view->sheet()->view()->remediation(), c.remediation);
        EXPECT_EQ(sentWithoutRunEnds(),
            QStringList { test::describedEvent(QStringLiteral("remediation_applied"),
                { { QStringLiteral("remediation_id"), c.id },
                    { QStringLiteral("method"), c.method } }) });
        // Starting an install does not end the stage; that waits for the outcome.
        EXPECT_EQ(advances, 0);
    }
}

TEST_F(TerminalRecommendation, a_finished_install_ends_the_stage_and_a_cancelled_one_stays)
{
    show(withHomebrew(true));
    view->installWarp();
    view->remediationFinished(Outcome::canceled());
    EXPECT_FALSE(view->sheetRemediation().has_value());
    EXPECT_EQ(view->sheet()->view(), nullptr);
    EXPECT_EQ(advances, 0);

    // Works again on the same view, so cancelling leaves no state behind that blocks a second try.
    view->installWarp();
    EXPECT_TRUE(view->sheetRemediation().has_value());
    view->remediationFinished(Outcome::failure(QStringLiteral("Warp failed.")));
    EXPECT_FALSE(view->sheetRemediation().has_value());
    // A failed install also ends the stage: the terminal is a recommendation and must not hold up
    // the audit.
    EXPECT_EQ(advances, 1);

    show(withHomebrew(true));
    // The failure above left the counter at 1, so it starts again at 0 for the success.
    advances = 0;
    view->installWarp();
    view->remediationFinished(Outcome::success(QStringLiteral("Warp installed.")));
    EXPECT_FALSE(view->sheetRemediation().has_value());
    EXPECT_EQ(advances, 1);
}

TEST_F(TerminalRecommendation, learn_more_reports_opens_the_vendors_page_and_ends_the_stage)
{
    // In place before the click, so that the page opened by it is recorded.
    test::OpenedURLs opened;
    show(withHomebrew(true));
    click(view->learnMoreButton());
    const QUrl page = ProductConfig::current().urls.warpAffiliate;
    EXPECT_EQ(opened.urls, QList<QUrl> { page });
    EXPECT_EQ(sent(),
        QStringList { test::describedEvent(QStringLiteral("audit_outbound_clicked"),
            { { QStringLiteral("tool"), QStringLiteral("Warp") },
                { QStringLiteral("url"), page.toString() } }) });
    // Unlike the guides of stage 1, following this link counts as the user's answer and ends the
    // stage.
    EXPECT_EQ(advances, 1);
}

TEST_F(TerminalRecommendation, maybe_later_reports_the_skip_and_ends_the_stage)
{
    show(withHomebrew(false));
    click(view->maybeLaterButton());
    EXPECT_EQ(sent(),
        QStringList { test::describedEvent(QStringLiteral("audit_stage_skipped_by_user"),
            { { QStringLiteral("stage_id"), QStringLiteral("stage_2_terminal") } }) });
    // One click gives one skip event and one advance, here on a profile without Homebrew.
    EXPECT_EQ(advances, 1);
}

} // namespace
} // namespace qora
