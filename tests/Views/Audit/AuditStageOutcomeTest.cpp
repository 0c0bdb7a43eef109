/*
 * Table-driven checks of when the audit's two stages are shown and when they are skipped. Each row
 * becomes a SystemProfile based on test::notADevelopersMac(), and the stage's outcome() for it is
 * compared with the one the row names. No widget is built and no process runs, so a result rests
 * on the profile alone and, for stage 2, also on the context given to its constructor.
 */
#include "QORAEngine/Views/Audit/Stage1Foundations.h"
#include "QORAEngine/Views/Audit/Stage2Terminal.h"
#include "tests/Views/Audit/AuditTestSupport.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

struct FoundationsCase {
    const char *name;
    Architecture architecture;
    int macosMajor;
    bool homebrew;
    bool commandLineTools;
    StageOutcome outcome;
    bool macOSBehind;
};

// Leaves the prefix and the tools path unset when their flag is false: an absent value is how a
// profile says that a tool is missing.
SystemProfile foundations(const FoundationsCase &c)
{
    SystemProfile profile = test::notADevelopersMac();
    profile.architecture = c.architecture;
    profile.macosVersion = { c.macosMajor, 0, 0 };
    if (c.homebrew)
        profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew"));
    if (c.commandLineTools)
        profile.xcodeCommandLineToolsPath
            = QUrl::fromLocalFile(QStringLiteral("/Library/Developer/CommandLineTools"));
    return profile;
}

TEST(Stage1FoundationsOutcome, counts_macos_releases_in_the_order_they_came_out)
{
    // After 15 came 26; 16 is what macOS 26 reports to programs built before it.
    const struct {
        int major;
        // Positive for older releases, 0 for the current one, negative for newer ones. Subtracting
        // 15 from 26 would give 11, but only one release lies between them, so the row expects 1.
        int behind;
    } cases[] = { { 11, 5 }, { 13, 3 }, { 14, 2 }, { 15, 1 }, { 16, 0 }, { 24, 0 }, { 26, 0 },
        { 27, -1 }, { 28, -2 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.major);
        EXPECT_EQ(Stage1Foundations::releasesBehindCurrent(c.major), c.behind);
    }
}

TEST(Stage1FoundationsOutcome,
    is_shown_for_missing_tools_or_an_apple_silicon_macos_two_releases_behind)
{
    using enum Architecture;
    const StageOutcome shown = StageOutcome::rendered;
    const StageOutcome fine = StageOutcome::skippedAlreadyOk;
    // The last two columns are separate answers: on macOS 26 without Homebrew the stage is shown
    // although the system is not behind. With all tools present, macOS 14 (2 releases behind) is
    // shown and macOS 15 (1 behind) is not. Major version 0 means unknown and must not pass for a
    // very old release.
    const FoundationsCase cases[] = {
        { "silicon, macOS 13, all tools", appleSilicon, 13, true, true, shown, true },
        { "silicon, macOS 14, all tools", appleSilicon, 14, true, true, shown, true },
        { "silicon, macOS 15, all tools", appleSilicon, 15, true, true, fine, false },
        { "silicon, macOS 26 as older programs see it", appleSilicon, 16, true, true, fine, false },
        { "silicon, macOS 26, all tools", appleSilicon, 26, true, true, fine, false },
        { "silicon, macOS 27, all tools", appleSilicon, 27, true, true, fine, false },
        { "silicon, unknown macOS, all tools", appleSilicon, 0, true, true, fine, false },
        { "intel, macOS 12, all tools", intel, 12, true, true, fine, false },
        { "unknown architecture, macOS 12", unknown, 12, true, true, fine, false },
        { "silicon, macOS 26, no Homebrew", appleSilicon, 26, false, true, shown, false },
        { "silicon, macOS 26, no CLT", appleSilicon, 26, true, false, shown, false },
        { "silicon, macOS 15, no CLT", appleSilicon, 15, true, false, shown, false },
        { "intel, macOS 14, nothing", intel, 14, false, false, shown, false },
        { "silicon, macOS 14, nothing", appleSilicon, 14, false, false, shown, true },
    };
    const Stage1Foundations stage(QStringLiteral("stage_1_foundations"));
    for (const FoundationsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SystemProfile profile = foundations(c);
        EXPECT_EQ(stage.outcome(profile), c.outcome);
        EXPECT_EQ(Stage1Foundations::isMacOSBehind(profile), c.macOSBehind);
        EXPECT_NE(stage.outcome(profile), StageOutcome::skippedMissingBlocked);
    }
}

struct TerminalCase {
    const char *name;
    bool warp;
    bool developer;
    std::optional<QORAAuditContext> qora;
    StageOutcome outcome;
};

// An absent goal and an empty one are different inputs: the default is std::nullopt, while one row
// below passes QString() on purpose.
QORAAuditContext nextStep(const QString &key, std::optional<QString> goal = std::nullopt)
{
    return QORAAuditContext { .nextStep = key, .goal = std::move(goal), .thenRoute = std::nullopt };
}

TEST(Stage2TerminalOutcome, recommends_warp_unless_installed_or_the_next_step_rules_it_out)
{
    const StageOutcome shown = StageOutcome::rendered;
    const StageOutcome installed = StageOutcome::skippedAlreadyOk;
    const StageOutcome blocked = StageOutcome::skippedMissingBlocked;
    // An installed Warp settles the outcome before the next step is looked at. Without Warp, a
    // next step blocks the stage unless it is build_software, the goal is school or the Mac looks
    // like a developer's. Keys and goals match by exact case: "Build_Software" is not recognised,
    // so that row ends up blocked.
    const TerminalCase cases[] = {
        { "Warp installed, no context", true, true, std::nullopt, installed },
        { "Warp installed, building software", true, false,
            nextStep(QStringLiteral("build_software")), installed },
        { "no context, not a developer", false, false, std::nullopt, shown },
        { "no context, developer", false, true, std::nullopt, shown },
        { "course, no goal, not a developer", false, false, nextStep(QStringLiteral("course")),
            blocked },
        { "course, no goal, developer", false, true, nextStep(QStringLiteral("course")), shown },
        { "course, goal school", false, false,
            nextStep(QStringLiteral("course"), QStringLiteral("school")), shown },
        { "building software", false, false, nextStep(QStringLiteral("build_software")), shown },
        { "building software in other case", false, false,
            nextStep(QStringLiteral("Build_Software")), blocked },
        { "goal School in other case", false, false,
            nextStep(QStringLiteral("course"), QStringLiteral("School")), blocked },
        { "course, empty goal", false, false, nextStep(QStringLiteral("course"), QString()),
            blocked },
    };
    for (const TerminalCase &c : cases) {
        SCOPED_TRACE(c.name);
        SystemProfile profile = test::notADevelopersMac();
        profile.terminals.warp = c.warp;
        profile.aiTooling.zed = c.developer;
        // Warp counts as a sign of a developer too, so the row with Warp but without Zed expects
        // true here. A wrong precondition ends the test, since the outcomes after it would
        // describe a different Mac.
        ASSERT_EQ(profile.isLikelyDeveloper(), c.developer || c.warp);
        const Stage2Terminal stage(QStringLiteral("stage_2_terminal"), c.qora);
        EXPECT_EQ(stage.outcome(profile), c.outcome);
    }
}

} // namespace
} // namespace qora
