#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace qora {

class GoalPromptView;
class ScreenScaffold;
class ViewEnvironment;

/**
 * The root of the navigation stack: the product's name, what it does, and the action that starts
 * the diagnosis, or the product's goal question in its place. Main thread only.
 */
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeView(ViewEnvironment *environment, QWidget *parent = nullptr);

    /// Opens the diagnose screen.
    void startDiagnosis();
    /// The goal question's continue action: records the chosen option's key, then opens the
    /// diagnose screen.
    void goalChosen(const QString &key);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// Null when the product's goal question takes the button's place.
    QPushButton *diagnoseButton() const { return m_diagnoseButton; }
    /// The product's goal question in the button's place; null without one.
    GoalPromptView *goalPrompt() const { return m_goalPrompt; }

private:
    QWidget *makeContent();

    ViewEnvironment *m_environment;
    ScreenScaffold *m_scaffold = nullptr;
    QPushButton *m_diagnoseButton = nullptr;
    GoalPromptView *m_goalPrompt = nullptr;
};

} // namespace qora
