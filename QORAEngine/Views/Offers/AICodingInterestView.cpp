/*
 * Adds a page button and a dismiss button to the base offer screen; both handlers end in the base
 * class, which reports the action and then goes home.
 */
#include "QORAEngine/Views/Offers/AICodingInterestView.h"

namespace qora {

AICodingInterestView::AICodingInterestView(
    QString offerID, ViewEnvironment *environment, QWidget *parent)
    : OfferView(std::move(offerID), environment, QStringLiteral("Build with AI?"),
        QStringLiteral("We can help you set that up."), parent)
{
    addPageButton(
        QStringLiteral("offer-ai_coding_setup-primary"), &AICodingInterestView::primaryTapped);
    connect(addDismissButton(
                QStringLiteral("No thanks"), QStringLiteral("offer-ai_coding_setup-dismiss")),
        &QPushButton::clicked, this, &AICodingInterestView::dismissTapped);
}

void AICodingInterestView::primaryTapped(const QUrl &destination)
{
    // "interest" becomes the result of the "selected" event, which is sent before the page opens.
    openPage(destination, QStringLiteral("interest"));
}

void AICodingInterestView::dismissTapped()
{
    dismiss();
}

} // namespace qora
