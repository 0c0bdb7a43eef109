#include "QORAEngine/Views/Audit/Stage1Foundations.h"

#include "QORAEngine/Views/Audit/Stage1View.h"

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

bool Stage1Foundations::isMacOSBehind(const SystemProfile &profile)
{
    // 0 is the profile's "could not be read", which must not read as a very old macOS.
    const int major = profile.macosVersion.majorVersion;
    return profile.architecture == Architecture::appleSilicon && major > 0
        && currentMacOSMajor - major >= 2;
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
