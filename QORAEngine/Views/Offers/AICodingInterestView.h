#pragma once

#include "QORAEngine/Views/Offers/OfferView.h"

namespace qora {

/**
 * Interest in help with AI coding tools (the catalogue's "ai_coding_setup" offer): the offer's
 * title and body, a primary button that opens the offer's page (only when it has one) and
 * "No thanks". Without a catalogue entry it reads "Build with AI?" over "We can help you set that
 * up." with "No thanks" alone. Main thread only.
 */
class AICodingInterestView : public OfferView {
    Q_OBJECT

public:
    AICodingInterestView(QString offerID, ViewEnvironment *environment, QWidget *parent = nullptr);

    void primaryTapped(const QUrl &destination);
    void dismissTapped();
};

} // namespace qora
