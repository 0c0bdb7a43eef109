/*
 * Builds a closing screen from an optional score card, an optional build-intent card and a Done
 * button, and routes their actions to two callbacks. The surface passed in decides once, at
 * construction, whether the build-intent card exists, and it also labels that card's telemetry.
 * The score card's state lives in the NPS card host, to which the calls about it are forwarded.
 * Either callback may be empty; the events are sent all the same.
 */
#include "QORAEngine/Views/Audit/SimplifiedCompletionView.h"

#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Audit/BuildIntentPromptView.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/NPSCardHost.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

SimplifiedCompletionView::SimplifiedCompletionView(CompletionSurface surface,
    std::function<void()> onSeeRecommendations, std::function<void()> onDone,
    ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_surface(std::move(surface))
    , m_onSeeRecommendations(std::move(onSeeRecommendations))
    , m_onDone(std::move(onDone))
    , m_nps(new NPSCardHost(environment, NPSCardHost::offeredAfterTheAudit(environment), this))
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    // makeCard() may return null, and then the column simply starts with the next widget.
    if (NPSFeedbackCard *card = m_nps->makeCard(content))
        column->addWidget(card);

    if (m_surface.is<CompletionSurface::Prompt>()) {
        m_buildIntent = new BuildIntentPromptView([this] { optIn(); }, content);
        onEachAppearance(m_buildIntent, [this] { buildIntentAppeared(); });
        column->addWidget(m_buildIntent);
    }

    column->addSpacing(8);
    m_done = largeButton(
        QStringLiteral("Done — back to home"), Theme::ButtonStyle::prominent, [this] { done(); },
        content);
    column->addWidget(m_done, 0, Qt::AlignLeft);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(
        QStringLiteral("Java is working"), QStringLiteral("You're all set."), content, {}, this);
    layout->addWidget(m_scaffold);
}

bool SimplifiedCompletionView::showNPS() const
{
    return m_nps->showNPS();
}

NPSFeedbackCard *SimplifiedCompletionView::npsCard() const
{
    return m_nps->card();
}

void SimplifiedCompletionView::npsAppeared()
{
    m_nps->npsAppeared();
}

void SimplifiedCompletionView::npsSubmitted()
{
    m_nps->npsSubmitted();
}

void SimplifiedCompletionView::buildIntentAppeared()
{
    const auto *prompt = m_surface.as<CompletionSurface::Prompt>();
    // The flag outlives each appearance, so hiding and showing the card again sends no second
    // event; an excluded surface has no prompt and sends nothing.
    if (!prompt || m_didEmitBuildIntentShown)
        return;
    m_didEmitBuildIntentShown = true;
    TelemetryEvents::sendBuildIntentPromptShown(prompt->surface);
}

void SimplifiedCompletionView::optIn()
{
    const auto *prompt = m_surface.as<CompletionSurface::Prompt>();
    if (!prompt)
        return;
    // Reported before the callback, which may navigate away from this screen.
    TelemetryEvents::sendBuildIntentOptedIn(prompt->surface);
    if (m_onSeeRecommendations)
        m_onSeeRecommendations();
}

void SimplifiedCompletionView::done()
{
    // The host hears of the exit before onDone can replace the screen.
    m_nps->exitRequested();
    if (m_onDone)
        m_onDone();
}

} // namespace qora
