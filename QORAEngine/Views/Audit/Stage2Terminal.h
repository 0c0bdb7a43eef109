#pragma once

#include "QORAEngine/Views/Audit/AuditStage.h"

#include <optional>

namespace qora {

/**
 * The audit's second stage: the terminal recommendation. Skipped when Warp is installed, or when
 * the next-step choice that led into the audit says the user is not building software on a
 * developer's Mac; shown otherwise. A plain value; main thread only.
 */
class Stage2Terminal final : public AuditStage {
public:
    Stage2Terminal(QString id, std::optional<QORAAuditContext> qora);

    QString id() const override { return m_id; }
    const std::optional<QORAAuditContext> &qora() const { return m_qora; }

    StageOutcome outcome(const SystemProfile &profile) const override;
    AuditStageView *view(const SystemProfile &profile, std::function<void()> onAdvance,
        ViewEnvironment *environment) const override;

private:
    QString m_id;
    std::optional<QORAAuditContext> m_qora;
};

} // namespace qora
