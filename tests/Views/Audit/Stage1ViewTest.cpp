/*
 * Checks which findings a Stage1View shows for a given SystemProfile and how its buttons, guides
 * and install sheet report events and end the stage. Profiles are put together by two helpers, and
 * the fixture shows a view whose advance callback counts how often the stage ended. The profile
 * refresh after a successful install is held by a gate, so a test can look at the stage while it
 * is refreshing and then let it finish. Install outcomes are mostly fed straight into
 * remediationFinished, without waiting for the run in the sheet.
 */
#include "QORAEngine/Views/Audit/Stage1View.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

using Outcome = RemediationProgressView::Outcome;

// Sets tool paths but never clears them: passing false leaves whatever the given profile had. The
// callers therefore start from a profile without Homebrew.
SystemProfile withTools(SystemProfile profile, bool homebrew, bool commandLineTools)
{
    if (homebrew)
        profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew"));
    if (commandLineTools)
        profile.xcodeCommandLineToolsPath
            = QUrl::fromLocalFile(QStringLiteral("/Library/Developer/CommandLineTools"));
    return profile;
}

// Starts from the developer's Mac without Homebrew and replaces the architecture and the macOS
// version, with minor and patch at 0.
SystemProfile onMacOS(int major, Architecture architecture = Architecture::appleSilicon)
{
    SystemProfile profile = test::developersMacWithoutHomebrew();
    profile.architecture = architecture;
    profile.macosVersion = { major, 0, 0 };
    return profile;
}

class SystemCheck : public test::AuditScreenTest {
protected:
    ~SystemCheck() override
    {
        // A refresh still waiting would otherwise never end.
        gate.open();
        view.reset();
    }

    // Replaces the view of an earlier call, so a test can go through several profiles. The
    // counters are not reset and keep adding up across calls.
    Stage1View *show(const SystemProfile &profile, bool withRefresh = true)
    {
        Stage1Foundations::ProfileRefresh refresh;
        // Without a refresh the function stays empty, and the view has nothing to run after a
        // successful install.
        if (withRefresh)
            refresh
                = [this] { return test::passThrough(&gate, &refreshStarted, &refreshFinished); };
        view = std::make_unique<Stage1View>(
            profile, [this] { ++advances; }, refresh, environment.get());
        view->resize(720, 720);
        view->show();
        return view.get();
    }

    // The event expected when the Homebrew install is started; it says nothing of how the install
    // ends.
    static QString applied()
    {
        return test::describedEvent(QStringLiteral("remediation_applied"),
            { { QStringLiteral("remediation_id"), QStringLiteral("homebrew") },
                { QStringLiteral("method"), QStringLiteral("homebrew") } });
    }

    // The refresh task is given pointers to the gate and the two counters. They are declared
    // before the view and so outlive it.
    test::Gate gate;
    int refreshStarted = 0;
    int refreshFinished = 0;
    int advances = 0;
    std::unique_ptr<Stage1View> view;
};

// One profile and the visibility expected of the three blocks. A null screenshot name means that
// no picture is saved.
struct FindingCase {
    const char *name;
    SystemProfile profile;
    bool homebrewBlock;
    bool commandLineToolsBlock;
    bool macOSBlock;
    const char *screenshot;
};

TEST_F(SystemCheck, each_finding_shows_its_block_and_continue_is_always_there)
{
    // The Homebrew block takes precedence over the Command Line Tools block: with both tools
    // missing, the first case expects true, false, false. The macOS block is independent of them
    // and can stand beside either. Version 14 on Apple silicon shows it, 15 does not, and neither
    // does an Intel Mac on 12.
    const FindingCase cases[] = {
        { "Homebrew and CLT missing", withTools(onMacOS(26), false, false), true, false, false,
            "audit-stage1-homebrew-missing" },
        { "CLT missing", withTools(onMacOS(26), true, false), false, true, false,
            "audit-stage1-clt-missing" },
        { "macOS behind", withTools(onMacOS(14), true, true), false, false, true,
            "audit-stage1-macos-behind" },
        { "macOS 15, one release behind", withTools(onMacOS(15), true, false), false, true, false,
            nullptr },
        { "Homebrew missing on an old macOS", withTools(onMacOS(14), false, false), true, false,
            true, nullptr },
        { "Intel on an old macOS without CLT",
            withTools(onMacOS(12, Architecture::intel), true, false), false, true, false, nullptr },
    };
    for (const FindingCase &c : cases) {
        // Names the case in failure messages, since all cases share the same lines.
        SCOPED_TRACE(c.name);
        show(c.profile);
        EXPECT_EQ(view->scaffold()->objectName(), QStringLiteral("audit-stage-foundations"));
        EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("System check"));
        EXPECT_EQ(view->homebrewMissingBlock()->isVisible(), c.homebrewBlock);
        EXPECT_EQ(view->commandLineToolsMissingBlock()->isVisible(), c.commandLineToolsBlock);
        EXPECT_EQ(view->macOSBehindBlock()->isVisible(), c.macOSBlock);
        // Checked for every profile, so no combination of findings leaves the user without a way
        // on.
        EXPECT_TRUE(view->continueButton()->isVisible());
        EXPECT_EQ(view->continueButton()->objectName(), QStringLiteral("audit-stage-skip"));
        if (c.screenshot)
            test::saveScreenshot(view.get(), QString::fromLatin1(c.screenshot));
    }
}

TEST_F(SystemCheck, a_newer_profile_redraws_the_findings_in_place)
{
    show(withTools(onMacOS(14), false, false));
    view->installHomebrew();
    // Homebrew is now present but the Command Line Tools still are not, so the second block takes
    // the place of the first. macOS stays at 14 and its block stays too.
    view->setProfile(withTools(onMacOS(14), true, false));
    EXPECT_FALSE(view->homebrewMissingBlock()->isVisible());
    EXPECT_TRUE(view->commandLineToolsMissingBlock()->isVisible());
    EXPECT_TRUE(view->macOSBehindBlock()->isVisible());
    // The open sheet stays open.
    EXPECT_EQ(view->sheetRemediation(), Remediation(Remediation::InstallHomebrew {}));
}

TEST_F(SystemCheck, the_command_box_shows_exactly_what_the_homebrew_installer_runs)
{
    show(withTools(onMacOS(26), false, false));
    // The text is read from the screen first and compared at the end with what the installer
    // really passes on, so the two cannot drift apart.
    const QString shown = view->commandBoxText()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/bin/bash -c "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(build::homebrewInstallScriptURL)));
    EXPECT_EQ(view->commandBoxText()->font(), Theme::codeFont());
    EXPECT_TRUE(view->commandBoxText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The label has to sit directly in a CodeBox; a label placed elsewhere makes the cast give
    // null.
    EXPECT_NE(qobject_cast<CodeBox *>(view->commandBoxText()->parentWidget()), nullptr);

    // Run the installer that the same services build, and read what it hands to bash.
    bundle.processRunner->onStream(
        test::FakeProcessRunner::executable(QStringLiteral("/bin/bash")), {}, 1);
    const HomebrewInstaller installer(
        bundle.processRunner, bundle.fs, PrivilegedExecutor(bundle.fs));
    test::collect(installer.install());
    QList<test::ProcessCall> bash;
    // The installer may run other commands as well, so the bash calls are picked out before they
    // are counted.
    for (const test::ProcessCall &call : bundle.processRunner->calls())
        if (call.executable == QLatin1String("/bin/bash"))
            bash.append(call);
    ASSERT_EQ(bash.size(), 1);
    ASSERT_EQ(bash.first().arguments.size(), 2);
    EXPECT_EQ(bash.first().arguments.first(), QStringLiteral("-c"));
    // The runner receives the script as a separate argument without shell quoting, while the box
    // shows a line to paste into a shell. Quoting the argument here makes the two comparable
    // character by character.
    EXPECT_EQ(
        shown, QStringLiteral("/bin/bash -c ") + shellSingleQuoted(bash.first().arguments.last()));
}

TEST_F(SystemCheck, continue_ends_the_stage_silently_and_maybe_later_reports_the_skip_first)
{
    show(withTools(onMacOS(26), false, false));
    click(view->continueButton());
    EXPECT_EQ(advances, 1);
    // Continue is not a skip in telemetry terms: it advances the stage and sends nothing.
    EXPECT_TRUE(recorded.events().isEmpty());

    show(withTools(onMacOS(26), false, false));
    int eventsAtAdvance = -1;
    // This view replaces the one from show(), because its advance callback must read the event
    // count and not just count calls.
    view = std::make_unique<Stage1View>(
        withTools(onMacOS(26), false, false),
        [this, &eventsAtAdvance] { eventsAtAdvance = int(recorded.events().size()); }, nullptr,
        environment.get());
    view->show();
    click(view->maybeLaterButton());
    // 1 means that the skip was already recorded when the stage ended; 0 would mean the reverse
    // order.
    EXPECT_EQ(eventsAtAdvance, 1);
    EXPECT_EQ(sent(),
        QStringList { test::describedEvent(QStringLiteral("audit_stage_skipped_by_user"),
            { { QStringLiteral("stage_id"), QStringLiteral("stage_1_foundations") } }) });
}

// The button is a function and not a pointer, because the view it belongs to is created only
// inside the loop.
struct GuideCase {
    const char *name;
    SystemProfile profile;
    std::function<QPushButton *(Stage1View *)> button;
    const char *tool;
    QUrl url;
};

TEST_F(SystemCheck, the_guides_report_the_click_and_open_their_article_and_the_stage_stays)
{
    // Expected addresses come from the current product's configuration, so the test holds for
    // whatever that product links to.
    const ProductURLs urls = ProductConfig::current().urls;
    const GuideCase cases[] = {
        { "Command Line Tools", withTools(onMacOS(26), true, false),
            [](Stage1View *v) { return v->commandLineToolsGuideButton(); },
            "Xcode CLT install guide", urls.commandLineTools },
        { "macOS upgrade", withTools(onMacOS(14), true, true),
            [](Stage1View *v) { return v->macOSGuideButton(); }, "macOS upgrade guide",
            urls.macosUpgrade },
    };
    for (const GuideCase &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        // Lives for one turn of the loop, so the list of opened pages starts empty for each case.
        test::OpenedURLs opened;
        show(c.profile);
        click(c.button(view.get()));
        EXPECT_EQ(opened.urls, QList<QUrl> { c.url });
        EXPECT_EQ(sent(),
            QStringList { test::describedEvent(QStringLiteral("audit_outbound_clicked"),
                { { QStringLiteral("tool"), c.tool },
                    { QStringLiteral("url"), c.url.toString() } }) });
        // Reading a guide is not an answer to the finding, so the stage must not end. The counter
        // is never reset here, so an advance in either case would show.
        EXPECT_EQ(advances, 0);
    }
}

TEST_F(SystemCheck, a_successful_install_profiles_again_before_the_stage_ends)
{
    show(withTools(onMacOS(26), false, false));
    click(view->installButton());
    // The event is sent on the click, before any outcome is known.
    EXPECT_EQ(sentWithoutRunEnds(), QStringList { applied() });
    EXPECT_EQ(view->sheetRemediation(), Remediation(Remediation::InstallHomebrew {}));
    ASSERT_NE(view->sheet()->view(), nullptr);
    EXPECT_TRUE(view->sheet()->view()->isVisible());
    EXPECT_EQ(view->sheet()->view()->remediation(), Remediation(Remediation::InstallHomebrew {}));

    // Hands the stage a success directly. It has to close the sheet and start the refresh, but not
    // end yet.
    view->remediationFinished(Outcome::success(QStringLiteral("Homebrew installed.")));
    EXPECT_FALSE(view->sheetRemediation().has_value());
    EXPECT_EQ(view->sheet()->view(), nullptr);
    EXPECT_EQ(refreshStarted, 1);
    EXPECT_TRUE(view->isRefreshing());
    // Install is blocked while the new profile is being taken, but Continue stays usable so a slow
    // refresh cannot trap the user.
    EXPECT_FALSE(view->installButton()->isEnabled());
    EXPECT_TRUE(view->continueButton()->isEnabled());
    EXPECT_EQ(advances, 0);

    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return advances > 0; }));
    // One more turn of the event loop, so that a second advance queued behind the first would be
    // counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshFinished, 1);
    EXPECT_EQ(advances, 1);
    EXPECT_FALSE(view->isRefreshing());
    EXPECT_EQ(sentWithoutRunEnds(), QStringList { applied() });
}

TEST_F(SystemCheck, a_failed_install_ends_the_stage_at_once_and_a_cancelled_one_stays)
{
    show(withTools(onMacOS(26), false, false));
    view->installHomebrew();
    view->remediationFinished(Outcome::canceled());
    // A cancelled run closes the sheet and nothing else: no refresh and no advance, as nothing was
    // installed.
    EXPECT_FALSE(view->sheetRemediation().has_value());
    EXPECT_EQ(advances, 0);
    EXPECT_EQ(refreshStarted, 0);

    // The stage can be used again.
    click(view->installButton());
    // Two events, one for the run that was cancelled and one for this click. Starting through
    // installHomebrew() reports just as the button does.
    EXPECT_EQ(sentWithoutRunEnds(), (QStringList { applied(), applied() }));
    EXPECT_TRUE(view->sheetRemediation().has_value());
    view->remediationFinished(Outcome::failure(QStringLiteral("Homebrew failed.")));
    EXPECT_FALSE(view->sheetRemediation().has_value());
    // A failure moves on without a refresh, unlike a success, which waits for one first.
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(refreshStarted, 0);
}

TEST_F(SystemCheck, a_stage_that_is_gone_when_the_refresh_ends_does_not_advance)
{
    show(withTools(onMacOS(26), false, false));
    view->installHomebrew();
    view->remediationFinished(Outcome::success(QStringLiteral("Homebrew installed.")));
    ASSERT_EQ(refreshStarted, 1);
    // Destroys the view while its refresh is still held at the gate, so the refresh comes to its
    // end with no stage to go back to.
    view.reset();
    gate.open();
    QCoreApplication::processEvents();
    // The refresh itself runs to its end; what must not happen is the advance callback being
    // called for a stage that no longer exists.
    EXPECT_EQ(refreshFinished, 1);
    EXPECT_EQ(advances, 0);
}

TEST_F(SystemCheck, without_a_refresh_a_successful_install_ends_the_stage_at_once)
{
    // With no refresh to wait for, the advance has to come within remediationFinished itself, so
    // the test checks it without running the event loop.
    show(withTools(onMacOS(26), false, false), false);
    view->installHomebrew();
    view->remediationFinished(Outcome::success(QStringLiteral("Homebrew installed.")));
    EXPECT_EQ(advances, 1);
}

} // namespace
} // namespace qora
