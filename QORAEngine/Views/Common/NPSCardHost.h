#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace qora {

class NPSFeedbackCard;
class ViewEnvironment;

/**
 * The host side of the recommendation-score card, alike on every screen that shows it: whether the
 * card is offered is the screen's decision, taken once when the screen is built and handed in;
 * "nps_shown" goes out on the card's first appearance in the visit, the card leaves once it reports
 * its submission, and "nps_dismissed" goes out when the user leaves through the screen's exit with
 * the card shown and not yet answered (neither submitted nor dismissed by the card itself), so one
 * card shown gives at most one of the two. Owned by its screen; main thread only.
 */
class NPSCardHost : public QObject {
    Q_OBJECT

public:
    /// The decision of the audit's closing screens (the report and the simplified completion): no
    /// score submitted yet, and no next-step question in the product.
    static bool offeredAfterTheAudit(ViewEnvironment *environment);

    NPSCardHost(ViewEnvironment *environment, bool showNPS, QObject *parent);

    bool showNPS() const { return m_showNPS; }
    bool didEmitNPSShown() const { return m_didEmitNPSShown; }
    bool didSubmitNPSThisVisit() const { return m_didSubmitNPSThisVisit; }

    /// The card while it is offered, else null.
    NPSFeedbackCard *card() const { return m_card; }
    /// Builds the card into `parent` when it is offered; null otherwise.
    NPSFeedbackCard *makeCard(QWidget *parent);

    void npsAppeared();
    void npsSubmitted();
    /// Runs just before the screen's exit action.
    void exitRequested();

private:
    ViewEnvironment *m_environment;
    bool m_showNPS = false;
    bool m_didEmitNPSShown = false;
    bool m_didSubmitNPSThisVisit = false;
    bool m_cardAnswered = false; // the card sent "nps_submitted" or "nps_dismissed" itself
    QPointer<NPSFeedbackCard> m_card;
};

} // namespace qora
