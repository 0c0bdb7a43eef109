#pragma once

#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Views/Audit/AuditStage.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <functional>
#include <optional>

class QPushButton;

namespace qora {

class FormattedLabel;
class ScreenScaffold;

/**
 * The terminal recommendation of the audit's second stage: install Warp through the remediation
 * sheet (with Homebrew when it is there, after installing Homebrew when it is not), read about it
 * on the vendor's page, or leave it for later; with the disclosure that the product may earn a
 * commission. Every way out ends the stage except a cancelled install. Main thread only.
 */
class Stage2View : public AuditStageView {
    Q_OBJECT

public:
    Stage2View(SystemProfile profile, std::function<void()> onAdvance, ViewEnvironment *environment,
        QWidget *parent = nullptr);
    ~Stage2View() override;

    const SystemProfile &profile() const override { return m_profile; }
    void setProfile(const SystemProfile &profile) override;

    /// The fix the install button offers on this profile.
    static Remediation warpRemediation(const SystemProfile &profile);

    /// The fix the remediation sheet is shown for, if any.
    const std::optional<Remediation> &sheetRemediation() const;
    RemediationSheet *sheet() const override { return m_sheet; }

    /// "Install Warp (recommended)": reports the fix and opens the sheet for it.
    void installWarp();
    /// "Learn more about Warp →": reports and opens the vendor's page, then ends the stage.
    void learnMore();
    /// "Maybe later".
    void skip();

    /// The sheet's one outcome; it closes the sheet first, and its message is not shown. Success
    /// and failure end the stage, a cancel stays.
    void remediationFinished(const RemediationProgressView::Outcome &outcome);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    QPushButton *installButton() const { return m_install; }
    QPushButton *learnMoreButton() const { return m_learnMore; }
    FormattedLabel *disclosure() const { return m_disclosure; }
    QPushButton *maybeLaterButton() const { return m_maybeLater; }

    static constexpr int spacing = 12;

private:
    void finish();

    SystemProfile m_profile;
    std::function<void()> m_onAdvance;
    ViewEnvironment *m_environment;
    RemediationSheet *m_sheet;

    ScreenScaffold *m_scaffold = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_learnMore = nullptr;
    FormattedLabel *m_disclosure = nullptr;
    QPushButton *m_maybeLater = nullptr;
};

} // namespace qora
