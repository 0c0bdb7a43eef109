#include "QORAEngine/Views/Audit/StagedAuditFlow.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Audit/AuditStage.h"
#include "QORAEngine/Views/Audit/FinalAuditReport.h"
#include "QORAEngine/Views/Audit/SimplifiedCompletionView.h"
#include "QORAEngine/Views/Audit/Stage1Foundations.h"
#include "QORAEngine/Views/Audit/Stage2Terminal.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/ProfileInBackground.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace qora {

namespace {

QWidget *centredSpinner(ProgressSpinner::Size size)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(new ProgressSpinner(size, box), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

} // namespace

StagedAuditFlow::StagedAuditFlow(
    AuditContext context, ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_environment(environment)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The shared profile may arrive or change later; it matters only until this flow has a fresh
    // one of its own, which profileInUse() prefers.
    connect(m_environment, &ViewEnvironment::systemProfileChanged, this, &StagedAuditFlow::render);
    render();
    m_startTask = new StartTask(
        this, [this](TaskToken token) { return loadProfileAndReportReached(token); });
}

StagedAuditFlow::~StagedAuditFlow()
{
    // Asks a refresh still running to stop; the coroutine's own guard then keeps it from touching
    // the destroyed flow.
    m_refreshStop.request_stop();
}

std::optional<SystemProfile> StagedAuditFlow::profileInUse() const
{
    if (m_freshProfile || !m_environment->services().isFixtureMode)
        return m_freshProfile;
    return m_environment->systemProfile();
}

// Built anew for each render, so anything that must last, such as the index, lives in the flow.
// The order here is what m_currentIndex counts.
std::vector<std::unique_ptr<AuditStage>> StagedAuditFlow::stages()
{
    std::vector<std::unique_ptr<AuditStage>> list;
    list.push_back(std::make_unique<Stage1Foundations>(
        QStringLiteral("stage_1_foundations"), [this] { return refreshProfile(); }));
    list.push_back(
        std::make_unique<Stage2Terminal>(QStringLiteral("stage_2_terminal"), m_context.qora));
    return list;
}

void StagedAuditFlow::advance()
{
    // May run past the last stage: with two stages, index 2 makes render() show the report.
    ++m_currentIndex;
    render();
}

void StagedAuditFlow::advanceFrom(int index)
{
    // A stage that was already passed (the user moved on while its install's refresh ran, or a
    // newer profile skipped it) must not move the flow a second time.
    if (index != m_currentIndex)
        return;
    advance();
}

QCoro::Task<> StagedAuditFlow::refreshProfile()
{
    const AppServices &services = m_environment->services();
    if (services.isFixtureMode)
        co_return;
    QPointer<StagedAuditFlow> guard(this);
    // Uses the flow's own stop source, which the destructor triggers, and not the start task's
    // token.
    auto profiling = profileInBackground(services, m_refreshStop.get_token());
    const SystemProfile profile = co_await profiling;
    // Stopped only when the flow is gone.
    if (!guard)
        co_return;
    m_freshProfile = profile;
    render();
}

void StagedAuditFlow::seeRecommendations()
{
    // Starts another audit with a different entry, so the developer gate in render() does not
    // apply to it; the excluded surface leaves out the build-intent card.
    m_environment->navigation()->push(Screen::Audit { AuditContext {
        .entry = AuditEntry::buildIntent,
        .completionSurface = CompletionSurface::Excluded {},
        .qora = std::nullopt,
    } });
}

void StagedAuditFlow::returnHome()
{
    m_environment->navigation()->returnToStart();
}

void StagedAuditFlow::finishReport()
{
    AppNavigation *navigation = m_environment->navigation();
    const OfferRoute *route
        = m_context.qora && m_context.qora->thenRoute ? &*m_context.qora->thenRoute : nullptr;
    if (!route) {
        navigation->returnToStart();
        return;
    }
    // An audit route goes home, since an audit has just been finished; the other routes push their
    // offer screen.
    std::visit(Overloaded {
                   [navigation](const OfferRoute::Content &content) {
                       navigation->push(Screen::ContentOffer { content.offerID });
                   },
                   [navigation](const OfferRoute::Audit &) { navigation->returnToStart(); },
                   [navigation](const OfferRoute::GuidedHelpWTP &) {
                       navigation->push(Screen::GuidedHelpOffer {});
                   },
                   [navigation](const OfferRoute::AICodingInterest &) {
                       navigation->push(Screen::AICodingOffer {});
                   },
               },
        route->value());
}

// Reuses a fresh profile that is already there, so a start task that runs again does not profile
// twice. A cancelled run stores nothing, and the next one starts over.
QCoro::Task<> StagedAuditFlow::loadProfileAndReportReached(TaskToken token)
{
    QPointer<StagedAuditFlow> guard(this);
    if (!m_freshProfile) {
        const AppServices &services = m_environment->services();
        if (services.isFixtureMode) {
            m_freshProfile = m_environment->systemProfile();
        } else {
            auto profiling = profileInBackground(services, token.stopToken());
            const SystemProfile profile = co_await profiling;
            // A stopped profile holds empty values: it is never used.
            if (!guard || token.isCancelled())
                co_return;
            m_freshProfile = profile;
        }
    }
    // The flag is needed besides the profile, since a task that starts again would otherwise
    // repeat the events.
    if (m_freshProfile && !m_didEmitAuditReached) {
        m_didEmitAuditReached = true;
        const TelemetryEvents::Event reached
            = TelemetryEvents::auditReached(*m_freshProfile, m_context.entry);
        TelemetryEvents::emitEvent(reached.name, reached.data);
        if (m_context.entry == AuditEntry::heuristic)
            TelemetryEvents::emitEvent(QStringLiteral("audit_gated"),
                { { QStringLiteral("likely_developer"), m_freshProfile->isLikelyDeveloper() } });
    }
    // After the events: a stage that the new profile makes current reports after them.
    render();
}

void StagedAuditFlow::recordStageOutcome(const QString &stageID, StageOutcome outcome)
{
    const TelemetryEvents::Event event = TelemetryEvents::auditStageOutcome(stageID, outcome);
    TelemetryEvents::emitEvent(event.name, event.data);
}

void StagedAuditFlow::render()
{
    const std::optional<SystemProfile> profile = profileInUse();
    std::vector<std::unique_ptr<AuditStage>> list = stages();

    Shown next;
    const AuditStage *stage = nullptr;
    StageOutcome outcome = StageOutcome::rendered;
    if (!profile) {
        next = { Display::waiting };
    } else if (m_context.entry == AuditEntry::heuristic && !profile->isLikelyDeveloper()) {
        next = { Display::gated };
    } else if (m_currentIndex >= int(list.size())) {
        next = { Display::report };
    } else {
        stage = list[size_t(m_currentIndex)].get();
        outcome = stage->outcome(*profile);
        next = { outcome == StageOutcome::rendered ? Display::stage : Display::skippedStage,
            m_currentIndex };
    }

    // The stage's sheet is running a fix: the stage stays, and the flow looks again once the
    // sheet has closed.
    if (next != m_display && m_display && m_display->kind == Display::stage) {
        auto *view = static_cast<AuditStageView *>(m_content.data());
        if (view->sheet()->remediation()) {
            if (profile && view->profile() != *profile)
                view->setProfile(*profile);
            return;
        }
    }

    if (next != m_display) {
        QWidget *shown = nullptr;
        switch (next.kind) {
        case Display::waiting:
            shown = centredSpinner(ProgressSpinner::Size::large);
            break;
        case Display::gated:
            shown = new SimplifiedCompletionView(
                m_context.completionSurface, [this] { seeRecommendations(); },
                [this] { returnHome(); }, m_environment);
            break;
        case Display::report:
            shown = new FinalAuditReport(
                *profile, [this] { finishReport(); }, m_environment);
            break;
        case Display::stage: {
            const int index = m_currentIndex;
            auto *view = stage->view(
                *profile, [this, index] { advanceFrom(index); }, m_environment);
            // Later: the stage goes on with its own steps once its sheet has closed.
            connect(view->sheet(), &RemediationSheet::closed, this,
                [this] { QTimer::singleShot(0, this, &StagedAuditFlow::render); });
            shown = view;
            break;
        }
        case Display::skippedStage:
            shown = centredSpinner(ProgressSpinner::Size::small);
            break;
        }
        m_display = next;
        replaceContent(shown);
    } else if (next.kind == Display::stage) {
        auto *view = static_cast<AuditStageView *>(m_content.data());
        if (view->profile() != *profile)
            view->setProfile(*profile);
    }

    if (stage)
        runStageTasks(*stage, outcome);
    else
        cancelStageTasks();
}

void StagedAuditFlow::runStageTasks(const AuditStage &stage, StageOutcome outcome)
{
    // Like the screen's own start task, the stage content's task runs only while it is on show.
    if (!isVisible())
        return;
    if (m_startedStageIndex != m_currentIndex) {
        // Once per stage that becomes current, with the outcome of this render; at once, so that
        // no click can end the stage before it has reported.
        m_startedStageIndex = m_currentIndex;
        m_skipAdvancePending = false;
        recordStageOutcome(stage.id(), outcome);
    }
    // A stage that needs nothing is passed on the next turn, after its spinner has been drawn.
    // This also covers a stage that was shown until a newer profile said it needs nothing after
    // all: the user is never left on the spinner.
    if (outcome != StageOutcome::rendered && !m_skipAdvancePending) {
        m_skipAdvancePending = true;
        // Both values are checked again when the timer fires. Hiding and showing the flow before
        // then raises the generation, say from 3 to 4, so the old timer returns at once and only
        // one scheduled under 4 may advance.
        const int generation = m_stageTaskGeneration;
        const int index = m_currentIndex;
        QTimer::singleShot(0, this, [this, generation, index] {
            if (generation != m_stageTaskGeneration)
                return;
            m_skipAdvancePending = false;
            // A newer profile may have turned the stage back into a shown one, or the index may
            // have moved; either way there is nothing left to pass.
            if (index == m_currentIndex && display() == Display::skippedStage)
                advance();
        });
    }
}

void StagedAuditFlow::cancelStageTasks()
{
    // Voids timers already queued, while clearing the flag lets the next visible render schedule
    // its own. The started index is kept, so showing the flow again does not report the same stage
    // twice.
    ++m_stageTaskGeneration;
    m_skipAdvancePending = false;
}

void StagedAuditFlow::replaceContent(QWidget *content)
{
    QWidget *old = m_content;
    m_content = content;
    m_layout->addWidget(content);
    // Its title takes the focus before the old content goes, which would hand the focus on.
    Accessibility::announceScreen(content);
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        // Later, not now: the old content may be the caller (a stage's own button).
        old->deleteLater();
    }
    content->show();
}

void StagedAuditFlow::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. Only a show from within the application renders again, to start the stage tasks
    // that are held back while the flow is hidden.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        render();
}

void StagedAuditFlow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        cancelStageTasks();
}

} // namespace qora
