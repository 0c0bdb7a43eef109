#pragma once

#include "QORAEngine/Model/ProductConfig.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qora {

class OptionList;
class OptionRow;

/**
 * The goal question a product may ask on its welcome screen: one row per configured option, an
 * optional short free-text detail for options that ask for one, and a continue button that stays
 * disabled until an option is chosen and is the default action (Return). The detail is clamped to
 * the prompt's `detailMaxChars` user-perceived characters (grapheme clusters) on every change,
 * typed or pasted, and never loses half a character. Continue reports "goal_selected" with the
 * detail cleaned of control and format characters, then hands the chosen key to `onContinue`.
 * Main thread only.
 */
class GoalPromptView : public QWidget {
    Q_OBJECT

public:
    using OnContinue = std::function<void(const QString &key)>;

    GoalPromptView(GoalPrompt prompt, OnContinue onContinue, QWidget *parent = nullptr);

    const GoalPrompt &prompt() const { return m_prompt; }
    const std::optional<QString> &selectedKey() const { return m_selectedKey; }
    /// The first option whose key is the selected key; none before a choice.
    std::optional<GoalOption> selectedOption() const;
    /// The detail as it stands in the field, already clamped.
    const QString &detail() const { return m_detail; }

    /// The option row's action. An option without a detail prompt empties the detail; one with a
    /// prompt keeps whatever was typed before.
    void select(const QString &key);
    void continueTapped();

    /// `text` without its control and format characters (categories Cc and Cf: tabs, line breaks,
    /// zero-width spaces, soft hyphens and the like).
    static QString sanitizedDetail(const QString &text);
    /// The detail "goal_selected" reports for `option`: the sanitized, trimmed text cut to
    /// `maxChars` characters; none when that leaves nothing or the option takes no detail.
    static std::optional<QString> reportedDetail(
        const GoalOption &option, const QString &detail, int maxChars);

    OptionRow *optionRow(const QString &key) const;
    QWidget *detailBox() const { return m_detailBox; }
    QLineEdit *detailField() const { return m_detailField; }
    QPushButton *continueButton() const { return m_continue; }

private:
    void detailEdited(const QString &text);
    void refresh();
    int maxChars() const;

    GoalPrompt m_prompt;
    OnContinue m_onContinue;
    std::optional<QString> m_selectedKey;
    QString m_detail;

    OptionList *m_options = nullptr;
    QWidget *m_detailBox = nullptr;
    QLabel *m_detailPrompt = nullptr;
    QLineEdit *m_detailField = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace qora
