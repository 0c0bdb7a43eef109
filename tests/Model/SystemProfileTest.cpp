/*
 * Checks how the facts gathered about a Mac are turned into answers: lists of detected tool ids,
 * the guess whether its owner is a developer, and equality. The flag tests set bools on AITooling
 * and Terminals and read detectedIDs(), which must be sorted by text and not by field order. The
 * profile tests start from bareProfile(), a Mac without tools, and change it step by step, so a
 * differing result can be traced to the change just made.
 */
#include "QORAEngine/Model/SystemProfile.h"

#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace qora {
namespace {

// Keeps the order of its arguments, so comparing with its result checks the order of detectedIDs()
// as well as its content.
QStringList ids(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

TEST(AITooling, lists_the_ids_of_the_set_flags_in_text_order)
{
    AITooling tooling;
    // A default-constructed value must have all flags off; the tests that set one flag rely on
    // that.
    EXPECT_TRUE(tooling.detectedIDs().isEmpty());

    // Set in an order that differs from the expected one, so a list that merely followed the
    // assignments or the fields would fail.
    tooling.cursor = true;
    tooling.claudeCodeCLI = true;
    tooling.aider = true;
    EXPECT_EQ(tooling.detectedIDs(), ids({ "aider", "claude-code-cli", "cursor" }));
}

TEST(AITooling, maps_every_flag_to_its_own_id)
{
    // Filled by position, one true per flag. A flag added to the struct would keep its default
    // here, so this list, the expected ids and the table below have to grow together.
    const AITooling all { true, true, true, true, true, true, true, true, true, true, true, true,
        true, true };
    EXPECT_EQ(all.detectedIDs(),
        ids({ "aider", "antigravity", "claude-code-cli", "claude-code-desktop", "codex-cli",
            "codex-desktop", "cursor", "intellij", "kiro", "replit", "vs-code", "warp", "windsurf",
            "zed" }));

    // Each flag alone, in field order, yields exactly its id.
    const std::pair<bool AITooling::*, const char *> flags[] = {
        { &AITooling::claudeCodeDesktop, "claude-code-desktop" },
        { &AITooling::cursor, "cursor" },
        { &AITooling::codexDesktop, "codex-desktop" },
        { &AITooling::vsCode, "vs-code" },
        { &AITooling::windsurf, "windsurf" },
        { &AITooling::kiro, "kiro" },
        { &AITooling::antigravity, "antigravity" },
        { &AITooling::zed, "zed" },
        { &AITooling::replit, "replit" },
        { &AITooling::warpApp, "warp" },
        { &AITooling::intellij, "intellij" },
        { &AITooling::claudeCodeCLI, "claude-code-cli" },
        { &AITooling::codexCLI, "codex-cli" },
        { &AITooling::aider, "aider" },
    };
    // The combined check above can't notice two swapped ids: if zed reported "warp" and warpApp
    // reported "zed", the full sorted list would be the same. One flag at a time exposes that.
    for (const auto &[flag, id] : flags) {
        AITooling one;
        // Writes through the pointer to member into a fresh object, so flags from earlier rounds
        // do not add up.
        one.*flag = true;
        EXPECT_EQ(one.detectedIDs(), ids({ id })) << id;
    }
}

TEST(Terminals, maps_every_flag_to_its_own_id_in_text_order)
{
    // Positional as well, with seven flags. Field names and ids need not match: iterm is reported
    // as "iterm2".
    const Terminals all { true, true, true, true, true, true, true };
    EXPECT_EQ(all.detectedIDs(),
        ids({ "alacritty", "ghostty", "hyper", "iterm2", "kitty", "warp", "wezterm" }));

    const std::pair<bool Terminals::*, const char *> flags[] = {
        { &Terminals::iterm, "iterm2" },
        { &Terminals::ghostty, "ghostty" },
        { &Terminals::warp, "warp" },
        { &Terminals::hyper, "hyper" },
        { &Terminals::alacritty, "alacritty" },
        { &Terminals::kitty, "kitty" },
        { &Terminals::wezterm, "wezterm" },
    };
    for (const auto &[flag, id] : flags) {
        Terminals one;
        one.*flag = true;
        EXPECT_EQ(one.detectedIDs(), ids({ id })) << id;
    }
    EXPECT_TRUE(Terminals().detectedIDs().isEmpty());
}

// The common starting point: the fields needed for a plausible Mac are set and no tool is. Tests
// that expect a developer add the sign themselves, so giving this profile a tool would make them
// pass without proving anything.
SystemProfile bareProfile()
{
    SystemProfile profile;
    profile.architecture = Architecture::appleSilicon;
    profile.macosVersion = { 14, 5, 0 };
    profile.shell = Shell::Zsh {};
    return profile;
}

TEST(SystemProfile, is_not_a_developers_mac_without_tools_whatever_its_java_state)
{
    SystemProfile profile = bareProfile();
    EXPECT_FALSE(profile.isLikelyDeveloper());

    // Everything that must not count is piled onto one profile: an installed JDK, a java on the
    // path, an asdf root and a fish shell. Note asdfRoot, which is no sign of a developer although
    // the roots of SDKMAN and jEnv are.
    profile.javaState.installedJDKs = { JDKInfo { QStringLiteral("21.0.2"), QString(),
        QStringLiteral("arm64"), QUrl::fromLocalFile(QStringLiteral("/opt/jdk")) } };
    profile.javaState.whichJava = QStringLiteral("/usr/bin/java");
    profile.asdfRoot = QUrl::fromLocalFile(QStringLiteral("/Users/me/.asdf"));
    profile.shell = Shell::Fish {};
    EXPECT_FALSE(profile.isLikelyDeveloper());
}

TEST(SystemProfile, is_a_developers_mac_with_any_one_sign)
{
    // One path serves for all tools, so which field is set is the only difference between those
    // rows. The lambdas capture it by reference, which holds because they run before this test
    // returns.
    const QUrl somewhere = QUrl::fromLocalFile(QStringLiteral("/opt/tool"));
    const std::pair<const char *, std::function<void(SystemProfile &)>> signs[] = {
        { "homebrew", [&](SystemProfile &p) { p.homebrewPrefix = somewhere; } },
        { "sdkman", [&](SystemProfile &p) { p.sdkmanRoot = somewhere; } },
        { "mise", [&](SystemProfile &p) { p.miseExecutable = somewhere; } },
        { "jenv", [&](SystemProfile &p) { p.jenvRoot = somewhere; } },
        { "xcode_tools", [&](SystemProfile &p) { p.xcodeCommandLineToolsPath = somewhere; } },
        { "ai_tool", [](SystemProfile &p) { p.aiTooling.zed = true; } },
        { "last_ai_tool", [](SystemProfile &p) { p.aiTooling.aider = true; } },
        { "terminal", [](SystemProfile &p) { p.terminals.kitty = true; } },
    };
    for (const auto &[name, apply] : signs) {
        // Rebuilt for each sign, so every one has to be sufficient alone.
        SystemProfile profile = bareProfile();
        apply(profile);
        EXPECT_TRUE(profile.isLikelyDeveloper()) << name;
    }
}

TEST(SystemProfile, counts_a_mac_with_only_warp_as_a_developers)
{
    SystemProfile profile = bareProfile();
    // Warp is both an AI tool and a terminal, so it appears in both lists, and neither appearance
    // cancels the other.
    profile.aiTooling.warpApp = true;
    profile.terminals.warp = true;
    EXPECT_EQ(profile.aiTooling.detectedIDs(), ids({ "warp" }));
    EXPECT_EQ(profile.terminals.detectedIDs(), ids({ "warp" }));
    EXPECT_TRUE(profile.isLikelyDeveloper());
}

TEST(SystemProfile, is_compared_on_every_field)
{
    const SystemProfile base = bareProfile();
    // Two separately built profiles must be equal first; otherwise the inequalities below would
    // hold for any change or none.
    EXPECT_EQ(base, bareProfile());

    // Some changes sit inside nested values, such as patchVersion going from 0 to 1 or one entry
    // in jvmDirContents, so the comparison has to reach into the members.
    const std::pair<const char *, std::function<void(SystemProfile &)>> changes[] = {
        { "patch_version", [](SystemProfile &p) { p.macosVersion.patchVersion = 1; } },
        { "architecture", [](SystemProfile &p) { p.architecture = Architecture::intel; } },
        { "shell", [](SystemProfile &p) { p.shell = Shell::Bash {}; } },
        { "asdf",
            [](SystemProfile &p) { p.asdfRoot = QUrl::fromLocalFile(QStringLiteral("/a")); } },
        { "java_state",
            [](SystemProfile &p) { p.javaState.jvmDirContents = { QStringLiteral("x") }; } },
        { "ai_tooling", [](SystemProfile &p) { p.aiTooling.kiro = true; } },
        { "terminals", [](SystemProfile &p) { p.terminals.hyper = true; } },
    };
    for (const auto &[name, change] : changes) {
        SystemProfile other = base;
        change(other);
        EXPECT_NE(base, other) << name;
    }
}

TEST(Shell, compares_other_shells_by_name)
{
    EXPECT_EQ(Shell(Shell::Other { QStringLiteral("tcsh") }),
        Shell(Shell::Other { QStringLiteral("tcsh") }));
    EXPECT_NE(Shell(Shell::Other { QStringLiteral("tcsh") }),
        Shell(Shell::Other { QStringLiteral("nu") }));
    // An Other shell that happens to be named "zsh" is still not the Zsh case: the case is
    // compared before the name can matter.
    EXPECT_NE(Shell(Shell::Other { QStringLiteral("zsh") }), Shell(Shell::Zsh {}));
    EXPECT_NE(Shell(Shell::Zsh {}), Shell(Shell::Bash {}));
}

} // namespace
} // namespace qora
