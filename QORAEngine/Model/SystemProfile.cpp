/*
 * Reduces the detection flags of a system snapshot to sorted id lists and to one yes-or-no guess
 * whether the Mac belongs to a developer. That guess reuses the lists, so a newly listed tool or
 * terminal counts as a sign at once.
 */
#include "QORAEngine/Model/SystemProfile.h"

#include <algorithm>
#include <utility>

namespace qora {

namespace {

QStringList sortedIDs(std::initializer_list<std::pair<bool, const char16_t *>> flags)
{
    QStringList ids;
    for (const auto &[isSet, id] : flags) {
        if (isSet)
            ids.append(QString::fromUtf16(id));
    }
    // Sorting makes the result independent of the order of the table, so rows can be moved freely.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

QStringList AITooling::detectedIDs() const
{
    return sortedIDs({
        { claudeCodeDesktop, u"claude-code-desktop" },
        { cursor, u"cursor" },
        { codexDesktop, u"codex-desktop" },
        { vsCode, u"vs-code" },
        { windsurf, u"windsurf" },
        { kiro, u"kiro" },
        { antigravity, u"antigravity" },
        { zed, u"zed" },
        { replit, u"replit" },
        { warpApp, u"warp" },
        { intellij, u"intellij" },
        { claudeCodeCLI, u"claude-code-cli" },
        { codexCLI, u"codex-cli" },
        { aider, u"aider" },
    });
}

// A "warp" id can appear here and in the AI tool list, since each has its own flag.
QStringList Terminals::detectedIDs() const
{
    return sortedIDs({
        { iterm, u"iterm2" },
        { ghostty, u"ghostty" },
        { warp, u"warp" },
        { hyper, u"hyper" },
        { alacritty, u"alacritty" },
        { kitty, u"kitty" },
        { wezterm, u"wezterm" },
    });
}

bool SystemProfile::isLikelyDeveloper() const
{
    // asdf, the Java state, shell, architecture and macOS version deliberately do not count.
    return homebrewPrefix || sdkmanRoot || miseExecutable || jenvRoot
        || !aiTooling.detectedIDs().isEmpty() || !terminals.detectedIDs().isEmpty()
        || xcodeCommandLineToolsPath;
}

} // namespace qora
