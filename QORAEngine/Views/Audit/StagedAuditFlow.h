#pragma once

#include "QORAEngine/Model/Navigation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Common/StartTask.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QVBoxLayout;

namespace qora {

class AuditStage;
class ViewEnvironment;

/**
 * The screen behind an audit entry of the navigation path. It profiles the Mac again, reports that
 * the audit was reached, and then either ends at once on the simplified completion screen (a
 * heuristic entry on a Mac that does not look like a developer's) or walks the audit stages one at
 * a time, skipping those that need nothing, and ends on the final report. Stages, completion screen
 * and report replace each other in place; the screen leaves only by changing the navigation path.
 *
 * What is shown is decided again from the profile in use whenever it changes; only the current
 * stage's index is kept, and it only grows. The profile in use is the audit's own: until it is
 * there the large spinner shows, so that the audit never offers what a fix has just installed
 * (only in fixture mode, which takes no profile, is it the start-up profile). A stage whose
 * remediation sheet is open stays until the sheet has closed, whatever a newer profile says.
 * Main thread only; profiles are taken on a worker thread. Hiding the flow stops its start task's
 * profile; destroying it also stops the refresh after a stage-1 install.
 */
class StagedAuditFlow : public QWidget {
    Q_OBJECT

public:
    /// What the screen shows.
    enum class Display {
        waiting, // no profile yet: the large spinner
        gated, // the simplified completion screen
        stage, // the current stage's screen
        skippedStage, // the current stage needs nothing: a small spinner until it is passed
        report, // the final audit report
    };

    StagedAuditFlow(AuditContext context, ViewEnvironment *environment, QWidget *parent = nullptr);
    ~StagedAuditFlow() override;

    const AuditContext &context() const { return m_context; }
    const std::optional<SystemProfile> &freshProfile() const { return m_freshProfile; }
    /// The fresh profile; in fixture mode, until it is set, the environment's start-up profile.
    std::optional<SystemProfile> profileInUse() const;
    int currentIndex() const { return m_currentIndex; }
    bool didEmitAuditReached() const { return m_didEmitAuditReached; }

    /// The stages in order, built anew for each render.
    std::vector<std::unique_ptr<AuditStage>> stages();

    /// The next stage (or the report after the last one).
    void advance();
    /// Profiles the Mac again for the stages; nothing in fixture mode.
    QCoro::Task<> refreshProfile();
    /// The completion screen's build-intent answer: a new audit on top, which walks the stages.
    void seeRecommendations();
    /// Back to the welcome screen.
    void returnHome();
    /// The report's done: the offer that the next-step choice named, else back to the start.
    void finishReport();

    Display display() const { return m_display ? m_display->kind : Display::waiting; }
    /// The widget on show for the current display.
    QWidget *content() const { return m_content; }
    StartTask *startTask() const { return m_startTask; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Shown {
        Display kind = Display::waiting;
        int index = -1; // the stage's, for the two stage displays
        bool operator==(const Shown &) const = default;
    };

    QCoro::Task<> loadProfileAndReportReached(TaskToken token);
    void recordStageOutcome(const QString &stageID, StageOutcome outcome);
    /// onAdvance of the stage at `index`: moves on only while that stage is still current.
    void advanceFrom(int index);
    void render();
    void runStageTasks(const AuditStage &stage, StageOutcome outcome);
    void cancelStageTasks();
    void replaceContent(QWidget *content);

    AuditContext m_context;
    ViewEnvironment *m_environment;
    std::optional<SystemProfile> m_freshProfile;
    int m_currentIndex = 0;
    bool m_didEmitAuditReached = false;

    // The stage content's task: its outcome is reported once per stage that becomes current, and
    // a stage that needs nothing is passed once.
    std::optional<int> m_startedStageIndex;
    bool m_skipAdvancePending = false;
    int m_stageTaskGeneration = 0;

    std::optional<Shown> m_display; // none before the first render
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    StartTask *m_startTask = nullptr;
    // Stops stage 1's refresh, which no start task owns, when the flow goes.
    std::stop_source m_refreshStop;
};

} // namespace qora
