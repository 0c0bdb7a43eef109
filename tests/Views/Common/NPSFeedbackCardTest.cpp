/*
 * Drives the score card from no score through scored and submitting to thanks, and checks the
 * telemetry, the stored flag and the callback on the way. The fixture shows one card in a host
 * widget, records events in a list and counts callbacks. Submitting sends the event and stores the
 * flag at once, while the thanks and the callback wait for submitPause, so tests shorten or
 * lengthen that pause to look at either side of it. The last test places a card through its host
 * object and runs lists of steps to see which events a whole visit leaves.
 */
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"

#include "QORAEngine/Views/Common/NPSCardHost.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

using Phase = NPSFeedbackCard::Phase;
using namespace std::chrono_literals;

// The order of the members matters. The recorder writes into `recorded`, the environment uses the
// bundle's services and the card holds the environment's address, so each is declared after what
// it needs. Destruction runs the other way: the host goes first and takes the card with it while
// the rest still lives. `card` is a plain pointer into the host and dangles once the host is
// reset.
class ScoreCard : public ::testing::Test {
protected:
    ScoreCard()
    {
        host->resize(560, 420);
        auto *layout = new QVBoxLayout(host.get());
        card = new NPSFeedbackCard(
            &environment, [this] { ++submittedCalls; }, host.get());
        // Short, so that tests which wait for the thanks end soon. A test that needs another pause
        // sets it before it submits.
        card->submitPause = 20ms;
        layout->addWidget(card);
        layout->addStretch(1);
        host->show();
    }

    void click(QPushButton *button)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QList<int> selectedScores() const
    {
        // Asks the buttons and not the phase, so two buttons checked at once would show as two
        // entries. The scale has eleven scores, 0 and 10 included.
        QList<int> selected;
        for (int score = 0; score <= 10; ++score)
            if (card->scoreButton(score)->isChecked())
                selected.append(score);
        return selected;
    }
    // Needs the environment but no card, so it still answers after the host and its card are gone.
    bool flagStored() const { return NPSFeedbackCard::isSubmitted(&environment); }

    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    test::FixtureBundle bundle;
    // Mutable, so that the const flagStored() can pass a non-const address.
    mutable ViewEnvironment environment { bundle.services(), nullptr };
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    NPSFeedbackCard *card = nullptr;
    int submittedCalls = 0;
};

TEST_F(ScoreCard, asks_for_a_score_without_a_reason_field_until_one_is_chosen)
{
    EXPECT_EQ(card->objectName(), QStringLiteral("nps-card"));
    QStringList texts;
    // Hidden labels are left out and the list is compared whole, so a caption of a later phase
    // that showed too early would fail the test.
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible())
            texts.append(label->text());
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("How are we doing?"),
            QStringLiteral("How likely are you to recommend Veltrim for Java to a friend or "
                           "colleague?"),
            QStringLiteral("Not at all likely"), QStringLiteral("Extremely likely") }));
    for (int score = 0; score <= 10; ++score)
        EXPECT_EQ(card->scoreButton(score)->text(), QString::number(score));
    EXPECT_EQ(card->phase(), Phase(Phase::NotYet {}));
    EXPECT_FALSE(card->submitButton()->isVisible());
    EXPECT_FALSE(card->reasonEditor()->isVisible());
    test::saveScreenshot(host.get(), QStringLiteral("nps-card-not-yet"));
}

TEST_F(ScoreCard, the_last_score_chosen_is_sent_with_the_trimmed_reason_then_thanks_follow)
{
    // Two scores are chosen in turn: 7 is checked first, then 3 must replace it, and 3 is what the
    // event below carries.
    click(card->scoreButton(7));
    EXPECT_EQ(card->phase(), Phase(Phase::Scored { 7 }));
    EXPECT_EQ(selectedScores(), QList<int> { 7 });
    click(card->scoreButton(3));
    EXPECT_EQ(selectedScores(), QList<int> { 3 });
    EXPECT_TRUE(card->reasonEditor()->isVisible());
    // The editor ends up with two spaces in front and a space and a line break behind; trimming
    // leaves "Too many steps". Return must only add a line, for the submit button is clicked
    // separately and a single event is expected.
    QTest::keyClicks(card->reasonEditor(), QStringLiteral("  Too many steps "));
    QTest::keyClick(card->reasonEditor(), Qt::Key_Return);
    test::saveScreenshot(host.get(), QStringLiteral("nps-card-scored"));

    card->submitPause = 10s; // long enough to look at the submitting state
    click(card->submitButton());

    // Sent and remembered at once; the pause only delays the thanks.
    EXPECT_EQ(card->phase(), Phase(Phase::Submitting {}));
    EXPECT_TRUE(flagStored());
    // One event in all: choosing a score, even twice, reports nothing.
    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("nps_submitted") });
    // This expectation is made by the app's own event builder, which could drop the reason on both
    // sides alike; the next check therefore reads the reason itself.
    EXPECT_EQ(recorded.events().first().data,
        TelemetryEvents::npsSubmitted(3, QStringLiteral("Too many steps")).data);
    EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("reason")),
        JSONValue(QStringLiteral("Too many steps")));
    // While it pauses the editor and the disabled button with its spinner stay; no score is
    // selected, and taps change nothing.
    EXPECT_TRUE(selectedScores().isEmpty());
    EXPECT_TRUE(card->reasonEditor()->isVisible());
    EXPECT_FALSE(card->submitButton()->isEnabled());
    EXPECT_TRUE(card->submitButton()->findChild<ProgressSpinner *>()->isVisible());
    EXPECT_TRUE(card->submitButton()->text().isEmpty());
    // Called directly, so it is the method and not just a disabled button that must refuse a new
    // score now.
    card->selectScore(9);
    EXPECT_EQ(card->phase(), Phase(Phase::Submitting {}));
    test::saveScreenshot(host.get(), QStringLiteral("nps-card-submitting"));
    // The callback belongs to the end of the pause, which is still seconds away.
    EXPECT_EQ(submittedCalls, 0);
}

TEST_F(ScoreCard, after_the_pause_it_thanks_calls_back_once_and_ignores_further_taps)
{
    // Made before the score is chosen, because it collects only events that come while it exists.
    test::AssistiveTechnology reader;
    card->selectScore(10);
    card->submit();
    ASSERT_TRUE(test::waitUntil([this] { return card->phase() == Phase(Phase::Thanks {}); }));
    EXPECT_EQ(submittedCalls, 1);
    EXPECT_FALSE(card->reasonEditor()->isVisible());
    EXPECT_FALSE(card->submitButton()->isVisible());
    EXPECT_NE(card->findChild<QLabel *>(), nullptr);
    QStringList visible;
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible())
            visible.append(label->text());
    EXPECT_TRUE(visible.contains(QStringLiteral("Thanks for the feedback.")));
    // The whole list is compared: nothing is told when the submit begins, and the thanks are told
    // once.
    EXPECT_EQ(reader.toldStatuses(), QStringList { QStringLiteral("Thanks for the feedback.") });
    test::saveScreenshot(host.get(), QStringLiteral("nps-card-thanks"));

    // Thanks is the last phase. Neither a new score nor another submit leaves it, calls back again
    // or sends a second event.
    card->selectScore(2);
    card->submit();
    EXPECT_EQ(card->phase(), Phase(Phase::Thanks {}));
    EXPECT_EQ(submittedCalls, 1);
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("nps_submitted") });
}

TEST_F(ScoreCard, an_empty_or_blank_reason_is_sent_as_null)
{
    // One reason is empty from the start and the other becomes empty when its blanks, tab and line
    // breaks are trimmed. Both must arrive as a JSON null and not as an empty string.
    for (const QString &reason : { QString(), QStringLiteral("  \n\t \n") }) {
        SCOPED_TRACE(reason.toStdString());
        // Emptied in each round, so that the first event is the one this round sent.
        recorded.clear();
        // A new card each time, since a card submits once. The first round has already stored the
        // flag in the shared environment, and the second card still sends: a card made directly is
        // not held back by it. The callback is left empty.
        NPSFeedbackCard fresh(&environment, {});
        fresh.selectScore(8);
        fresh.reasonEditor()->setPlainText(reason);
        fresh.submit();
        ASSERT_EQ(recorded.events().size(), 1);
        EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("reason")), JSONValue());
        EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("score")), JSONValue(8));
    }
}

TEST_F(ScoreCard, submit_does_nothing_before_a_score_is_chosen)
{
    // The button is hidden in this phase, so the method is called directly; it must turn the call
    // down itself.
    card->submit();
    EXPECT_EQ(card->phase(), Phase(Phase::NotYet {}));
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_FALSE(flagStored());
}

TEST_F(ScoreCard, dismiss_hides_the_card_here_only_and_stores_nothing)
{
    // A score is chosen but not submitted, so the checks also show that dismissing does not send
    // it: the only event is the dismissal, and its data is empty.
    card->selectScore(5);
    click(card->dismissButton());
    EXPECT_TRUE(card->didDismiss());
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("nps_dismissed") });
    EXPECT_TRUE(recorded.events().first().data.isEmpty());
    EXPECT_FALSE(flagStored());
}

TEST_F(ScoreCard, appeared_is_signalled_each_time_the_card_comes_on_screen)
{
    auto *other = new QWidget;
    auto *layout = new QVBoxLayout(other);
    auto *later = new NPSFeedbackCard(&environment, {});
    // Attached before the first show, so that no appearance is missed. The count is read straight
    // after each show, without waiting, so the signal has to come during the call.
    QSignalSpy appearances(later, &NPSFeedbackCard::appeared);
    layout->addWidget(later);
    std::unique_ptr<QWidget> screen(other);
    EXPECT_EQ(appearances.count(), 0); // never drawn yet
    screen->show();
    EXPECT_EQ(appearances.count(), 1);
    screen->hide(); // another screen was pushed over it
    screen->show(); // and popped again
    EXPECT_EQ(appearances.count(), 2);
}

TEST_F(ScoreCard, the_pause_runs_out_harmlessly_after_the_host_has_gone)
{
    card->selectScore(6);
    card->submit();
    // Timers of one interval fire in the order they were started: this one marks the pause's end.
    bool pauseOver = false;
    // Started after submit, and with the card's own interval, which has to be read before the next
    // line deletes the card.
    QTimer::singleShot(card->submitPause, [&pauseOver] { pauseOver = true; });
    host.reset(); // the user left the screen during the pause
    ASSERT_TRUE(test::waitUntil([&pauseOver] { return pauseOver; }));
    // The event and the flag were settled at submit and stay, while the callback is dropped
    // together with the card.
    EXPECT_EQ(submittedCalls, 0);
    EXPECT_TRUE(flagStored());
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("nps_submitted") });
}

TEST_F(ScoreCard, every_way_of_choosing_a_score_opens_the_reason_box_and_its_submit_button)
{
    // A click, the space bar, and both actions a screen reader may use on a radio button.
    const struct {
        const char *way;
        std::function<void(QPushButton *)> choose;
    } ways[] = {
        { "click", [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); } },
        { "space", [](QPushButton *button) { QTest::keyClick(button, Qt::Key_Space); } },
        { "press action",
            [](QPushButton *button) {
                // act() returns false when the node does not offer the action, so this also checks
                // that the button offers it.
                EXPECT_TRUE(
                    test::AssistiveTechnology::act(QAccessible::queryAccessibleInterface(button),
                        QAccessibleActionInterface::pressAction()));
            } },
        { "toggle action",
            [](QPushButton *button) {
                EXPECT_TRUE(
                    test::AssistiveTechnology::act(QAccessible::queryAccessibleInterface(button),
                        QAccessibleActionInterface::toggleAction()));
            } },
    };
    // The score goes up by one for each way: click 3, space 4, press action 5, toggle action 6.
    // Each way thus has to move the selection away from the one before, and a way that did nothing
    // would leave the old score and fail.
    int score = 3;
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        w.choose(card->scoreButton(score));
        EXPECT_EQ(card->phase(), Phase(Phase::Scored { score }));
        EXPECT_TRUE(card->reasonEditor()->isVisible());
        EXPECT_TRUE(card->submitButton()->isVisible());
        QAccessibleInterface *node
            = QAccessible::queryAccessibleInterface(card->scoreButton(score));
        EXPECT_EQ(node->role(), QAccessible::RadioButton);
        EXPECT_EQ(node->text(QAccessible::Name), QString::number(score));
        EXPECT_TRUE(node->state().checked);
        EXPECT_EQ(selectedScores(), QList<int> { score });
        ++score;
    }
}

TEST_F(ScoreCard, reads_as_a_titled_card_with_a_labelled_reason_and_a_named_submit_while_busy)
{
    test::AssistiveTechnology reader;
    EXPECT_NE(test::AssistiveTechnology::find(
                  host.get(), QAccessible::Heading, QStringLiteral("How are we doing?")),
        nullptr);
    // The heading is there from the start, but the reason field only shows once a score is chosen,
    // so its caption is looked up after this.
    card->selectScore(8);
    // The reason field is named by its caption, and the caption says it labels the field.
    const QString caption = QStringLiteral("What's the main reason for your score? (optional)");
    QAccessibleInterface *reason = QAccessible::queryAccessibleInterface(card->reasonEditor());
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->role(), QAccessible::EditableText);
    EXPECT_EQ(reason->text(QAccessible::Name), caption);
    QAccessibleInterface *captionNode
        = test::AssistiveTechnology::find(host.get(), QAccessible::StaticText, caption);
    ASSERT_NE(captionNode, nullptr);
    const auto labelled = captionNode->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled.first().first->object(), card->reasonEditor());

    click(card->submitButton());
    ASSERT_TRUE(card->phase().is<Phase::Submitting>());
    QAccessibleInterface *submit = QAccessible::queryAccessibleInterface(card->submitButton());
    // While submitting, the button shows a spinner and its text is empty, so the name cannot come
    // from the text.
    EXPECT_EQ(submit->text(QAccessible::Name), QStringLiteral("Submit feedback"));
    EXPECT_TRUE(submit->state().disabled);
    EXPECT_TRUE(test::AssistiveTechnology::unnamedStops(host.get()).isEmpty())
        << test::AssistiveTechnology::unnamedStops(host.get()).join(u'|').toStdString();
}

// The host side, alike on the three screens that show the card: one card shown gives at most one
// of "nps_submitted" and "nps_dismissed", whatever the user does and in whatever order.
TEST(ScoreCardHost, one_card_shown_is_reported_submitted_or_dismissed_once_at_most)
{
    enum class Step { submit, dismiss, pauseEnds, leave };
    struct Case {
        const char *name;
        QList<Step> steps;
        QStringList events;
    };
    using enum Step;
    const QString shown = QStringLiteral("nps_shown");
    const QString submitted = QStringLiteral("nps_submitted");
    const QString dismissed = QStringLiteral("nps_dismissed");
    // Leaving counts as a dismissal only if the card was neither submitted nor dismissed before.
    // `leave` alone therefore gives shown and dismissed, `dismiss, leave` gives no second
    // dismissal, and after a submit neither step adds anything.
    const Case cases[] = {
        { "left unanswered", { leave }, { shown, dismissed } },
        { "dismissed, then left", { dismiss, leave }, { shown, dismissed } },
        { "submitted, left within the pause", { submit, leave }, { shown, submitted } },
        { "submitted, dismissed within the pause, left", { submit, dismiss, leave },
            { shown, submitted } },
        { "submitted, thanked, left", { submit, pauseEnds, leave }, { shown, submitted } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder, the services and the environment are new for each case, so that neither
        // events nor a stored flag reach the next one.
        test::RecordedEvents recorded;
        TelemetryEvents::ScopedRecorder recorder(
            [&recorded](
                const QString &name, const JSONObject &data) { recorded.record(name, data); });
        test::FixtureBundle bundle;
        ViewEnvironment environment(bundle.services(), nullptr);
        QWidget screen;
        auto *layout = new QVBoxLayout(&screen);
        // Declared after the screen and so destroyed before it: a card still on the screen
        // outlives this host.
        NPSCardHost host(&environment, true, nullptr);
        NPSFeedbackCard *card = host.makeCard(&screen);
        ASSERT_NE(card, nullptr);
        // The pause ends only where a step says so; elsewhere it outlasts the test.
        card->submitPause
            = c.steps.contains(pauseEnds) ? std::chrono::milliseconds(10) : std::chrono::hours(1);
        layout->addWidget(card);
        screen.show();

        for (const Step step : c.steps) {
            switch (step) {
            case submit:
                // The score comes first, because the submit button is hidden until one is chosen.
                QTest::mouseClick(card->scoreButton(9), Qt::LeftButton);
                QTest::mouseClick(card->submitButton(), Qt::LeftButton);
                break;
            case dismiss:
                QTest::mouseClick(card->dismissButton(), Qt::LeftButton);
                break;
            case pauseEnds:
                // The card thanks, reports back and leaves.
                ASSERT_TRUE(test::waitUntil([&host] { return host.didSubmitNPSThisVisit(); }));
                break;
            case leave:
                host.exitRequested();
                break;
            }
        }
        // Compared as a whole list, so an extra event, a missing one or a wrong order all fail.
        EXPECT_EQ(recorded.names(), c.events);
    }
}

} // namespace
} // namespace qora
