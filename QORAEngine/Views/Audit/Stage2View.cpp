/*
 * Offers Warp with a fixed layout: the profile changes nothing on screen and only decides which
 * fix the install button starts. An install goes through the sheet and returns as an outcome,
 * while the other two buttons act at once. All paths that end the stage meet in finish(), the one
 * place that calls m_onAdvance.
 */
#include "QORAEngine/Views/Audit/Stage2View.h"

#include "QORAEngine/Model/FormattedTextLiteral.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

// Only the presence of a Homebrew prefix counts, not its path. With a prefix the fix is
// InstallWarpViaBrew; without one it is InstallHomebrewThenWarp, and both carry the same cask.
Remediation Stage2View::warpRemediation(const SystemProfile &profile)
{
    const QString cask = QStringLiteral("warp");
    if (profile.homebrewPrefix)
        return Remediation::InstallWarpViaBrew { cask };
    return Remediation::InstallHomebrewThenWarp { cask };
}

Stage2View::Stage2View(SystemProfile profile, std::function<void()> onAdvance,
    ViewEnvironment *environment, QWidget *parent)
    : AuditStageView(parent)
    , m_profile(std::move(profile))
    , m_onAdvance(std::move(onAdvance))
    , m_environment(environment)
    , m_sheet(new RemediationSheet(environment, this))
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    m_install = largeButton(
        QStringLiteral("Install Warp (recommended)"), Theme::ButtonStyle::prominent,
        [this] { installWarp(); }, content);
    stack->addWidget(m_install, 0, Qt::AlignLeft);

    m_learnMore = largeButton(
        QStringLiteral("Learn more about Warp →"), Theme::ButtonStyle::bordered,
        [this] { learnMore(); }, content);
    stack->addWidget(m_learnMore, 0, Qt::AlignLeft);

    stack->addSpacing(4);
    // The product name is configuration data, so it passes through formattedLiteral() before
    // joining text that FormattedLabel interprets.
    m_disclosure
        = new FormattedLabel(QStringLiteral("We may earn a commission if you install Warp through ")
                + formattedLiteral(ProductConfig::current().displayName)
                + QStringLiteral(". Our recommendation is editorial."),
            content);
    Theme::setTextStyle(m_disclosure, Theme::TextStyle::footnote);
    Theme::setForeground(m_disclosure, Theme::secondaryColor());
    stack->addWidget(m_disclosure);

    // Adds to the layout's own spacing: 16 + 12 leaves 28 pixels above "Maybe later".
    stack->addSpacing(16);
    m_maybeLater = new QPushButton(QStringLiteral("Maybe later"), content);
    m_maybeLater->setObjectName(QStringLiteral("audit-stage-skip"));
    Theme::setButtonStyle(m_maybeLater, Theme::ButtonStyle::plain);
    m_maybeLater->setAutoDefault(false);
    stack->addWidget(m_maybeLater, 0, Qt::AlignLeft);

    connect(m_maybeLater, &QPushButton::clicked, this, &Stage2View::skip);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(QStringLiteral("Try Warp — the AI-assisted terminal"),
        QStringLiteral("Warp is a modern macOS terminal with a better interface. AI assistance "
                       "helps you learn and remember terminal commands. It's the terminal we "
                       "recommend for Mac."),
        content, {}, this);
    m_scaffold->setObjectName(QStringLiteral("audit-stage-terminal"));
    layout->addWidget(m_scaffold);
}

Stage2View::~Stage2View() = default;

void Stage2View::setProfile(const SystemProfile &profile)
{
    // Nothing on show depends on the profile; the install reads it when pressed.
    m_profile = profile;
}

const std::optional<Remediation> &Stage2View::sheetRemediation() const
{
    return m_sheet->remediation();
}

void Stage2View::installWarp()
{
    // Keeps a second call from reporting and presenting another fix while the sheet has one.
    if (sheetRemediation())
        return;
    // Chosen once per press, so telemetry and the sheet get the same fix even if setProfile() runs
    // while the sheet is open.
    const Remediation remediation = warpRemediation(m_profile);
    TelemetryEvents::sendRemediationApplied(remediation);
    m_sheet->present(remediation,
        [this](const RemediationProgressView::Outcome &outcome) { remediationFinished(outcome); });
}

// Unlike the guide links of Stage1View, opening the page also moves the audit on.
void Stage2View::learnMore()
{
    const QUrl url = ProductConfig::current().urls.warpAffiliate;
    TelemetryEvents::sendAuditOutboundClicked(QStringLiteral("Warp"), url);
    openWebPage(url);
    finish();
}

void Stage2View::skip()
{
    // The id must match the one StagedAuditFlow gives this stage. Reported before finish(), which
    // may lead the flow to report what comes next.
    TelemetryEvents::emitEvent(QStringLiteral("audit_stage_skipped_by_user"),
        { { QStringLiteral("stage_id"), QStringLiteral("stage_2_terminal") } });
    finish();
}

void Stage2View::remediationFinished(const RemediationProgressView::Outcome &outcome)
{
    // Closed for a cancel too, which leaves the view ready for another try. It precedes finish()
    // because the flow does not replace a stage whose sheet still has a remediation.
    m_sheet->dismiss();
    // Anything but a cancel ends the stage, so a new alternative in Outcome would end it too.
    if (!outcome.is<RemediationProgressView::Outcome::Canceled>())
        finish();
}

// Callers make this their last step, because the callback can lead the flow to replace this view.
// The flow deletes it later, not during the call, so returning through the button's handler still
// works.
void Stage2View::finish()
{
    if (m_onAdvance)
        m_onAdvance();
}

} // namespace qora
