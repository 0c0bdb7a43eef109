/*
 * Shows the end of the audit as status rows inside a scrolling column, with an optional feedback
 * card and a button that leaves the screen. The rows are drawn at once from the profile passed in,
 * then again when a background profile arrives. Row content comes from a static function of the
 * profile, while the labels are created once and only refilled. Everything about the feedback card
 * is kept by its host, to which the small methods at the end delegate.
 */
#include "QORAEngine/Views/Audit/FinalAuditReport.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/NPSCardHost.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ProfileInBackground.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace qora {

QList<FinalAuditReport::Row> FinalAuditReport::rows(const SystemProfile &profile)
{
    // The tool name carries its own trailing space, so "Homebrew " gives "Homebrew installed" or
    // "Homebrew missing".
    const auto presence = [](const QString &tool, bool present) {
        return present
            ? Row { QStringLiteral("✓"), Theme::greenTextColor(),
                  tool + QStringLiteral("installed") }
            : Row { QStringLiteral("✗"), Theme::redTextColor(), tool + QStringLiteral("missing") };
    };
    // Warp is a suggestion and not a requirement, so its absence gives an arrow in the link colour
    // instead of a red cross.
    return {
        presence(QStringLiteral("Xcode Command Line Tools "),
            profile.xcodeCommandLineToolsPath.has_value()),
        presence(QStringLiteral("Homebrew "), profile.homebrewPrefix.has_value()),
        profile.terminals.warp
            ? Row { QStringLiteral("✓"), Theme::greenTextColor(), QStringLiteral("Warp installed") }
            : Row { QStringLiteral("→"), Theme::linkColor(),
                QStringLiteral("Try Warp — we recommend it") },
    };
}

FinalAuditReport::FinalAuditReport(SystemProfile initialProfile, std::function<void()> onDone,
    ViewEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_initialProfile(std::move(initialProfile))
    , m_onDone(std::move(onDone))
    , m_environment(environment)
    , m_nps(new NPSCardHost(environment, NPSCardHost::offeredAfterTheAudit(environment), this))
{
    auto *scroll = new QScrollArea;
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(spacing);

    m_rowsBlock = new QWidget(column);
    m_rowsBlock->setObjectName(QStringLiteral("audit-final-report"));
    auto *rowsLayout = new QVBoxLayout(m_rowsBlock);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(rowSpacing);
    // Creates one empty pair of labels for each entry of rows(). The count must follow that list:
    // renderRows() stops at the shorter of the two, so a fourth entry would not be shown.
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *mark = new SelectableLabel({}, m_rowsBlock);
        mark->setWordWrap(false);
        Theme::setTextStyle(mark, Theme::TextStyle::callout, QFont::Bold);
        auto *text = new SelectableLabel({}, m_rowsBlock);
        Theme::setTextStyle(text, Theme::TextStyle::callout);
        row->addWidget(mark, 0, Qt::AlignVCenter);
        row->addWidget(text, 1, Qt::AlignVCenter);
        rowsLayout->addLayout(row);
        m_rowLabels.append(std::pair<QLabel *, QLabel *> { mark, text });
    }
    columnLayout->addWidget(m_rowsBlock);

    // makeCard can return null; then neither the gap nor the connections below are made.
    if (NPSFeedbackCard *card = m_nps->makeCard(column)) {
        // A chosen score opens the reason box below it: "Submit feedback" comes into view with it.
        connect(card, &NPSFeedbackCard::phaseChanged, scroll, [scroll, card] {
            if (!card->phase().is<NPSFeedbackCard::Phase::Scored>())
                return;
            // The zero timer waits for the event loop, so that the reason box can be laid out
            // before scrolling. The card may be deleted in the meantime, so it is held by a
            // QPointer and checked again.
            QTimer::singleShot(0, scroll, [scroll, card = QPointer<NPSFeedbackCard>(card)] {
                if (card && card->submitButton()->isVisible())
                    scroll->ensureWidgetVisible(card->submitButton(), 0, 8);
            });
        });
        // The gap above the card goes with it.
        auto *gap = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
        columnLayout->addSpacerItem(gap);
        columnLayout->addWidget(card);
        // The layout owns the gap. With the layout as the receiver, the connection ends when the
        // layout is destroyed, so the lambda cannot reach a deleted spacer.
        connect(card, &QObject::destroyed, columnLayout, [gap, columnLayout] {
            gap->changeSize(0, 0);
            // A layout does not notice a spacer's changeSize by itself; invalidating it makes it
            // measure again.
            columnLayout->invalidate();
        });
    }

    columnLayout->addSpacing(8);
    m_done = largeButton(
        QStringLiteral("Done — back to home"), Theme::ButtonStyle::prominent, [this] { done(); },
        column);
    columnLayout->addWidget(m_done, 0, Qt::AlignLeft);
    columnLayout->addStretch(1);

    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It takes the height the window offers. Tab goes through its controls, each scrolled into
    // view as it is reached; the area itself is no stop.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area shows the window's background, not a white field.
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(QStringLiteral("Your Mac at a glance"),
        QStringLiteral("Here's what we found while running the system audit."), scroll, {}, this);
    layout->addWidget(m_scaffold);

    // The rows are filled from the initial profile first, so they have text while the new profile
    // is being taken. The task is created last because its result is written into these labels.
    renderRows();
    m_refresh = new StartTask(this, [this](TaskToken token) { return refreshProfile(token); });
}

const SystemProfile &FinalAuditReport::shownProfile() const
{
    // The reference points into this widget. One obtained before the refresh goes on naming the
    // initial profile.
    return m_freshProfile ? *m_freshProfile : m_initialProfile;
}

QStringList FinalAuditReport::shownRows() const
{
    QStringList shown;
    // Reads the labels rather than computing the rows again, so the result is what the screen
    // shows, such as "✓ Homebrew installed".
    for (const auto &[mark, text] : m_rowLabels)
        shown.append(mark->text() + u' ' + text->text());
    return shown;
}

void FinalAuditReport::renderRows()
{
    const QList<Row> current = rows(shownProfile());
    for (qsizetype i = 0; i < current.size() && i < m_rowLabels.size(); ++i) {
        m_rowLabels[i].first->setText(current[i].mark);
        Theme::setForeground(m_rowLabels[i].first, current[i].color);
        m_rowLabels[i].second->setText(current[i].text);
    }
}

QCoro::Task<> FinalAuditReport::refreshProfile(TaskToken token)
{
    // A profile already taken is kept, so a repeated run does nothing. Fixture mode stays with the
    // initial profile.
    if (m_freshProfile || m_environment->services().isFixtureMode)
        co_return;
    // The widget may be destroyed while the coroutine is suspended; the guard tells, before any
    // member is touched, whether it still exists.
    QPointer<FinalAuditReport> guard(this);
    auto profiling = profileInBackground(m_environment->services(), token.stopToken());
    const SystemProfile profile = co_await profiling;
    // A cancelled run drops its result and leaves m_freshProfile empty, so a later run can profile
    // again.
    if (!guard || token.isCancelled())
        co_return;
    m_freshProfile = profile;
    renderRows();
}

bool FinalAuditReport::showNPS() const
{
    return m_nps->showNPS();
}

bool FinalAuditReport::didEmitNPSShown() const
{
    return m_nps->didEmitNPSShown();
}

bool FinalAuditReport::didSubmitNPSThisVisit() const
{
    return m_nps->didSubmitNPSThisVisit();
}

NPSFeedbackCard *FinalAuditReport::npsCard() const
{
    return m_nps->card();
}

void FinalAuditReport::npsAppeared()
{
    m_nps->npsAppeared();
}

void FinalAuditReport::npsSubmitted()
{
    m_nps->npsSubmitted();
}

void FinalAuditReport::done()
{
    // The host is told of the exit before the callback hands control away from this screen.
    m_nps->exitRequested();
    if (m_onDone)
        m_onDone();
}

} // namespace qora
