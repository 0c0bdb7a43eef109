#pragma once

#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Views/Audit/Stage1Foundations.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qora {

class FormattedLabel;
class ScreenScaffold;

/**
 * The system check of the audit's first stage: a missing Homebrew (with the exact command that
 * installs it, and the install through the remediation sheet), else missing Xcode Command Line
 * Tools (with the install guide), and a macOS several releases behind (with the upgrade guide).
 * "Continue" and "Maybe later" end the stage, and so does a finished install: a successful one
 * after the flow has profiled the Mac again. Main thread only.
 */
class Stage1View : public AuditStageView {
    Q_OBJECT

public:
    Stage1View(SystemProfile profile, std::function<void()> onAdvance,
        Stage1Foundations::ProfileRefresh onProfileRefresh, ViewEnvironment *environment,
        QWidget *parent = nullptr);
    ~Stage1View() override;

    const SystemProfile &profile() const override { return m_profile; }
    void setProfile(const SystemProfile &profile) override;

    bool hasHomebrew() const { return Stage1Foundations::hasHomebrew(m_profile); }
    bool hasXcodeCLT() const { return Stage1Foundations::hasXcodeCLT(m_profile); }
    bool isMacOSBehind() const { return Stage1Foundations::isMacOSBehind(m_profile); }

    /// The fix the remediation sheet is shown for, if any.
    const std::optional<Remediation> &sheetRemediation() const;
    RemediationSheet *sheet() const override { return m_sheet; }
    /// After a successful install, until the flow's new profile is there.
    bool isRefreshing() const { return m_refreshing; }

    /// "Install Homebrew (recommended)": reports the fix and opens the sheet for it.
    void installHomebrew();
    /// "Maybe later".
    void skip();
    /// "Continue": ends the stage without an event.
    void continueTapped();
    void openCommandLineToolsGuide();
    void openMacOSUpgradeGuide();

    /// The sheet's one outcome; it closes the sheet first, and its message is not shown. Success
    /// profiles the Mac again and then ends the stage, failure ends it at once, a cancel stays.
    void remediationFinished(const RemediationProgressView::Outcome &outcome);

    /// The command line that the Homebrew block shows: exactly what the installer built from
    /// these services runs.
    static QString homebrewCommandLine(const AppServices &services);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    QWidget *homebrewMissingBlock() const { return m_homebrewBlock; }
    QWidget *commandLineToolsMissingBlock() const { return m_commandLineToolsBlock; }
    QWidget *macOSBehindBlock() const { return m_macOSBlock; }
    QLabel *commandBoxText() const { return m_command; }
    QPushButton *installButton() const { return m_install; }
    QPushButton *maybeLaterButton() const { return m_maybeLater; }
    QPushButton *commandLineToolsGuideButton() const { return m_commandLineToolsGuide; }
    QPushButton *macOSGuideButton() const { return m_macOSGuide; }
    QPushButton *continueButton() const { return m_continue; }

    static constexpr int spacing = 20;

private:
    QCoro::Task<> refreshThenAdvance();
    void render();

    SystemProfile m_profile;
    std::function<void()> m_onAdvance;
    Stage1Foundations::ProfileRefresh m_onProfileRefresh;
    ViewEnvironment *m_environment;
    RemediationSheet *m_sheet;
    bool m_refreshing = false;

    ScreenScaffold *m_scaffold = nullptr;
    QWidget *m_homebrewBlock = nullptr;
    QWidget *m_commandLineToolsBlock = nullptr;
    QWidget *m_macOSBlock = nullptr;
    QLabel *m_command = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_maybeLater = nullptr;
    QPushButton *m_commandLineToolsGuide = nullptr;
    QPushButton *m_macOSGuide = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace qora
