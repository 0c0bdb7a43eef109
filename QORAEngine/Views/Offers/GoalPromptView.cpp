/*
 * Asks a goal question and hands the chosen key on. A row click goes through select() and each
 * change of the field through detailEdited(); between them they keep the selected key and the
 * detail, and refresh() derives the marked row, the detail box and the continue button from the
 * key. Continuing reads that state, emits the event and then calls the handler. The detail is cut
 * to the same limit twice: while it is edited, and again after it is cleaned for the event.
 */
#include "QORAEngine/Views/Offers/GoalPromptView.h"

#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Offers/OptionList.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace qora {

GoalPromptView::GoalPromptView(GoalPrompt prompt, OnContinue onContinue, QWidget *parent)
    : QWidget(parent)
    , m_prompt(std::move(prompt))
    , m_onContinue(std::move(onContinue))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *question = new SelectableLabel(m_prompt.question, this);
    Theme::setTextStyle(question, Theme::TextStyle::headline);
    layout->addWidget(question);

    auto *subcopy = new SelectableLabel(m_prompt.subcopy, this);
    Theme::setTextStyle(subcopy, Theme::TextStyle::subheadline);
    Theme::setForeground(subcopy, Theme::secondaryColor());
    layout->addWidget(subcopy);

    QList<OptionList::Option> options;
    // The const view keeps the loop from detaching the implicitly shared list.
    for (const GoalOption &option : std::as_const(m_prompt.options))
        options.append({ option.key, option.label });
    m_options = new OptionList(
        options, QStringLiteral("goal-option-"), [this](const QString &key) { select(key); }, this);
    layout->addSpacing(4);
    layout->addWidget(m_options);

    m_detailBox = new QWidget(this);
    auto *detailLayout = new QVBoxLayout(m_detailBox);
    detailLayout->setContentsMargins(0, 2, 0, 0);
    detailLayout->setSpacing(4);
    m_detailPrompt = new SelectableLabel(QString(), m_detailBox);
    Theme::setTextStyle(m_detailPrompt, Theme::TextStyle::caption);
    Theme::setForeground(m_detailPrompt, Theme::secondaryColor());
    detailLayout->addWidget(m_detailPrompt);
    m_detailField = new QLineEdit(m_detailBox);
    m_detailField->setObjectName(QStringLiteral("goal-detail-field"));
    m_detailField->setMaximumWidth(360);
    // The clamp below counts characters; the field's own limit counts UTF-16 units and would cut
    // a long paste in the middle of a character before the clamp sees it.
    m_detailField->setMaxLength(std::numeric_limits<int>::max());
    Theme::setTextStyle(m_detailField, Theme::TextStyle::body);
    detailLayout->addWidget(m_detailField);
    m_detailBox->hide();
    layout->addWidget(m_detailBox);
    connect(m_detailField, &QLineEdit::textChanged, this, &GoalPromptView::detailEdited);

    layout->addSpacing(8);
    m_continue
        = new QPushButton(verbatimButtonTitle(ProductConfig::current().copy.primaryCTA), this);
    m_continue->setObjectName(QStringLiteral("goal-continue"));
    Theme::setButtonStyle(m_continue, Theme::ButtonStyle::prominent, true);
    makeDefaultAction(m_continue);
    layout->addWidget(m_continue, 0, Qt::AlignLeft);
    connect(m_continue, &QPushButton::clicked, this, &GoalPromptView::continueTapped);

    auto *footnote = new SelectableLabel(
        QStringLiteral("Nothing changes on your Mac until you review and approve it."), this);
    Theme::setTextStyle(footnote, Theme::TextStyle::footnote);
    Theme::setForeground(footnote, Theme::secondaryColor());
    layout->addWidget(footnote);

    // Comes last because refresh() uses the widgets built above without a null check. With no key
    // selected yet, it leaves the continue button disabled.
    refresh();
}

std::optional<GoalOption> GoalPromptView::selectedOption() const
{
    if (!m_selectedKey)
        return std::nullopt;
    for (const GoalOption &option : m_prompt.options) {
        if (option.key == *m_selectedKey)
            return option;
    }
    return std::nullopt;
}

OptionRow *GoalPromptView::optionRow(const QString &key) const
{
    return m_options->row(key);
}

int GoalPromptView::maxChars() const
{
    // A negative limit is a configuration error; it admits no detail rather than failing.
    return qMax(0, m_prompt.detailMaxChars);
}

void GoalPromptView::select(const QString &key)
{
    const auto found = std::find_if(m_prompt.options.cbegin(), m_prompt.options.cend(),
        [&key](const GoalOption &option) { return option.key == key; });
    // An unknown key leaves both the selection and the detail as they were, so a stored key is one
    // that selectedOption() can find.
    if (found == m_prompt.options.cend())
        return;
    m_selectedKey = key;
    // Clearing the field fires textChanged, and detailEdited() then empties m_detail too. Without
    // this the text would stay in the hidden field and come back with the next option that has a
    // prompt.
    if (!found->detailPrompt)
        m_detailField->clear();
    refresh();
}

void GoalPromptView::detailEdited(const QString &text)
{
    const QString clamped = TelemetryEvents::cutToCharacters(text, maxChars());
    // With a limit of 3, typing "x" after the "a" of "abc" gives "axbc" with the cursor at 2; the
    // text is cut to "axb" and the cursor returns to 2. The position is read before setText(),
    // which moves the cursor to the end.
    if (clamped.size() != text.size()) {
        const int cursor = qMin(m_detailField->cursorPosition(), int(clamped.size()));
        // Re-enters with the clamped text, which then stays.
        m_detailField->setText(clamped);
        m_detailField->setCursorPosition(cursor);
        // The nested call has already stored the clamped text; going on would overwrite m_detail
        // with the overlong one.
        return;
    }
    m_detail = text;
}

void GoalPromptView::refresh()
{
    const std::optional<GoalOption> selected = selectedOption();
    m_options->setSelectedKey(m_selectedKey);

    const bool takesDetail = selected && selected->detailPrompt;
    // For an option without a prompt the previous texts stay in the widgets, unseen because the
    // box is hidden.
    if (takesDetail) {
        m_detailPrompt->setText(*selected->detailPrompt);
        m_detailField->setPlaceholderText(*selected->detailPrompt);
        m_detailField->setAccessibleName(*selected->detailPrompt);
    }
    m_detailBox->setVisible(takesDetail);
    m_continue->setEnabled(m_selectedKey.has_value());
}

QString GoalPromptView::sanitizedDetail(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    // Works on whole code points, so a character stored as a surrogate pair is classified as one
    // and not as two halves. Dropped characters leave no gap: "a", tab, "b" becomes "ab".
    const QList<uint> scalars = QStringView(text).toUcs4();
    for (const uint scalar : scalars) {
        const QChar::Category category = QChar::category(char32_t(scalar));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        kept.append(QChar::fromUcs4(char32_t(scalar)));
    }
    return kept;
}

std::optional<QString> GoalPromptView::reportedDetail(
    const GoalOption &option, const QString &detail, int maxChars)
{
    if (!option.detailPrompt)
        return std::nullopt;
    // The order matters. Dropping a format character can expose a space at the edge, which
    // trimming then removes, and dropping a zero-width joiner can split one visible character into
    // several, so the limit is applied last.
    const QString cleaned
        = TelemetryEvents::cutToCharacters(sanitizedDetail(detail).trimmed(), qMax(0, maxChars));
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

void GoalPromptView::continueTapped()
{
    // The button is disabled without a choice, but this method is public and can be called
    // directly.
    if (!m_selectedKey)
        return;
    // A local copy, so the key handed to the handler does not depend on this view or its selection
    // staying as they are.
    const QString key = *m_selectedKey;
    const std::optional<GoalOption> selected = selectedOption();
    const std::optional<QString> detail
        = selected ? reportedDetail(*selected, m_detail, maxChars()) : std::nullopt;
    TelemetryEvents::emitEvent(QStringLiteral("goal_selected"),
        {
            { QStringLiteral("goal"), key },
            { QStringLiteral("detail"), detail },
            { QStringLiteral("surface"), m_prompt.surface },
        });
    if (m_onContinue)
        m_onContinue(key);
}

} // namespace qora
