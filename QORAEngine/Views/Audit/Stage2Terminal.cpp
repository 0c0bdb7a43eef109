/*
 * Decides whether the terminal recommendation is shown, from the profile and the answers that led
 * into the audit, and builds its view.
 */
#include "QORAEngine/Views/Audit/Stage2Terminal.h"

#include "QORAEngine/Views/Audit/Stage2View.h"

namespace qora {

Stage2Terminal::Stage2Terminal(QString id, std::optional<QORAAuditContext> qora)
    : m_id(std::move(id))
    , m_qora(std::move(qora))
{
}

StageOutcome Stage2Terminal::outcome(const SystemProfile &profile) const
{
    if (profile.terminals.warp)
        return StageOutcome::skippedAlreadyOk;
    if (!m_qora)
        return StageOutcome::rendered;
    // These answers win over the profile: a user whose goal is school sees the stage even on a Mac
    // that does not look like a developer's.
    if (m_qora->nextStep == QLatin1String("build_software")
        || m_qora->goal == QStringLiteral("school"))
        return StageOutcome::rendered;
    return profile.isLikelyDeveloper() ? StageOutcome::rendered
                                       : StageOutcome::skippedMissingBlocked;
}

AuditStageView *Stage2Terminal::view(const SystemProfile &profile, std::function<void()> onAdvance,
    ViewEnvironment *environment) const
{
    return new Stage2View(profile, std::move(onAdvance), environment);
}

} // namespace qora
