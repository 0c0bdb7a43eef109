/*
 * Records interest in a plan while staying on the screen. Asking for it sends the offer action and
 * swaps the two buttons for a notice and a Done button, which the constructor has already built
 * and hidden. Declining goes through the base class, which reports the dismissal and goes home.
 */
#include "QORAEngine/Views/Offers/GuidedHelpOfferView.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QVBoxLayout>

namespace qora {

GuidedHelpOfferView::GuidedHelpOfferView(
    QString offerID, ViewEnvironment *environment, QWidget *parent)
    : OfferView(std::move(offerID), environment, QStringLiteral("Still stuck?"),
        QStringLiteral("We can help."), parent)
{
    const std::optional<OfferSpec> offer = spec();
    QPushButton *primary
        = addPrimaryButton(offer ? offer->actionLabel : QStringLiteral("Get my setup plan ($2)"),
            QStringLiteral("offer-guided_help_plan-primary"));
    connect(primary, &QPushButton::clicked, this, &GuidedHelpOfferView::requestPlan);
    QPushButton *noThanks = addDismissButton(
        QStringLiteral("No thanks"), QStringLiteral("offer-guided_help_plan-dismiss"));
    connect(noThanks, &QPushButton::clicked, this, &GuidedHelpOfferView::dismissTapped);

    m_notice = new NoticeBox(
        QStringLiteral("Thanks — this isn't available yet. We're seeing how many people want it. "
                       "You haven't been charged, and we didn't collect any personal details."),
        Theme::accentColor(), 0.10, 0.40, controls()->parentWidget());
    m_notice->setObjectName(QStringLiteral("offer-guided_help_plan-unavailable"));
    m_notice->hide();
    controls()->addWidget(m_notice);
    m_done = addButton(
        QStringLiteral("Done — back to home"), QString(), Theme::ButtonStyle::prominent);
    m_done->hide();
    connect(m_done, &QPushButton::clicked, this, &GuidedHelpOfferView::doneTapped);
}

void GuidedHelpOfferView::requestPlan()
{
    // Without a catalogue entry no event is sent, but the notice appears all the same.
    sendOfferAction(QStringLiteral("selected"), QStringLiteral("interest_no_fulfillment"));
    m_showedUnavailable = true;
    primaryButton()->hide();
    dismissButton()->hide();
    m_notice->show();
    m_done->show();
}

void GuidedHelpOfferView::dismissTapped()
{
    dismiss();
}

void GuidedHelpOfferView::doneTapped()
{
    // Goes home without dismiss(), because requestPlan() has already dealt with the report; a
    // "dismissed" action here would contradict the "selected" one.
    goHome();
}

} // namespace qora
