/*
 * Ties one score card to its screen through a few flags: makeCard() connects the card's signals
 * and its submit callback to the host, the handlers record what has happened, and exitRequested()
 * reads those records to decide whether a dismissal is still to be reported.
 */
#include "QORAEngine/Views/Common/NPSCardHost.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"

namespace qora {

bool NPSCardHost::offeredAfterTheAudit(ViewEnvironment *environment)
{
    return !ProductConfig::current().nextStepPrompt.has_value()
        && !NPSFeedbackCard::isSubmitted(environment);
}

NPSCardHost::NPSCardHost(ViewEnvironment *environment, bool showNPS, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
    , m_showNPS(showNPS)
{
}

NPSFeedbackCard *NPSCardHost::makeCard(QWidget *parent)
{
    if (!m_showNPS)
        return nullptr;
    // The callback holds a plain pointer to this host, so the host has to outlive the card.
    m_card = new NPSFeedbackCard(
        m_environment, [this] { npsSubmitted(); }, parent);
    connect(m_card, &NPSFeedbackCard::appeared, this, &NPSCardHost::npsAppeared);
    connect(m_card, &NPSFeedbackCard::answered, this, [this] { m_cardAnswered = true; });
    return m_card;
}

void NPSCardHost::npsAppeared()
{
    if (m_didEmitNPSShown)
        return;
    m_didEmitNPSShown = true;
    TelemetryEvents::emitEvent(QStringLiteral("nps_shown"), {});
}

void NPSCardHost::npsSubmitted()
{
    m_didSubmitNPSThisVisit = true;
    // From here on makeCard() returns null, so a later call builds no second card.
    m_showNPS = false;
    if (m_card) {
        m_card->hide();
        // Later: the card is the caller.
        m_card->deleteLater();
        m_card = nullptr;
    }
}

void NPSCardHost::exitRequested()
{
    if (m_didEmitNPSShown && !m_didSubmitNPSThisVisit && !m_cardAnswered)
        TelemetryEvents::emitEvent(QStringLiteral("nps_dismissed"), {});
}

} // namespace qora
