#pragma once

#include "QORAEngine/Model/Navigation.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace qora {

class BuildIntentPromptView;
class NPSCardHost;
class NPSFeedbackCard;
class ScreenScaffold;
class ViewEnvironment;

/**
 * The short closing screen of an audit on a Mac that does not look like a developer's: Java is
 * working, the recommendation-score card while it is offered, the build-intent card for a
 * `prompt` surface, and "Done — back to home". Main thread only.
 */
class SimplifiedCompletionView : public QWidget {
    Q_OBJECT

public:
    SimplifiedCompletionView(CompletionSurface surface, std::function<void()> onSeeRecommendations,
        std::function<void()> onDone, ViewEnvironment *environment, QWidget *parent = nullptr);

    const CompletionSurface &surface() const { return m_surface; }

    void npsAppeared();
    void npsSubmitted();
    void buildIntentAppeared();
    /// The build-intent card's answer: reported, then handed to onSeeRecommendations.
    void optIn();
    /// "Done — back to home".
    void done();

    bool showNPS() const;
    bool didEmitBuildIntentShown() const { return m_didEmitBuildIntentShown; }

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// Null while the card is not offered.
    NPSFeedbackCard *npsCard() const;
    /// Null for the `excluded` surface.
    BuildIntentPromptView *buildIntentPrompt() const { return m_buildIntent; }
    QPushButton *doneButton() const { return m_done; }

    static constexpr int spacing = 16;

private:
    CompletionSurface m_surface;
    std::function<void()> m_onSeeRecommendations;
    std::function<void()> m_onDone;
    NPSCardHost *m_nps;
    bool m_didEmitBuildIntentShown = false;

    ScreenScaffold *m_scaffold = nullptr;
    BuildIntentPromptView *m_buildIntent = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace qora
