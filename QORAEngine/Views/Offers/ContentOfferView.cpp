/*
 * Serves whichever offer its id names: the base class supplies the texts, and both buttons end in
 * base calls that report the action and go home.
 */
#include "QORAEngine/Views/Offers/ContentOfferView.h"

namespace qora {

ContentOfferView::ContentOfferView(QString offerID, ViewEnvironment *environment, QWidget *parent)
    : OfferView(std::move(offerID), environment, QStringLiteral("You're all set"),
        QStringLiteral("Java is set up and verified."), parent)
{
    // The parameter was moved into the base class, so the id is read back through the accessor;
    // the id "x" gives "offer-x-primary".
    const QString prefix = QStringLiteral("offer-") + this->offerID();
    addPageButton(prefix + QStringLiteral("-primary"), &ContentOfferView::primaryTapped);
    connect(addDismissButton(
                QStringLiteral("Done — back to home"), prefix + QStringLiteral("-dismiss")),
        &QPushButton::clicked, this, &ContentOfferView::dismissTapped);
}

void ContentOfferView::primaryTapped(const QUrl &destination)
{
    openPage(destination, std::nullopt);
}

void ContentOfferView::dismissTapped()
{
    dismiss();
}

} // namespace qora
