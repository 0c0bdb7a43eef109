#include "QORAEngine/Views/Audit/Stage1Foundations.h"

#include "QORAEngine/Views/Audit/Stage1View.h"

#include <algorithm>

namespace qora {

Stage1Foundations::Stage1Foundations(QString id, ProfileRefresh onProfileRefresh)
    : m_id(std::move(id))
    , m_onProfileRefresh(std::move(onProfileRefresh))
{
}

bool Stage1Foundations::hasHomebrew(const SystemProfile &profile)
{
    return profile.homebrewPrefix.has_value();
}

bool Stage1Foundations::hasXcodeCLT(const SystemProfile &profile)
{
    return profile.xcodeCommandLineToolsPath.has_value();
}

namespace {

// The position of a major version in the order of releases. After 15 came 26: the numbers in
// between were never released, and 16 is what macOS 26 reports to programs built before it, so
// they all stand for 26.
int releaseOrder(int major)
{
    return major <= 15 ? major : std::max(major, 26) - 10;
}

} // namespace

int Stage1Foundations::releasesBehindCurrent(int major)
{
    return releaseOrder(currentMacOSMajor) - releaseOrder(major);
}

bool Stage1Foundations::isMacOSBehind(const SystemProfile &profile)
{
    // 0 is the profile's "could not be read", which must not read as a very old macOS.
    const int major = profile.macosVersion.majorVersion;
    return profile.architecture == Architecture::appleSilicon && major > 0
        && releasesBehindCurrent(major) >= 2;
}

StageOutcome Stage1Foundations::outcome(const SystemProfile &profile) const
{
    const bool missing = !hasHomebrew(profile) || !hasXcodeCLT(profile);
    // Only Apple silicon looks at the macOS version; isMacOSBehind() is false elsewhere.
    return missing || isMacOSBehind(profile) ? StageOutcome::rendered
                                             : StageOutcome::skippedAlreadyOk;
}

AuditStageView *Stage1Foundations::view(const SystemProfile &profile,
    std::function<void()> onAdvance, ViewEnvironment *environment) const
{
    return new Stage1View(profile, std::move(onAdvance), m_onProfileRefresh, environment);
}

} // namespace qora
