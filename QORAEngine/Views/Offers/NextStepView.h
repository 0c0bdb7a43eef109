#pragma once

#include "QORAEngine/Model/ProductConfig.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace qora {

class OptionList;
class OptionRow;
class ScreenScaffold;
class ViewEnvironment;

/**
 * The next-step question a product may ask after the diagnosis: one row per configured option and
 * "Show next step", disabled until an option is chosen and the default action (Return). Continuing
 * records the choice in the navigation state, reports "next_step_selected" and appends the screen
 * the option's route names: an offer, or an audit that carries the choice along. Main thread only.
 */
class NextStepView : public QWidget {
    Q_OBJECT

public:
    NextStepView(NextStepPrompt prompt, ViewEnvironment *environment, QWidget *parent = nullptr);

    const NextStepPrompt &prompt() const { return m_prompt; }
    const std::optional<QString> &selectedKey() const { return m_selectedKey; }

    /// The option row's action.
    void select(const QString &key);
    void continueTapped();
    /// Appends the one screen that follows the choice `key` with route `offer`.
    void route(const QString &key, const OfferRoute &offer, const std::optional<QString> &goal);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    OptionRow *optionRow(const QString &key) const;
    QPushButton *continueButton() const { return m_continue; }

private:
    QWidget *makeContent();
    void refresh();

    NextStepPrompt m_prompt;
    ViewEnvironment *m_environment;
    std::optional<QString> m_selectedKey;

    ScreenScaffold *m_scaffold = nullptr;
    OptionList *m_options = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace qora
