#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "QORAEngine/Views/Common/StartTask.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <stop_token>

class QVBoxLayout;

namespace qora {

class DiagnoseViewModel;
class ViewEnvironment;
namespace Accessibility {
class StatusText;
}

/**
 * The screen of the diagnose-and-fix flow. Each time it is shown and has no profile of its own yet,
 * it profiles the Mac off the main thread (in fixture mode it takes the start-up profile instead),
 * has its view model diagnose the profile, and then shows one display per state of the flow: the
 * progress screen, the verdict panel, the panel behind the remediation sheet while a fix runs, the
 * verification screens, "Done" and "Something went wrong". It carries out every action of those
 * displays: it chooses the fix, records the diagnosis and fixes a fix started from, reports
 * "remediation_applied", opens the sheet, turns the sheet's outcome into the next state and pushes
 * the system audit (or the next-step question). A state change builds its display afresh.
 *
 * Main thread only. Hiding the screen stops its start task's profile; destroying it also stops the
 * re-profile of "Set JAVA_HOME (recommended)" and the sheet's run, and no callback reaches it
 * afterwards.
 */
class DiagnoseView : public QWidget {
    Q_OBJECT

public:
    explicit DiagnoseView(ViewEnvironment *environment, QWidget *parent = nullptr);
    ~DiagnoseView() override;

    DiagnoseViewModel *viewModel() const { return m_viewModel; }
    /// The profile this screen made (or took in fixture mode).
    const std::optional<SystemProfile> &freshProfile() const { return m_freshProfile; }
    /// The remediation shown in the sheet: present exactly while the sheet is open.
    const std::optional<Remediation> &sheetRemediation() const;
    RemediationSheet *sheet() const { return m_sheet; }

    // What the fix on screen was started from; read by the back, cancel and continue paths.
    const std::optional<Diagnosis> &lastDiagnosis() const { return m_lastDiagnosis; }
    const std::optional<Remediation> &lastD1Remediation() const { return m_lastD1Remediation; }
    const std::optional<Remediation> &lastD2Remediation() const { return m_lastD2Remediation; }

    /// The display of the current state: null until the screen is first shown, and while
    /// nothing is shown for its state.
    QWidget *display() const { return m_display; }
    StartTask *startTask() const { return m_startTask; }
    /// Whether the re-profile of "Set JAVA_HOME (recommended)" runs.
    bool isSettingJavaHome() const { return m_settingJavaHome; }
    /// Where the flow stands, as assistive technology is told: the title of the display.
    QString status() const;

    // The displays' actions.
    /// The proposed JAVA_HOME fix of a D2 verdict, with the verdict it was shown with.
    void startRemediation(const Remediation &remediation, const Diagnosis &diagnosis,
        const std::optional<Remediation> &d1, const std::optional<Remediation> &d2);
    /// Install Java `major` with the tools of the freshest profile; nothing without a profile.
    void installChosenMajor(int major, const Diagnosis &diagnosis);
    /// Keep the legacy Java of a D3 verdict and point JAVA_HOME at it.
    void keepLegacyJava(const Diagnosis &diagnosis);
    /// Pushes the next-step question when the product has one, else the audit entered from here.
    void continueToAudit(const std::optional<Diagnosis> &after);
    void showVerifyResult(const Remediation &remediation, const Verifier::Result &result);
    /// Profiles the Mac again, then opens the JAVA_HOME fix for its first JDK, or continues when it
    /// lists none. A press while the profile runs is ignored.
    void setJavaHomeAfterInstall();
    void backToDiagnosis();
    /// The sheet's one outcome: closes the sheet, then moves on.
    void finishRemediation(
        const Remediation &remediation, const RemediationProgressView::Outcome &outcome);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> profileAndDiagnose(TaskToken token);
    QCoro::Task<> profileForJavaHome();
    /// Reports the fix, shows it running and opens the sheet.
    void openSheet(const Remediation &remediation);
    void showState();
    QWidget *makeDisplay();
    void setJavaHomeBusy(bool busy);

    ViewEnvironment *m_environment;
    DiagnoseViewModel *m_viewModel;
    RemediationSheet *m_sheet;
    std::optional<SystemProfile> m_freshProfile;
    std::optional<Diagnosis> m_lastDiagnosis;
    std::optional<Remediation> m_lastD1Remediation;
    std::optional<Remediation> m_lastD2Remediation;

    QVBoxLayout *m_layout;
    Accessibility::StatusText *m_status = nullptr;
    QPointer<QWidget> m_display;
    StartTask *m_startTask = nullptr;
    bool m_settingJavaHome = false;
    // Stops the JAVA_HOME re-profile, which no start task owns, when the screen goes.
    std::stop_source m_followUpStop;
};

} // namespace qora
