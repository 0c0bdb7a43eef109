#pragma once

#include "QORAEngine/Views/Audit/AuditStage.h"

#include <QCoroTask>

#include <functional>

namespace qora {

/**
 * The audit's first stage: the foundations of a developer's Mac (Homebrew, the Xcode Command Line
 * Tools and, on Apple silicon, how far macOS lags behind). Shown when something is missing or
 * macOS is two or more releases behind; skipped as already fine otherwise. A plain value; main
 * thread only.
 */
class Stage1Foundations final : public AuditStage {
public:
    /// Profiles the Mac again for the flow; awaited on the main thread.
    using ProfileRefresh = std::function<QCoro::Task<>()>;

    explicit Stage1Foundations(QString id, ProfileRefresh onProfileRefresh = {});

    QString id() const override { return m_id; }
    /// Empty when the stage has no refresh.
    const ProfileRefresh &onProfileRefresh() const { return m_onProfileRefresh; }

    StageOutcome outcome(const SystemProfile &profile) const override;
    AuditStageView *view(const SystemProfile &profile, std::function<void()> onAdvance,
        ViewEnvironment *environment) const override;

    /// The current macOS release.
    static constexpr int currentMacOSMajor = 26;
    /// How many releases `major` lies behind the current one, counted in the order macOS was
    /// released (…, 13, 14, 15, 26, 27, …); negative for a later release.
    static int releasesBehindCurrent(int major);
    /// On Apple silicon, two or more releases behind the current one. An unknown version (0)
    /// is never behind.
    static bool isMacOSBehind(const SystemProfile &profile);
    static bool hasHomebrew(const SystemProfile &profile);
    static bool hasXcodeCLT(const SystemProfile &profile);

private:
    QString m_id;
    ProfileRefresh m_onProfileRefresh;
};

} // namespace qora
