/*
 * Shows one of two starting actions, chosen by whether the product configures a goal prompt, and
 * both lead to the same Diagnose entry on the navigation path. The view opens no screen itself: it
 * pushes the entry, and NavigationStack builds the screen.
 */
#include "QORAEngine/Views/Shell/WelcomeView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Offers/GoalPromptView.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

WelcomeView::WelcomeView(ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
{
    const ProductConfig config = ProductConfig::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // makeContent runs while the arguments are evaluated, so m_scaffold is still null inside it.
    m_scaffold = new ScreenScaffold(
        config.displayName, config.copy.welcomeExplainer, makeContent(), {}, this);
    layout->addWidget(m_scaffold);
}

// Sets exactly one of m_goalPrompt and m_diagnoseButton and leaves the other null. The widget is
// returned without a parent, for the scaffold to place.
QWidget *WelcomeView::makeContent()
{
    if (const std::optional<GoalPrompt> prompt = ProductConfig::current().goalPrompt) {
        m_goalPrompt = new GoalPromptView(*prompt, [this](const QString &key) { goalChosen(key); });
        return m_goalPrompt;
    }
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_diagnoseButton = new QPushButton(ProductConfig::current().copy.primaryCTA, content);
    m_diagnoseButton->setObjectName(QStringLiteral("welcome-diagnose-button"));
    Theme::setButtonStyle(m_diagnoseButton, Theme::ButtonStyle::prominent, true);
    // In a QDialog, an auto-default button can be pressed by Return; this one opts out.
    m_diagnoseButton->setAutoDefault(false);
    layout->addWidget(m_diagnoseButton, 0, Qt::AlignLeft);
    connect(m_diagnoseButton, &QPushButton::clicked, this, &WelcomeView::startDiagnosis);
    return content;
}

void WelcomeView::startDiagnosis()
{
    m_environment->navigation()->push(Screen::Diagnose {});
}

void WelcomeView::goalChosen(const QString &key)
{
    // The goal is recorded before the push, since the path change can build the diagnose screen,
    // which then finds the goal already set.
    m_environment->navigation()->setSelectedGoal(key);
    m_environment->navigation()->push(Screen::Diagnose {});
}

} // namespace qora
