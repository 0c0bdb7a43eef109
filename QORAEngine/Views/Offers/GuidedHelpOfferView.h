#pragma once

#include "QORAEngine/Views/Offers/OfferView.h"

class QLabel;

namespace qora {

/**
 * Interest in a paid setup plan (the catalogue's "guided_help_plan" offer). Nothing is sold and no
 * page is opened: the primary button only records the interest and replaces both buttons by a
 * notice that the plan is not available yet, with "Done — back to home". Without a catalogue entry
 * it reads "Still stuck?" over "We can help." and its primary button "Get my setup plan ($2)".
 * Main thread only.
 */
class GuidedHelpOfferView : public OfferView {
    Q_OBJECT

public:
    GuidedHelpOfferView(QString offerID, ViewEnvironment *environment, QWidget *parent = nullptr);

    bool showedUnavailable() const { return m_showedUnavailable; }

    void requestPlan();
    void dismissTapped();
    void doneTapped();

    /// The notice and its Done button, shown once the plan was asked for.
    QWidget *notice() const { return m_notice; }
    QPushButton *doneButton() const { return m_done; }

private:
    bool m_showedUnavailable = false;
    QWidget *m_notice = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace qora
