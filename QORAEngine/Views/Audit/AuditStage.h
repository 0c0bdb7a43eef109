#pragma once

#include "QORAEngine/Model/Navigation.h"
#include "QORAEngine/Model/SystemProfile.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace qora {

class RemediationSheet;
class ViewEnvironment;

/**
 * The screen of one audit stage. The flow keeps it while the stage stays current and hands it
 * each newer profile, so that the stage's own state (an open remediation sheet, a pending
 * refresh) survives a re-render; a stage whose sheet is open is never replaced. Main thread only.
 */
class AuditStageView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual const SystemProfile &profile() const = 0;
    /// The flow re-rendered with another profile.
    virtual void setProfile(const SystemProfile &profile) = 0;
    /// The sheet in which the stage runs its fixes.
    virtual RemediationSheet *sheet() const = 0;
};

/**
 * One stage of the staged audit: a stable id, a decision for a profile (shown, or skipped
 * without being shown), and its screen. A plain value, built anew for each render of the flow;
 * main thread only.
 */
class AuditStage {
public:
    virtual ~AuditStage() = default;

    /// The stage's stable id (snake_case), sent with its events.
    virtual QString id() const = 0;
    /// A pure decision, taken again at every render.
    virtual StageOutcome outcome(const SystemProfile &profile) const = 0;
    /// A new screen with its own state at its initial values; it calls `onAdvance` when the user
    /// is done with the stage. The caller takes ownership.
    virtual AuditStageView *view(const SystemProfile &profile, std::function<void()> onAdvance,
        ViewEnvironment *environment) const = 0;
};

} // namespace qora
