/*
 * Builds every block of the system check once, then shows or hides them as the profile dictates; a
 * newer profile rebuilds nothing. Button presses arrive as method calls, and those that end the
 * stage leave through m_onAdvance, which may be empty. An install takes a longer way: the sheet
 * calls back with an outcome, and on success a coroutine waits for the profile refresh before it
 * advances. m_refreshing spans that wait and blocks a second install, because m_profile may still
 * be the one without Homebrew.
 */
#include "QORAEngine/Views/Audit/Stage1View.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

namespace {

FormattedLabel *formatted(
    const QString &text, Theme::TextStyle style, bool secondary, QWidget *parent)
{
    auto *label = new FormattedLabel(text, parent);
    Theme::setTextStyle(label, style);
    if (secondary)
        Theme::setForeground(label, Theme::secondaryColor());
    return label;
}

// A layout set on a widget starts with the style's own margins; zeroing them keeps nested blocks
// flush with the column around them.
QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton *linkStyleButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    Theme::setButtonStyle(button, Theme::ButtonStyle::link);
    Theme::setTextStyle(button, Theme::TextStyle::footnote);
    // Qt makes push buttons inside a dialog auto-default, which would let Enter press this one.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QString Stage1View::homebrewCommandLine(const AppServices &services)
{
    // The text comes from an installer built on the spot from the caller's services, so no second
    // copy of the command has to be kept in step here.
    const HomebrewInstaller installer(
        services.processRunner, services.fs, PrivilegedExecutor(services.fs));
    return installer.commandLine();
}

// The environment must not be null: its services are read here for the command text.
Stage1View::Stage1View(SystemProfile profile, std::function<void()> onAdvance,
    Stage1Foundations::ProfileRefresh onProfileRefresh, ViewEnvironment *environment,
    QWidget *parent)
    : AuditStageView(parent)
    , m_profile(std::move(profile))
    , m_onAdvance(std::move(onAdvance))
    , m_onProfileRefresh(std::move(onProfileRefresh))
    , m_environment(environment)
    , m_sheet(new RemediationSheet(environment, this))
{
    auto *content = new QWidget;
    QVBoxLayout *stack = column(content, spacing);

    // All three blocks are created whatever the profile says, because a later setProfile() can
    // call for a different one and render() dereferences each of them.
    m_homebrewBlock = new QWidget(content);
    QVBoxLayout *homebrew = column(m_homebrewBlock, 10);
    homebrew->addWidget(formatted(
        QStringLiteral("✗ Homebrew missing."), Theme::TextStyle::callout, false, m_homebrewBlock));
    homebrew->addWidget(formatted(QStringLiteral("We'll run the official Homebrew install script:"),
        Theme::TextStyle::footnote, true, m_homebrewBlock));
    m_command = new SelectableLabel(homebrewCommandLine(environment->services()));
    m_command->setObjectName(QStringLiteral("audit-homebrew-command"));
    m_command->setFont(Theme::codeFont());
    homebrew->addWidget(new CodeBox(m_command, m_homebrewBlock));
    homebrew->addWidget(formatted(
        QStringLiteral("This is the same command you'd run from Terminal — we're just running it "
                       "for you. macOS will prompt you for your password. Homebrew will also "
                       "install Xcode Command Line Tools as part of its setup if they aren't "
                       "already installed."),
        Theme::TextStyle::footnote, true, m_homebrewBlock));
    homebrew->addSpacing(4);
    m_install = largeButton(
        QStringLiteral("Install Homebrew (recommended)"), Theme::ButtonStyle::prominent,
        [this] { installHomebrew(); }, m_homebrewBlock);
    homebrew->addWidget(m_install, 0, Qt::AlignLeft);
    m_maybeLater = new QPushButton(QStringLiteral("Maybe later"), m_homebrewBlock);
    Theme::setButtonStyle(m_maybeLater, Theme::ButtonStyle::plain);
    m_maybeLater->setAutoDefault(false);
    homebrew->addWidget(m_maybeLater, 0, Qt::AlignLeft);
    stack->addWidget(m_homebrewBlock);

    m_commandLineToolsBlock = new QWidget(content);
    QVBoxLayout *tools = column(m_commandLineToolsBlock, 8);
    tools->addWidget(formatted(QStringLiteral("✗ Xcode Command Line Tools missing."),
        Theme::TextStyle::callout, false, m_commandLineToolsBlock));
    tools->addWidget(formatted(
        QStringLiteral("Homebrew is installed but Xcode Command Line Tools aren't — this is "
                       "unusual. Run `xcode-select --install` in Terminal, or read the install "
                       "guide."),
        Theme::TextStyle::footnote, true, m_commandLineToolsBlock));
    m_commandLineToolsGuide = linkStyleButton(
        QStringLiteral("Read the article on Corbelle →"), m_commandLineToolsBlock);
    tools->addWidget(m_commandLineToolsGuide, 0, Qt::AlignLeft);
    stack->addWidget(m_commandLineToolsBlock);

    m_macOSBlock = new QWidget(content);
    QVBoxLayout *macOS = column(m_macOSBlock, 8);
    macOS->addWidget(
        formatted(QStringLiteral("→ Your macOS is several versions behind the current release."),
            Theme::TextStyle::callout, false, m_macOSBlock));
    m_macOSGuide = linkStyleButton(QStringLiteral("How to update macOS →"), m_macOSBlock);
    macOS->addWidget(m_macOSGuide, 0, Qt::AlignLeft);
    stack->addWidget(m_macOSBlock);

    stack->addSpacing(8);
    m_continue = largeButton(
        QStringLiteral("Continue"), Theme::ButtonStyle::prominent, [this] { continueTapped(); },
        content);
    // Stage2View gives the same object name to its "Maybe later" button, so in both views the name
    // finds a control that ends the stage.
    m_continue->setObjectName(QStringLiteral("audit-stage-skip"));
    stack->addWidget(m_continue, 0, Qt::AlignLeft);

    connect(m_maybeLater, &QPushButton::clicked, this, &Stage1View::skip);
    connect(m_commandLineToolsGuide, &QPushButton::clicked, this,
        &Stage1View::openCommandLineToolsGuide);
    connect(m_macOSGuide, &QPushButton::clicked, this, &Stage1View::openMacOSUpgradeGuide);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(
        QStringLiteral("System check"), QStringLiteral("Here's what we found."), content, {}, this);
    m_scaffold->setObjectName(QStringLiteral("audit-stage-foundations"));
    layout->addWidget(m_scaffold);

    // Comes last because render() uses the blocks and the install button created above.
    render();
}

Stage1View::~Stage1View() = default;

// Can be called while the sheet is open or a refresh is running; it changes which blocks show, not
// the fix already presented. If the new profile has Homebrew and the tools but macOS 14 on Apple
// silicon, only the macOS block is left above "Continue".
void Stage1View::setProfile(const SystemProfile &profile)
{
    m_profile = profile;
    render();
}

void Stage1View::render()
{
    m_homebrewBlock->setVisible(!hasHomebrew());
    // A Mac that lacks both gets the Homebrew block alone, whose text already says that Homebrew's
    // setup brings the tools.
    m_commandLineToolsBlock->setVisible(hasHomebrew() && !hasXcodeCLT());
    // Independent of the other two blocks. On Apple silicon, 14 is two releases behind 26 and
    // shows the block, while 15 is one behind and does not.
    m_macOSBlock->setVisible(isMacOSBehind());
    // Homebrew was just installed; a second install would only repeat it.
    m_install->setEnabled(!m_refreshing);
}

const std::optional<Remediation> &Stage1View::sheetRemediation() const
{
    return m_sheet->remediation();
}

void Stage1View::installHomebrew()
{
    // A set remediation means the sheet is already in use. The refresh check also covers direct
    // calls, which a disabled button does not stop.
    if (sheetRemediation() || m_refreshing)
        return;
    const Remediation remediation = Remediation::InstallHomebrew {};
    TelemetryEvents::sendRemediationApplied(remediation);
    m_sheet->present(remediation,
        [this](const RemediationProgressView::Outcome &outcome) { remediationFinished(outcome); });
}

void Stage1View::skip()
{
    // The stage id repeats the one StagedAuditFlow gives this stage, so the two must change
    // together. The event goes out before advancing, because the flow may report the next stage's
    // outcome within that call.
    TelemetryEvents::emitEvent(QStringLiteral("audit_stage_skipped_by_user"),
        { { QStringLiteral("stage_id"), QStringLiteral("stage_1_foundations") } });
    // Calling an empty std::function would throw.
    if (m_onAdvance)
        m_onAdvance();
}

// Also works during a refresh, since render() disables only the install button. If the refresh
// then tries to advance as well, the flow ignores it, because its index has moved on.
void Stage1View::continueTapped()
{
    if (m_onAdvance)
        m_onAdvance();
}

// Does not advance: the stage is still there when the user comes back from the guide.
void Stage1View::openCommandLineToolsGuide()
{
    const QUrl url = ProductConfig::current().urls.commandLineTools;
    TelemetryEvents::sendAuditOutboundClicked(QStringLiteral("Xcode CLT install guide"), url);
    openWebPage(url);
}

void Stage1View::openMacOSUpgradeGuide()
{
    const QUrl url = ProductConfig::current().urls.macosUpgrade;
    TelemetryEvents::sendAuditOutboundClicked(QStringLiteral("macOS upgrade guide"), url);
    openWebPage(url);
}

void Stage1View::remediationFinished(const RemediationProgressView::Outcome &outcome)
{
    // The flow keeps the current stage on show while its sheet has a remediation, so the sheet is
    // closed before anything below can advance.
    m_sheet->dismiss();
    using Outcome = RemediationProgressView::Outcome;
    // Each outcome has its own handler and there is no catch-all, so a new alternative in Outcome
    // fails to compile until it is handled here.
    std::visit(Overloaded {
                   [this](const Outcome::Success &) { refreshThenAdvance(); },
                   [this](const Outcome::Failure &) {
                       if (m_onAdvance)
                           m_onAdvance();
                   },
                   [](const Outcome::Canceled &) {},
               },
        outcome.value());
}

// The caller drops the returned task and the coroutine carries on by itself. Without a refresh
// callback it does not suspend, and the stage ends within the same call.
QCoro::Task<> Stage1View::refreshThenAdvance()
{
    // Taken before the wait, since members may be touched afterwards only if the view still
    // exists.
    QPointer<Stage1View> guard(this);
    m_refreshing = true;
    render();
    if (m_onProfileRefresh) {
        // Held in a local, so the task outlives the suspension.
        const QCoro::Task<> refresh = m_onProfileRefresh();
        co_await refresh;
        // The user may have moved on meanwhile, and this stage's screen gone with it.
        if (!guard)
            co_return;
    }
    // Lowered before advancing, so the install button works again if the view stays on show.
    m_refreshing = false;
    render();
    if (m_onAdvance)
        m_onAdvance();
}

} // namespace qora
