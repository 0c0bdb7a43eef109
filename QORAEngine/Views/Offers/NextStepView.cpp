/*
 * Turns the answer to a configured question into the next screen on the navigation path. Choosing
 * a row stores its key, and refresh() brings the rows and the button in line with that key.
 * Continuing looks the key up in the prompt, records it in the navigation state, reports it, and
 * lets route() translate the option's offer into a screen to push.
 */
#include "QORAEngine/Views/Offers/NextStepView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Offers/OptionList.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qora {

namespace {

// Matches two keys exactly; any other, such as "Course" with a capital, counts as not sure, so a
// newly configured key still gets an entry.
AuditEntry auditEntry(const QString &key)
{
    if (key == u"course")
        return AuditEntry::nextStepCourse;
    if (key == u"build_software")
        return AuditEntry::nextStepBuildSoftware;
    return AuditEntry::nextStepNotSure;
}

} // namespace

NextStepView::NextStepView(NextStepPrompt prompt, ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_prompt(std::move(prompt))
    , m_environment(environment)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(m_prompt.question, m_prompt.leadIn, makeContent(), {}, this);
    layout->addWidget(m_scaffold);
    // Must follow makeContent(), which creates the rows and the button used here. No key is set
    // yet, so the button starts disabled.
    refresh();
}

QWidget *NextStepView::makeContent()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QList<OptionList::Option> options;
    for (const NextStepOption &option : std::as_const(m_prompt.options))
        options.append({ option.key, option.label });
    m_options = new OptionList(
        options, QStringLiteral("next-step-option-"), [this](const QString &key) { select(key); },
        content);
    layout->addWidget(m_options);

    layout->addSpacing(8);
    m_continue = new QPushButton(QStringLiteral("Show next step"), content);
    m_continue->setObjectName(QStringLiteral("next-step-continue"));
    Theme::setButtonStyle(m_continue, Theme::ButtonStyle::prominent, true);
    makeDefaultAction(m_continue);
    layout->addWidget(m_continue, 0, Qt::AlignLeft);
    connect(m_continue, &QPushButton::clicked, this, &NextStepView::continueTapped);
    return content;
}

OptionRow *NextStepView::optionRow(const QString &key) const
{
    return m_options->row(key);
}

void NextStepView::select(const QString &key)
{
    m_selectedKey = key;
    refresh();
}

void NextStepView::refresh()
{
    m_options->setSelectedKey(m_selectedKey);
    m_continue->setEnabled(m_selectedKey.has_value());
}

void NextStepView::continueTapped()
{
    // The method is public, so a call can arrive without a choice even though the button is
    // disabled then.
    if (!m_selectedKey)
        return;
    const QString key = *m_selectedKey;
    const auto found = std::find_if(m_prompt.options.cbegin(), m_prompt.options.cend(),
        [&key](const NextStepOption &option) { return option.key == key; });
    // A key the prompt does not list ends here, before anything is recorded, sent or pushed. With
    // duplicate keys the first option wins.
    if (found == m_prompt.options.cend())
        return;
    const NextStepOption option = *found;

    AppNavigation *navigation = m_environment->navigation();
    const std::optional<QString> goal = navigation->selectedGoal();
    // Recorded before route() pushes a screen, because an offer screen reads the next step from
    // this state for its "offer_shown" event.
    navigation->setSelectedNextStep(key);
    TelemetryEvents::sendNextStepSelected(key, option.outcome.rawValue(), goal, m_prompt.surface);
    route(key, option.offer, goal);
}

void NextStepView::route(
    const QString &key, const OfferRoute &offer, const std::optional<QString> &goal)
{
    // Each kind of route needs its own lambda: a kind without one does not compile, so a new route
    // cannot be forgotten here.
    const Screen next = std::visit(
        Overloaded {
            [](const OfferRoute::Content &content) -> Screen {
                return Screen::ContentOffer { content.offerID };
            },
            [&key, &goal](const OfferRoute::Audit &audit) -> Screen {
                // Stays empty when the audit names no follow-up. For key "course" the context then
                // carries entry nextStepCourse, next step "course", the goal and no further route.
                std::optional<OfferRoute> then;
                if (audit.then())
                    then = *audit.then();
                return Screen::Audit { AuditContext {
                    .entry = auditEntry(key),
                    .completionSurface = CompletionSurface::Excluded {},
                    .qora = QORAAuditContext { .nextStep = key, .goal = goal, .thenRoute = then },
                } };
            },
            [](const OfferRoute::GuidedHelpWTP &) -> Screen { return Screen::GuidedHelpOffer {}; },
            [](const OfferRoute::AICodingInterest &) -> Screen { return Screen::AICodingOffer {}; },
        },
        offer.value());
    m_environment->navigation()->push(next);
}

} // namespace qora
