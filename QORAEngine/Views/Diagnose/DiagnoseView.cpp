#include "QORAEngine/Views/Diagnose/DiagnoseView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/Navigation.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/ProfileInBackground.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Diagnose/StatusScaffolds.h"
#include "QORAEngine/Views/Diagnose/VerifyResultView.h"
#include "QORAEngine/Views/Diagnose/VerifyScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace qora {

namespace {

using State = DiagnoseViewModel::State;

// The fixes after which nothing is left to check in a login shell.
bool isToolingInstall(const Remediation &remediation)
{
    // finishRemediation() sends these straight to Completed. InstallHomebrewThenTemurin is not
    // among them: it also brings a Java, so it goes on to Verifying.
    return remediation.is<Remediation::InstallWarpViaBrew>()
        || remediation.is<Remediation::InstallHomebrewThenWarp>()
        || remediation.is<Remediation::InstallHomebrew>();
}

} // namespace

DiagnoseView::DiagnoseView(ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_viewModel(new DiagnoseViewModel(this))
    , m_sheet(new RemediationSheet(environment, this))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_status
        = new Accessibility::StatusText(Accessibility::StatusText::Presentation::spokenOnly, this);
    connect(m_viewModel, &DiagnoseViewModel::stateChanged, this, &DiagnoseView::showState);
    // The display comes with the first show, after the start task has set the profile going: the
    // progress screen is built while the Mac is being profiled, not before.
    m_startTask
        = new StartTask(this, [this](TaskToken token) { return profileAndDiagnose(token); });
}

void DiagnoseView::showEvent(QShowEvent *event)
{
    if (!m_display)
        showState();
    QWidget::showEvent(event);
}

DiagnoseView::~DiagnoseView()
{
    // Reaches the JAVA_HOME re-profile alone; the start task's profile listens to its own token.
    // The coroutine may resume after this object is gone, which is what its QPointer check is for.
    m_followUpStop.request_stop();
}

QString DiagnoseView::status() const
{
    return m_status->status();
}

const std::optional<Remediation> &DiagnoseView::sheetRemediation() const
{
    return m_sheet->remediation();
}

// Fills m_freshProfile at most once. A stopped run leaves it empty, so the next start profiles
// again, while a start after a completed run returns at once.
QCoro::Task<> DiagnoseView::profileAndDiagnose(TaskToken token)
{
    if (m_freshProfile)
        co_return;
    // The screen may be deleted while the coroutine is suspended. The guard lives in the
    // coroutine's own frame, so it can be tested after the wait without touching a member.
    QPointer<DiagnoseView> guard(this);
    std::optional<SystemProfile> profile;
    // Fixture mode without a start-up profile falls through to real profiling.
    if (m_environment->services().isFixtureMode && m_environment->systemProfile()) {
        profile = m_environment->systemProfile();
    } else {
        auto profiling = profileInBackground(m_environment->services(), token.stopToken());
        profile = co_await profiling;
        // A stopped profile holds empty values: it is never used.
        if (!guard || token.isCancelled())
            co_return;
    }
    m_freshProfile = profile;
    // A flow that has left Probing during the wait keeps its state; the late profile is stored but
    // gives no verdict.
    if (m_viewModel->state().is<State::Probing>())
        m_viewModel->diagnose(*m_freshProfile);
}

void DiagnoseView::startRemediation(const Remediation &remediation, const Diagnosis &diagnosis,
    const std::optional<Remediation> &d1, const std::optional<Remediation> &d2)
{
    // Both fixes come from the verdict's display, so backToDiagnosis() can rebuild the same panel.
    // Without its D2 fix, a D2 panel would come back with a spinner in place of the fix button.
    m_lastDiagnosis = diagnosis;
    m_lastD1Remediation = d1;
    m_lastD2Remediation = d2;
    openSheet(remediation);
}

void DiagnoseView::installChosenMajor(int major, const Diagnosis &diagnosis)
{
    // The start-up profile is the fallback while this screen has none of its own. With neither,
    // the press changes no state and reports nothing, because the return comes before openSheet().
    const std::optional<SystemProfile> &profile
        = m_freshProfile ? m_freshProfile : m_environment->systemProfile();
    if (!profile)
        return;
    const Remediation remediation = DiagnoseViewModel::installRemediation(major, *profile);
    m_lastDiagnosis = diagnosis;
    // An install goes into the D1 slot whichever verdict offered the chooser, D1 or D3. The D2
    // slot is cleared so that no older JAVA_HOME fix comes back with this diagnosis.
    m_lastD1Remediation = remediation;
    m_lastD2Remediation.reset();
    openSheet(remediation);
}

void DiagnoseView::keepLegacyJava(const Diagnosis &diagnosis)
{
    // Only a D3 verdict carries the legacy JDK whose path the fix needs; any other is ignored.
    const auto *legacy = diagnosis.as<Diagnosis::D3_LegacyOnly>();
    if (!legacy)
        return;
    const Remediation remediation = Remediation::KeepCurrentLegacyJava { legacy->detectedJDK.path };
    m_lastDiagnosis = diagnosis;
    m_lastD1Remediation.reset();
    // Recorded in the D2 slot, since it points JAVA_HOME at a JDK that is already there instead of
    // installing one.
    m_lastD2Remediation = remediation;
    openSheet(remediation);
}

void DiagnoseView::openSheet(const Remediation &remediation)
{
    // The control that opened the sheet, before the panel under the sheet is built anew.
    QWidget *opener = QApplication::focusWidget();
    TelemetryEvents::sendRemediationApplied(remediation);
    m_viewModel->setState(State::Remediating { remediation });
    m_sheet->present(
        remediation,
        [this, remediation](
            const RemediationProgressView::Outcome &o) { finishRemediation(remediation, o); },
        opener);
}

void DiagnoseView::continueToAudit(const std::optional<Diagnosis> &after)
{
    AppNavigation *navigation = m_environment->navigation();
    // With the prompt on, `after` plays no part: the next-step screen is pushed without a
    // diagnosis.
    if (ProductConfig::current().nextStepPrompt) {
        navigation->push(Screen::NextStep {});
        return;
    }
    // A diagnosis names its own completion surface; without one, the post-fix prompt stands in.
    const CompletionSurface surface = after
        ? after->completionSurface()
        : CompletionSurface(CompletionSurface::Prompt { BuildIntentSurface::postFix });
    navigation->push(Screen::Audit { AuditContext {
        .entry = AuditEntry::heuristic, .completionSurface = surface, .qora = std::nullopt } });
}

void DiagnoseView::showVerifyResult(const Remediation &remediation, const Verifier::Result &result)
{
    m_viewModel->setState(State::Verified { remediation, result });
}

void DiagnoseView::setJavaHomeAfterInstall()
{
    // One press, one profile: the button is disabled while it runs, and a press that still gets
    // here (a queued click) is ignored.
    if (m_settingJavaHome)
        return;
    // Set before the coroutine is called, because that runs up to its first wait inside this call
    // and clears the flag itself once the profile is in.
    m_settingJavaHome = true;
    setJavaHomeBusy(true);
    profileForJavaHome();
}

QCoro::Task<> DiagnoseView::profileForJavaHome()
{
    QPointer<DiagnoseView> guard(this);
    auto profiling = profileInBackground(m_environment->services(), m_followUpStop.get_token());
    const SystemProfile profile = co_await profiling;
    // Stopped only when the screen is gone.
    if (!guard)
        co_return;
    // Cleared before the branches below, so the button is released whichever way the flow goes on.
    m_settingJavaHome = false;
    setJavaHomeBusy(false);
    m_freshProfile = profile;
    if (profile.javaState.installedJDKs.isEmpty()) {
        continueToAudit(m_lastDiagnosis);
        co_return;
    }
    const JDKInfo jdk = profile.javaState.installedJDKs.first();
    const Remediation remediation = DiagnoseViewModel::d2Remediation(jdk, profile);
    // Replaces the verdict from before the install: cancelling this fix leads to a D2 panel that
    // offers it again, not back to the result screen.
    m_lastDiagnosis = Diagnosis::D2_HomeUnset { jdk };
    m_lastD1Remediation.reset();
    m_lastD2Remediation = remediation;
    openSheet(remediation);
}

void DiagnoseView::setJavaHomeBusy(bool busy)
{
    // The display may have changed while the profile ran. The cast then gives null and there is no
    // button to update.
    if (auto *result = qobject_cast<VerifyResultView *>(m_display.data()))
        result->setJavaHomeBusy(busy);
}

void DiagnoseView::backToDiagnosis()
{
    if (!m_lastDiagnosis)
        return;
    m_viewModel->setState(
        State::Diagnosed { *m_lastDiagnosis, m_lastD1Remediation, m_lastD2Remediation });
}

void DiagnoseView::finishRemediation(
    const Remediation &remediation, const RemediationProgressView::Outcome &outcome)
{
    m_sheet->dismiss();
    std::visit(Overloaded {
                   [&](const RemediationProgressView::Outcome::Success &success) {
                       if (isToolingInstall(remediation))
                           m_viewModel->setState(State::Completed { success.message });
                       else
                           m_viewModel->setState(State::Verifying { remediation });
                   },
                   [&](const RemediationProgressView::Outcome::Failure &failure) {
                       // The recorded diagnosis is kept, so the error screen's back action returns
                       // to the panel the fix was started from.
                       m_viewModel->setState(State::Error { failure.message });
                   },
                   [&](const RemediationProgressView::Outcome::Canceled &) { backToDiagnosis(); },
               },
        outcome.value());
}

// The widgets are made without a parent; showState() adds them to the layout, which gives them
// one.
QWidget *DiagnoseView::makeDisplay()
{
    return std::visit(
        Overloaded {
            [](const State::Probing &) -> QWidget * { return new ProgressScaffold; },
            [this](const State::Diagnosed &shown) -> QWidget * {
                // Copies, not references into the state: a handler assigns a new state while it is
                // still running, and that destroys the `shown` it was built from.
                const Diagnosis d = shown.diagnosis;
                const std::optional<Remediation> d1 = shown.d1Remediation;
                const std::optional<Remediation> d2 = shown.d2Remediation;
                DiagnosisDetailView::Callbacks callbacks {
                    .onRemediate
                    = [this, d, d1, d2](const Remediation &r) { startRemediation(r, d, d1, d2); },
                    .onInstallChosen = [this, d](int major) { installChosenMajor(major, d); },
                    .onKeepLegacy = [this, d] { keepLegacyJava(d); },
                    .onContinue = [this, d] { continueToAudit(d); },
                };
                return new DiagnosisDetailView(m_environment, d, d1, d2, std::move(callbacks),
                    DiagnosisDetailView::initialState(m_environment));
            },
            [this](const State::Remediating &) -> QWidget * {
                if (!m_lastDiagnosis)
                    return nullptr;
                // The sheet covers this panel: its actions do nothing.
                DiagnosisDetailView::Callbacks inert {
                    .onRemediate = [](const Remediation &) {},
                    .onInstallChosen = [](int) {},
                    .onKeepLegacy = [] {},
                    .onContinue = [] {},
                };
                // Uses the recorded diagnosis and fixes, because the Remediating state holds the
                // running fix alone.
                return new DiagnosisDetailView(m_environment, *m_lastDiagnosis, m_lastD1Remediation,
                    m_lastD2Remediation, std::move(inert),
                    DiagnosisDetailView::initialState(m_environment));
            },
            [this](const State::Verifying &verifying) -> QWidget * {
                const Remediation r = verifying.remediation;
                return new VerifyScaffold(m_environment, r,
                    [this, r](const Verifier::Result &result) { showVerifyResult(r, result); });
            },
            [this](const State::Verified &verified) -> QWidget * {
                return new VerifyResultView(
                    verified.remediation, verified.result,
                    [this] { continueToAudit(m_lastDiagnosis); }, [this] { backToDiagnosis(); },
                    [this] { setJavaHomeAfterInstall(); });
            },
            [this](const State::Completed &completed) -> QWidget * {
                return new CompletedScaffold(
                    completed.message, [this] { continueToAudit(m_lastDiagnosis); });
            },
            [this](const State::Error &error) -> QWidget * {
                return new ErrorScaffold(error.message, [this] { backToDiagnosis(); });
            },
        },
        m_viewModel->state().value());
}

void DiagnoseView::showState()
{
    QPointer<QWidget> old = m_display;
    m_display = makeDisplay();
    if (m_display) {
        m_layout->addWidget(m_display);
        // At the size the layout gives it, so that showing it lays it out once, at that size.
        m_display->setGeometry(contentsRect());
        // Its title takes the focus before the old display goes, which would hand the focus on.
        Accessibility::announceScreen(m_display);
    }
    // The old display leaves first, so that its start task stops before the new one's begins. It
    // is deleted later: the state may change inside one of its own button handlers.
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    if (!m_display)
        return;
    // Now rather than when the layout gets round to it: its appearance (and the events it sends)
    // belongs to this state change.
    m_display->show();
    // Where the flow stands (diagnosing, the verdict, verifying, the result of the check) is told
    // as a status too; the panel behind a sheet is the verdict told already.
    if (!m_viewModel->state().is<State::Remediating>()) {
        if (QLabel *title = Accessibility::firstHeading(m_display))
            m_status->setStatus(title->text());
    }
}

} // namespace qora
