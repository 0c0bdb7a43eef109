#pragma once

#include "QORAEngine/Views/Offers/OfferView.h"

namespace qora {

/**
 * A catalogue offer named by id: its title and body, a primary button that opens the offer's page
 * (only when it has one) and "Done — back to home". Without a catalogue entry it reads "You're all
 * set" over "Java is set up and verified." with the Done button alone. Main thread only.
 */
class ContentOfferView : public OfferView {
    Q_OBJECT

public:
    ContentOfferView(QString offerID, ViewEnvironment *environment, QWidget *parent = nullptr);

    void primaryTapped(const QUrl &destination);
    void dismissTapped();
};

} // namespace qora
