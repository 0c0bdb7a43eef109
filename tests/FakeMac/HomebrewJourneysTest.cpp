/*
 * Drives the app's real window on the simulated Mac through its Homebrew paths: installing Temurin
 * and Warp as casks, cancelling a cask run, and installing Homebrew itself, alone or ahead of
 * Temurin. The fixtures put the machine and the installable packages in place before a test calls
 * launch(), because the window profiles the Mac at start-up. A test then alternates between
 * clicking and waiting for the screen that must follow. The outcome is read from outside the
 * window: from files on disk, recorded tool calls, leftover processes and the telemetry delivered
 * to the receiver.
 */
#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <qora/BuildSettings.h>

#include <QAbstractButton>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Looks for an executable java inside the bundle, not just for its folder, so an empty or
// half-written bundle does not count. For 25 the path ends in
// temurin-25.jdk/Contents/Home/bin/java; a missing file gives false.
bool temurinInstalled(int major)
{
    return QFileInfo(
        jvmFolder() + QStringLiteral("/temurin-%1.jdk/Contents/Home/bin/java").arg(major))
        .isExecutable();
}

// A developer's Mac: Homebrew with its Command Line Tools, no JDK.
class HomebrewJourney : public Journey {
protected:
    void SetUp() override
    {
        // The base comes first because it resets the Mac to nothing; tools installed before it
        // would be gone again.
        Journey::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked again
        // here. Without this the installs below would go ahead without a fake root.
        if (IsSkipped())
            return;
        installHomebrew();
        installCommandLineTools();
        publishCask(QStringLiteral("temurin@25"), JDKBundle::temurin25());
        publishAppCask(QStringLiteral("warp"), QStringLiteral("Warp.app"));
        // Consent has to be stored before launch(), since the journey expects to open on the
        // welcome screen.
        storeConsent();
    }
};

TEST_F(HomebrewJourney, installs_temurin_through_the_cask_then_warp_in_the_audit_and_reports_it)
{
    start(QStringLiteral("2-homebrew-cask-then-warp"));
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::noJava, QStringLiteral("java-is-not-installed")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin via Homebrew")),
        QStringLiteral("installing-the-temurin-cask")));
    // The button is waited for before the log is read: logLines() takes a single reading and would
    // miss lines that arrive later.
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    EXPECT_THAT(logLines(), Contains(QStringLiteral("🍺  temurin@25 was successfully installed!")));
    shot(QStringLiteral("temurin-cask-installed"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    ASSERT_TRUE(reach(Screens::verifying, QStringLiteral("verifying")));
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java installed")),
        QStringLiteral("java-installed")));

    ASSERT_TRUE(click(QStringLiteral("continue-to-audit")));
    // Homebrew and the Command Line Tools are there: the system check passes by itself.
    ASSERT_TRUE(reach(Screens::tryWarp, QStringLiteral("try-warp")));
    // Holds the next click back until the audit has reported its profile, so that audit_reached
    // and audit_gated come before the second remediation_applied in the event list below.
    ASSERT_TRUE(auditProfiled());
    ASSERT_TRUE(clickButton(QStringLiteral("Install Warp (recommended)")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Warp via Homebrew")),
        QStringLiteral("installing-warp")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue")));
    shot(QStringLiteral("warp-installed"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue")));
    ASSERT_TRUE(reach(Screens::finalReport, QStringLiteral("your-mac-at-a-glance")));
    // The report's own profile, taken after the install, shows Warp.
    ASSERT_TRUE(test::waitUntil(
        [this] { return test::visibleTexts(surface()).contains(QStringLiteral("Warp installed")); },
        patience))
        << test::visibleTexts(surface()).join(u'\n').toStdString();
    EXPECT_THAT(test::visibleTexts(surface()), Contains(QStringLiteral("Homebrew installed")));
    shot(QStringLiteral("report-shows-warp"));
    ASSERT_TRUE(clickButton(QStringLiteral("Done — back to home")));
    ASSERT_TRUE(reach(Screens::welcome, QStringLiteral("back-home")));

    EXPECT_TRUE(temurinInstalled(25));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/Applications/Warp.app/Contents/Info.plist")).isFile());
    // Collects the arguments of the brew calls in order. The exact comparison also fails on an
    // extra call, such as a repeated install.
    QList<QStringList> brew;
    for (const ToolCall &call : calls(QStringLiteral("brew")))
        brew.append(call.list());
    EXPECT_EQ(brew,
        (QList<QStringList> {
            { "install", "--cask", "temurin@25" }, { "install", "--cask", "warp" } }));
    // Only the Temurin package asked for the password, through the password dialog.
    const QList<ToolCall> dialogs = calls(QStringLiteral("osascript"));
    // Stops the test on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text(QStringLiteral("kind")), QStringLiteral("dialog"));
    EXPECT_TRUE(privateFolders().isEmpty());
    expectNoChildLeft();

    // Asked for after the last click, so the list covers the whole journey. It is compared in
    // full: a missing, repeated or reordered event fails. It ends with nps_shown and nps_dismissed
    // because no score is stored on this Mac, unlike in NoHomebrewJourney.
    const QList<ReceivedEvent> events = deliveredEvents();
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_completed", "verify_passed", "verify_offered_followup",
            "audit_reached", "audit_gated", "audit_stage_outcome", "audit_stage_outcome",
            "remediation_applied", "remediation_completed", "nps_shown", "nps_dismissed" }));
    // The names above only show that two stage outcomes were sent. Their data tells which is
    // which: the foundations stage was passed over because nothing was missing, the terminal stage
    // was really shown.
    QList<JSONObject> outcomes;
    for (const ReceivedEvent &event : events)
        if (event.name == QStringLiteral("audit_stage_outcome"))
            outcomes.append(event.data);
    EXPECT_EQ(outcomes,
        (QList<JSONObject> {
            { { "stage_id", "stage_1_foundations" }, { "outcome", "skipped_already_ok" } },
            { { "stage_id", "stage_2_terminal" }, { "outcome", "rendered" } } }));
}

TEST_F(
    HomebrewJourney, cancelling_a_cask_install_that_keeps_running_stops_it_and_returns_to_the_panel)
{
    start(QStringLiteral("7-cancel-a-homebrew-install"));
    // Makes the fake brew start a download that does not end by itself. An install that finished
    // on its own could be over before the click on cancel.
    setBrewInstall(BrewInstall::keepsRunning);
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::noJava, QStringLiteral("java-is-not-installed")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Temurin via Homebrew")),
        QStringLiteral("installing-the-temurin-cask")));
    // The download has started and goes on.
    ASSERT_TRUE(test::waitUntil(
        [] {
            // The call can be on record before its download has started, so the wait asks for the
            // process id as well. The empty check comes first because first() needs an entry.
            const QList<ToolCall> brew = calls(QStringLiteral("brew"));
            return !brew.isEmpty() && brew.first().has(QStringLiteral("download-pid"));
        },
        patience));
    const ToolCall brew = calls(QStringLiteral("brew")).first();
    // Both ids are kept: brew and the download it started are separate processes, and stopping
    // only the parent would leave the download running.
    const qint64 brewProcess = brew.text(QStringLiteral("pid")).toLongLong();
    const qint64 download = brew.text(QStringLiteral("download-pid")).toLongLong();
    // Proves that brew was alive before the cancel, so that finding it gone later means something.
    ASSERT_TRUE(isRunning(brewProcess));
    ASSERT_TRUE(logShows(QStringLiteral("==> Downloading the temurin@25 package")));
    shot(QStringLiteral("downloading"));

    // The click is delivered synchronously, so the checks right after it see what the click
    // handler itself changed, without waiting for the event loop.
    ASSERT_TRUE(click(QStringLiteral("remediation-cancel")));
    // At once, before the run has stopped.
    EXPECT_THAT(test::visibleTexts(sheet()), Contains(QStringLiteral("Canceling…")));
    // The disabled button keeps a second cancel from being sent while the first is still winding
    // down.
    EXPECT_FALSE(find(QStringLiteral("remediation-cancel"))->isEnabled());
    shot(QStringLiteral("canceling"));

    // As long as the sheet is visible, reach() looks at the sheet and not at the window, so
    // getting to this screen also means that the sheet has closed.
    ASSERT_TRUE(reach(Screens::noJava, QStringLiteral("java-is-not-installed-again")));
    EXPECT_EQ(sheet(), nullptr);
    // Checked without waiting: both processes must already be gone by the time the panel is back.
    EXPECT_FALSE(isRunning(brewProcess));
    EXPECT_FALSE(isRunning(download));
    EXPECT_FALSE(temurinInstalled(25));
    // The run was stopped during the download, so the package step must not have been reached.
    EXPECT_TRUE(calls(QStringLiteral("installer")).isEmpty());
    // Polled, unlike the process checks above, so the private folder may disappear a moment after
    // the panel returns.
    EXPECT_TRUE(test::waitUntil([this] { return privateFolders().isEmpty(); }, patience));
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // Has remediation_canceled where a finished run has remediation_completed, and no verify event
    // after it.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_canceled", "chooser_shown" }));
    // The pointer leads into the events list, which therefore has to stay alive while it is used.
    const ReceivedEvent *canceled = firstEvent(events, QStringLiteral("remediation_canceled"));
    ASSERT_NE(canceled, nullptr);
    EXPECT_EQ(canceled->data,
        (JSONObject { { QStringLiteral("remediation_id"), QStringLiteral("brew:temurin@25") } }));
}

// A developer's Mac without Homebrew: the Command Line Tools and a Java that is set up, whose user
// has already given a score.
class NoHomebrewJourney : public Journey {
protected:
    void SetUp() override
    {
        Journey::SetUp();
        // A skipped base leaves no fake root to write to, so nothing below may run.
        if (IsSkipped())
            return;
        installCommandLineTools();
        installJDK(JDKBundle::temurin21());
        // With a JDK installed and JAVA_HOME exported by the login profile, the diagnosis ends in
        // "all set". The file also gives the Homebrew install existing content that it has to
        // preserve.
        writeFile(home(QStringLiteral(".zprofile")), oldProfile);
        // Published under the address built into the app, which is the one its curl call will ask
        // for.
        publishHomebrewInstaller(QString::fromLatin1(build::homebrewInstallScriptURL));
        storeConsent();
        // Marks the score as already given, under the product's own settings prefix. The tests
        // expect no nps-card on either screen that could show it.
        LiveKeyValueStore().set(QVariant(true),
            ProductConfig::current().userDefaultsPrefix + QStringLiteral(".nps_submitted"));
    }

    // Kept as a member because the test needs the same bytes twice: as the start of the changed
    // profile and as the whole of its backup.
    const QByteArray oldProfile = "export JAVA_HOME=$(/usr/libexec/java_home)\n";
};

TEST_F(NoHomebrewJourney, installs_homebrew_from_the_system_check_and_goes_on_to_the_terminal_stage)
{
    start(QStringLiteral("9-install-homebrew-in-the-audit"));
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::allSet, QStringLiteral("java-is-set-up")));
    EXPECT_EQ(find(QStringLiteral("nps-card")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("continue-to-audit")));
    ASSERT_TRUE(reach(Screens::systemCheck, QStringLiteral("system-check")));
    // The line about Homebrew depends on the audit's profile, so the texts are read once that is
    // in.
    ASSERT_TRUE(auditProfiled());
    EXPECT_THAT(test::visibleTexts(surface()), Contains(QStringLiteral("✗ Homebrew missing.")));

    ASSERT_TRUE(clickButton(QStringLiteral("Install Homebrew (recommended)")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Homebrew")),
        QStringLiteral("installing-homebrew")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue")));
    EXPECT_THAT(logLines(), Contains(QStringLiteral("==> Installation successful!")));
    // As the last line of the log it also shows the order: the login profile is changed after the
    // Homebrew script has succeeded, not before.
    EXPECT_EQ(logLines().last(),
        QStringLiteral("Appended. Backup at ") + home(QStringLiteral(".zprofile.bak")) + u'.');
    shot(QStringLiteral("homebrew-installed"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue")));
    // The stage refreshes the profile, then the audit goes on.
    ASSERT_TRUE(reach(Screens::tryWarp, QStringLiteral("try-warp")));
    // The flow is read directly because its fresh profile is separate from the one the window took
    // at start-up.
    auto *flow = qobject_cast<StagedAuditFlow *>(root->navigationStack()->topScreen());
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(flow->freshProfile().has_value());
    // Despite its name, the field holds the brew executable itself, not the folder that Homebrew
    // is installed under.
    EXPECT_EQ(flow->freshProfile()->homebrewPrefix,
        QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew")));
    ASSERT_TRUE(click(QStringLiteral("audit-stage-skip")));
    ASSERT_TRUE(reach(Screens::finalReport, QStringLiteral("your-mac-at-a-glance")));
    EXPECT_THAT(test::visibleTexts(surface()), Contains(QStringLiteral("Homebrew installed")));
    EXPECT_EQ(find(QStringLiteral("nps-card")), nullptr);
    ASSERT_TRUE(clickButton(QStringLiteral("Done — back to home")));
    ASSERT_TRUE(reach(Screens::welcome, QStringLiteral("back-home")));

    EXPECT_TRUE(QFileInfo(QStringLiteral("/opt/homebrew/bin/brew")).isExecutable());
    // The run asked once for the password and fetched only the official script, over HTTPS.
    const QList<ToolCall> scripts = calls(QStringLiteral("homebrew-install"));
    ASSERT_EQ(scripts.size(), 1);
    // With this variable set, Homebrew's script does not stop to ask for a confirmation, which
    // nobody could give in a run without a terminal.
    EXPECT_EQ(scripts[0].text(QStringLiteral("NONINTERACTIVE")), QStringLiteral("1"));
    const QList<ToolCall> downloads = calls(QStringLiteral("curl"));
    ASSERT_EQ(downloads.size(), 1);
    // The address is the last argument of curl, after its options.
    EXPECT_EQ(downloads[0].list().last(), QString::fromLatin1(build::homebrewInstallScriptURL));
    const QList<ToolCall> dialogs = calls(QStringLiteral("osascript"));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text(QStringLiteral("kind")), QStringLiteral("dialog"));
    // Homebrew's shellenv line went under the user's own, which are in the backup.
    const QByteArray profile = readFile(home(QStringLiteral(".zprofile"))).value_or(QByteArray());
    // The old text must still be at the start, so the new line was appended and the user's own
    // lines were neither rewritten nor moved.
    EXPECT_TRUE(profile.startsWith(oldProfile)) << profile.toStdString();
    EXPECT_THAT(profile.toStdString(), HasSubstr("eval \"$(/opt/homebrew/bin/brew shellenv)\""));
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile.bak"))), oldProfile);
    EXPECT_TRUE(privateFolders().isEmpty());
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    // The first audit_stage_outcome comes before the install and the second after it, when the
    // audit has moved on to the terminal stage. That stage is then left with the skip button,
    // which gives the last event.
    EXPECT_EQ(namesOf(events),
        (QStringList { "app_launched", "diagnosis_reached", "audit_reached", "audit_gated",
            "audit_stage_outcome", "remediation_applied", "remediation_completed",
            "audit_stage_outcome", "audit_stage_skipped_by_user" }));
    const ReceivedEvent *applied = firstEvent(events, QStringLiteral("remediation_applied"));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->data.value(QStringLiteral("remediation_id")), JSONValue("homebrew"));
}

// A developer's Mac (the Command Line Tools) with neither Homebrew nor Java: the fix installs
// Homebrew first, then Temurin through it.
class HomebrewFirstJourney : public Journey {
protected:
    void SetUp() override
    {
        Journey::SetUp();
        if (IsSkipped())
            return;
        // No Homebrew is installed here. The cask is published ahead of time and becomes
        // installable once the run itself has put brew in place.
        installCommandLineTools();
        publishHomebrewInstaller(QString::fromLatin1(build::homebrewInstallScriptURL));
        publishCask(QStringLiteral("temurin@25"), JDKBundle::temurin25());
        storeConsent();
    }
};

TEST_F(HomebrewFirstJourney, the_audit_right_after_installing_homebrew_does_not_offer_it_again)
{
    start(QStringLiteral("10-audit-right-after-a-homebrew-install"));
    launch();
    ASSERT_TRUE(diagnoseFromWelcome(Screens::noJava, QStringLiteral("java-is-not-installed")));
    ASSERT_TRUE(click(QStringLiteral("diagnosis-d1-install-chosen")));
    ASSERT_TRUE(reach(Screens::remediation(QStringLiteral("Installing Homebrew + Temurin")),
        QStringLiteral("installing-homebrew-and-temurin")));
    ASSERT_TRUE(showsButton(QStringLiteral("Continue to verify")));
    // Both success lines have to be in the same log, which shows that one run did both installs.
    EXPECT_THAT(logLines(), Contains(QStringLiteral("==> Installation successful!")));
    EXPECT_THAT(logLines(), Contains(QStringLiteral("🍺  temurin@25 was successfully installed!")));
    shot(QStringLiteral("homebrew-and-temurin-installed"));
    ASSERT_TRUE(clickButton(QStringLiteral("Continue to verify")));
    // reach() keeps polling while other screens pass by, so the verifying screen in between needs
    // no step of its own.
    ASSERT_TRUE(reach(Screens::verified(true, QStringLiteral("Java installed")),
        QStringLiteral("java-installed")));

    // The start-up profile knows no Homebrew; the audit waits for its own, which does.
    ASSERT_TRUE(click(QStringLiteral("continue-to-audit")));
    ASSERT_TRUE(reach(Screens::tryWarp, QStringLiteral("try-warp")));
    ASSERT_TRUE(auditProfiled());
    // The window's own profile is still the old one. Had the audit decided by it, the system check
    // would have stopped at the missing Homebrew and the wait for the Warp screen would have
    // failed.
    EXPECT_FALSE(root->profile()->homebrewPrefix.has_value());
    EXPECT_TRUE(QFileInfo(QStringLiteral("/opt/homebrew/bin/brew")).isExecutable());
    EXPECT_TRUE(temurinInstalled(25));
    EXPECT_TRUE(privateFolders().isEmpty());
    expectNoChildLeft();

    const QList<ReceivedEvent> events = deliveredEvents();
    QList<JSONObject> outcomes;
    for (const ReceivedEvent &event : events)
        if (event.name == QStringLiteral("audit_stage_outcome"))
            outcomes.append(event.data);
    // The system check never showed "✗ Homebrew missing." with its install button.
    EXPECT_EQ(outcomes,
        (QList<JSONObject> {
            { { "stage_id", "stage_1_foundations" }, { "outcome", "skipped_already_ok" } },
            { { "stage_id", "stage_2_terminal" }, { "outcome", "rendered" } } }));
    const QStringList names = namesOf(events);
    // Compares just the part from the audit on. If audit_reached were absent, indexOf would give
    // -1 and mid would return the whole list, which fails the comparison too.
    EXPECT_EQ(names.mid(names.indexOf(QStringLiteral("audit_reached"))),
        (QStringList {
            "audit_reached", "audit_gated", "audit_stage_outcome", "audit_stage_outcome" }));
    // Homebrew and Temurin together count as one applied remediation, and the audit added no
    // second one.
    EXPECT_EQ(names.count(QStringLiteral("remediation_applied")), 1);
}

} // namespace
} // namespace qora::fakemac
