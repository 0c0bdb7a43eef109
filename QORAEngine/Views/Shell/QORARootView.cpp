#include "QORAEngine/Views/Shell/QORARootView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/ProfileInBackground.h"
#include "QORAEngine/Views/Diagnose/DiagnoseView.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Offers/AICodingInterestView.h"
#include "QORAEngine/Views/Offers/ContentOfferView.h"
#include "QORAEngine/Views/Offers/GuidedHelpOfferView.h"
#include "QORAEngine/Views/Offers/NextStepView.h"
#include "QORAEngine/Views/Shell/ConsentView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace qora {

EmptyScreen::EmptyScreen(QWidget *parent)
    : QWidget(parent)
{
}

QORARootView::QORARootView(QWidget *parent)
    : QORARootView(AppServices::live(), std::nullopt, parent)
{
}

QORARootView::QORARootView(
    AppServices services, std::optional<SystemProfile> profile, QWidget *parent)
    : QWidget(parent)
    , m_navigation(new AppNavigation(this))
    , m_services(std::move(services))
    , m_environment(new ViewEnvironment(m_services, m_navigation, std::move(profile), this))
    , m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The minimum shares the one cell with the screen, so the root is at least 720 by 700 and
    // grows with a screen that needs more; a window showing the root follows both.
    m_layout->addItem(
        new QSpacerItem(minimumWidth, minimumHeight, QSizePolicy::Minimum, QSizePolicy::Minimum), 0,
        0);

    const QString consentKey
        = ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented");
    m_hasConsented = m_services.store->boolean(consentKey);
    if (m_hasConsented)
        showNavigationStack();
    else
        showConsent();
}

QORARootView::~QORARootView() = default;

const std::optional<SystemProfile> &QORARootView::profile() const
{
    return m_environment->systemProfile();
}

ConsentView *QORARootView::consentView() const
{
    return m_consent;
}

void QORARootView::showConsent()
{
    m_consent = new ConsentView(
        m_environment, [this] { consentGiven(); }, this);
    m_layout->addWidget(m_consent, 0, 0);
    Accessibility::announceScreen(m_consent);
}

void QORARootView::consentGiven()
{
    if (m_hasConsented)
        return;
    m_hasConsented = true;
    if (m_consent) {
        m_layout->removeWidget(m_consent);
        m_consent->hide();
        // Later, not now: this runs inside the consent screen's own button handler.
        m_consent->deleteLater();
        m_consent = nullptr;
    }
    showNavigationStack();
}

void QORARootView::showNavigationStack()
{
    m_welcome = new WelcomeView(m_environment);
    m_stack = new NavigationStack(
        m_navigation, m_welcome, [this](const Screen &screen) { return destination(screen); },
        this);
    m_startUp = new StartTask(m_stack, [this](TaskToken token) { return startUp(token); });
    m_layout->addWidget(m_stack, 0, 0);
    if (isVisible())
        m_stack->show();
}

QWidget *QORARootView::destination(const Screen &screen)
{
    // The one place that maps a path entry to its screen. A product without a next-step question
    // shows an empty screen, with the back control, for that entry.
    return std::visit(
        Overloaded {
            [this](
                const Screen::Diagnose &) -> QWidget * { return new DiagnoseView(m_environment); },
            [this](const Screen::Audit &audit) -> QWidget * {
                return new StagedAuditFlow(audit.context, m_environment);
            },
            [this](const Screen::NextStep &) -> QWidget * {
                if (const std::optional<NextStepPrompt> prompt
                    = ProductConfig::current().nextStepPrompt)
                    return new NextStepView(*prompt, m_environment);
                return new EmptyScreen;
            },
            [this](const Screen::ContentOffer &offer) -> QWidget * {
                return new ContentOfferView(offer.offerID, m_environment);
            },
            [this](const Screen::GuidedHelpOffer &) -> QWidget * {
                return new GuidedHelpOfferView(QStringLiteral("guided_help_plan"), m_environment);
            },
            [this](const Screen::AICodingOffer &) -> QWidget * {
                return new AICodingInterestView(QStringLiteral("ai_coding_setup"), m_environment);
            },
        },
        screen.value());
}

QCoro::Task<> QORARootView::startUp(TaskToken token)
{
    QPointer<QORARootView> guard(this);
    if (!m_environment->systemProfile() && !m_services.isFixtureMode) {
        auto profiling = profileInBackground(m_services, token.stopToken());
        const SystemProfile profile = co_await profiling;
        if (!guard || token.isCancelled())
            co_return;
        m_environment->setSystemProfile(profile);
    }
    // Without a profile (fixture mode only) the event goes out with empty data. Either way the
    // hand-over to the telemetry service returns at once.
    const TelemetryEvents::Event launched = TelemetryEvents::appLaunched(profile());
    TelemetryEvents::emitEvent(launched.name, launched.data);
}

} // namespace qora
