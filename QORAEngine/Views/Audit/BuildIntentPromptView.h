#pragma once

#include <QFrame>

#include <functional>

class QPushButton;

namespace qora {

/**
 * The card that asks whether the user wants to build software on this Mac; its button hands the
 * answer to `onSeeRecommendations`. It has no state of its own. Main thread only.
 */
class BuildIntentPromptView : public QFrame {
    Q_OBJECT

public:
    explicit BuildIntentPromptView(
        std::function<void()> onSeeRecommendations, QWidget *parent = nullptr);

    QPushButton *optInButton() const { return m_optIn; }

    static constexpr int padding = 16;
    static constexpr int spacing = 8;
    static constexpr qreal cornerRadius = 8.0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onSeeRecommendations;
    QPushButton *m_optIn = nullptr;
};

} // namespace qora
