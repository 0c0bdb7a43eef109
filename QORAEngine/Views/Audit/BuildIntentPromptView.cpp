/*
 * Lays out a card with a question, a line of detail and a button, paints its rounded background
 * itself, and passes a click on the button to the callback given at construction.
 */
#include "QORAEngine/Views/Audit/BuildIntentPromptView.h"

#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

BuildIntentPromptView::BuildIntentPromptView(
    std::function<void()> onSeeRecommendations, QWidget *parent)
    : QFrame(parent)
    , m_onSeeRecommendations(std::move(onSeeRecommendations))
{
    setObjectName(QStringLiteral("completion-build-intent-prompt"));
    // A Maximum height policy makes the size hint the upper limit, so spare height in the
    // surrounding layout does not stretch the card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    auto *question
        = new SelectableLabel(QStringLiteral("Want to build software on this Mac?"), this);
    Theme::setTextStyle(question, Theme::TextStyle::headline);
    Accessibility::markAsHeading(question);
    layout->addWidget(question);

    auto *detail = new SelectableLabel(
        QStringLiteral("Whether starting out or setting up a new Mac, we'll check if you have "
                       "everything you need."),
        this);
    Theme::setTextStyle(detail, Theme::TextStyle::subheadline);
    Theme::setForeground(detail, Theme::secondaryColor());
    layout->addWidget(detail);

    m_optIn = new QPushButton(QStringLiteral("See recommendations →"), this);
    m_optIn->setObjectName(QStringLiteral("completion-build-intent-optin"));
    Theme::setButtonStyle(m_optIn, Theme::ButtonStyle::bordered);
    // Without this, a push button inside a dialog could become the one that Return presses.
    m_optIn->setAutoDefault(false);
    layout->addWidget(m_optIn, 0, Qt::AlignLeft);
    // The callback may be empty, and calling an empty std::function throws, hence the check before
    // the call.
    connect(m_optIn, &QPushButton::clicked, this, [this] {
        if (m_onSeeRecommendations)
            m_onSeeRecommendations();
    });
}

// QFrame's own painting is not called, so the panel is all that is drawn here; the labels and the
// button paint themselves on top.
void BuildIntentPromptView::paintEvent(QPaintEvent *)
{
    // The Mac's quaternary fill: the text colour at a few per cent.
    Theme::paintRoundedPanel(this, cornerRadius, Theme::quaternaryFill());
}

} // namespace qora
