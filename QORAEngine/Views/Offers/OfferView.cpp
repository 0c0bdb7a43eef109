/*
 * Shared base for offer screens: it finds an offer by id, shows its title and body above a column
 * of buttons, and reports what the user does with it. The constructor leaves the column empty, and
 * addButton() fills it from top to bottom in call order. The catalogue is looked up again at each
 * use through spec(); without an entry no event is sent, but leaving the screen still works.
 */
#include "QORAEngine/Views/Offers/OfferView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

OfferView::OfferView(QString offerID, ViewEnvironment *environment, const QString &fallbackTitle,
    const QString &fallbackBody, QWidget *parent)
    : QWidget(parent)
    , m_offerID(std::move(offerID))
    , m_environment(environment)
{
    // Title and body are settled here once; the fallbacks stand in only when the catalogue has no
    // entry for the id.
    const std::optional<OfferSpec> offer = spec();
    auto *content = new QWidget;
    m_controls = new QVBoxLayout(content);
    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(12);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(offer ? offer->title : fallbackTitle,
        offer ? offer->body : fallbackBody, content, {}, this);
    layout->addWidget(m_scaffold);
}

std::optional<OfferSpec> OfferView::spec() const
{
    // A local copy keeps the iterator valid until the entry itself is copied out.
    const QMap<QString, OfferSpec> catalog = ProductConfig::current().offerCatalog;
    const auto found = catalog.constFind(m_offerID);
    if (found == catalog.cend())
        return std::nullopt;
    return *found;
}

std::optional<QUrl> OfferView::destination() const
{
    const std::optional<OfferSpec> offer = spec();
    // The order matters: each test makes the next dereference valid. A missing entry, a missing
    // destination and one that isWebAddress() rejects all give none.
    if (!offer || !offer->destination || !isWebAddress(*offer->destination))
        return std::nullopt;
    return offer->destination;
}

QPushButton *OfferView::addButton(
    const QString &title, const QString &identifier, Theme::ButtonStyle style)
{
    // A title "Q&A" is passed on as "Q&&A", which Qt draws as "Q&A".
    auto *button = new QPushButton(verbatimButtonTitle(title), m_controls->parentWidget());
    button->setObjectName(identifier);
    Theme::setButtonStyle(button, style, true);
    button->setAutoDefault(false);
    m_controls->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

QPushButton *OfferView::addPrimaryButton(const QString &title, const QString &identifier)
{
    m_primary = addButton(title, identifier, Theme::ButtonStyle::prominent);
    return m_primary;
}

QPushButton *OfferView::addDismissButton(const QString &title, const QString &identifier)
{
    m_dismiss = addButton(title, identifier, Theme::ButtonStyle::bordered);
    return m_dismiss;
}

void OfferView::emitShown()
{
    // Show events repeat, for instance when a minimised window is restored; the flag limits the
    // event to one per view.
    if (m_didEmitShown)
        return;
    const std::optional<OfferSpec> offer = spec();
    // Leaves the flag unset, so a later showing tries again if the catalogue has gained the entry
    // by then.
    if (!offer)
        return;
    m_didEmitShown = true;
    const AppNavigation *navigation = m_environment->navigation();
    TelemetryEvents::emitEvent(QStringLiteral("offer_shown"),
        {
            { QStringLiteral("offer_id"), m_offerID },
            { QStringLiteral("offer_surface"), offer->surface },
            { QStringLiteral("eligibility_reason"), offer->eligibilityReason },
            { QStringLiteral("next_step"), navigation->selectedNextStep() },
            { QStringLiteral("goal"), navigation->selectedGoal() },
        });
}

void OfferView::sendOfferAction(const QString &action, const std::optional<QString> &result)
{
    const std::optional<OfferSpec> offer = spec();
    // Only the event is skipped; openPage() and dismiss() carry on after this returns.
    if (!offer)
        return;
    TelemetryEvents::emitEvent(QStringLiteral("offer_action"),
        {
            { QStringLiteral("offer_id"), m_offerID },
            { QStringLiteral("offer_surface"), offer->surface },
            { QStringLiteral("action"), action },
            { QStringLiteral("result"), result },
            { QStringLiteral("next_step"), m_environment->navigation()->selectedNextStep() },
        });
}

void OfferView::openPage(const QUrl &destination, const std::optional<QString> &result)
{
    // The event leaves first, then the page opens, then the path empties.
    sendOfferAction(QStringLiteral("selected"), result);
    openWebPage(destination);
    goHome();
}

void OfferView::dismiss()
{
    // Sent before goHome(), since the event reads the next step from the navigation state.
    sendOfferAction(QStringLiteral("dismissed"), std::nullopt);
    goHome();
}

void OfferView::goHome()
{
    m_environment->navigation()->goHome();
}

void OfferView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emitShown();
}

} // namespace qora
