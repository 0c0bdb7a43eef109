/*
 * Exercises GoalPromptView through simulated clicks, key presses, pastes and accessibility
 * actions, and checks what it shows, what it hands to its continue callback and what telemetry it
 * sends. The fixture installs a test product and an event recorder before a test builds the view.
 * A test then drives the view, and the callback stores both the chosen key and the event names
 * recorded up to that moment. The rules for the reported detail are also checked without a view,
 * by calling the static reportedDetail() on a table of strings.
 */
#include "QORAEngine/Views/Offers/GoalPromptView.h"

#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Offers/OptionList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

class GoalQuestion : public ::testing::Test {
protected:
    // Without an argument the view gets the current product's prompt, which is dereferenced
    // unchecked, so the test product must supply one. The fixture keeps ownership; the returned
    // pointer dies with the fixture or at the next build().
    GoalPromptView *build(std::optional<GoalPrompt> prompt = std::nullopt)
    {
        view = std::make_unique<GoalPromptView>(
            prompt ? *prompt : *ProductConfig::current().goalPrompt, [this](const QString &key) {
                continued.append(key);
                // Copied inside the callback because the order matters: an event sent after the
                // hand-over would be missing from this list, though it would still appear in
                // recorded by the end of the test.
                namesAtContinue = recorded.names();
            });
        view->resize(600, 400);
        return view.get();
    }
    // Needed where keyboard focus matters, since setFocus() takes effect only once the window is
    // active. Tests that merely click or read state can use build() and leave the view unshown.
    GoalPromptView *showActive(std::optional<GoalPrompt> prompt = std::nullopt)
    {
        build(std::move(prompt));
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view.get();
    }
    void click(const QString &key)
    {
        // The assertion returns from this helper only, so a missing row is reported as a failure
        // but the calling test carries on.
        OptionRow *row = view->optionRow(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
    }
    void pressContinue() { QTest::mouseClick(view->continueButton(), Qt::LeftButton); }
    // Reads the latest event, so a test that continues twice sees the second report. With no event
    // it returns null, the very value some tests expect, so the EXPECT is what makes that case
    // fail. ASSERT is not possible in a function that returns a value.
    JSONValue reportedDetail() const
    {
        const QList<test::RecordedEvents::Event> events = recorded.events();
        EXPECT_FALSE(events.isEmpty());
        return events.isEmpty() ? JSONValue() : events.last().data.value(QStringLiteral("detail"));
    }

    // Declaration order matters from here on. Members are destroyed in reverse, so the view goes
    // before the recorder, and the recorder before the list its lambda writes to.
    test::ScopedProductConfig product { test::promptsProduct() };
    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    std::unique_ptr<GoalPromptView> view;
    QStringList continued;
    QStringList namesAtContinue;
};

QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if root were shown, so this works on a
        // view that was never shown, where isVisible() would be false for every label.
        if (label->isVisibleTo(root))
            texts.append(label->text());
    }
    return texts;
}

TEST_F(GoalQuestion, shows_the_question_its_options_in_order_and_a_disabled_continue)
{
    build();
    // The whole list is compared, so this also proves that the label of the hidden detail box is
    // left out before a choice is made.
    EXPECT_EQ(labelTexts(view.get()),
        (QStringList { QStringLiteral("What brings you here?"),
            QStringLiteral("Pick the one closest to your goal."),
            QStringLiteral("Nothing changes on your Mac until you review and approve it.") }));

    QStringList rows;
    for (const OptionRow *row : view->findChildren<OptionRow *>())
        rows.append(row->objectName() + u'=' + row->label());
    EXPECT_EQ(rows,
        (QStringList { QStringLiteral("goal-option-learn=Learn Java"),
            QStringLiteral("goal-option-build=Build an app"),
            QStringLiteral("goal-option-run=Run a Java program") }));

    EXPECT_EQ(view->continueButton()->objectName(), QStringLiteral("goal-continue"));
    EXPECT_EQ(view->continueButton()->text(), QStringLiteral("Check my Mac"));
    EXPECT_FALSE(view->continueButton()->isEnabled());
    EXPECT_FALSE(view->detailBox()->isVisibleTo(view.get()));
    for (const OptionRow *row : view->findChildren<OptionRow *>())
        EXPECT_FALSE(row->isSelected());
}

TEST_F(GoalQuestion, a_click_anywhere_on_a_row_selects_it_and_only_it)
{
    showActive();
    // This local hides the fixture's build() for the rest of the test.
    OptionRow *build = view->optionRow(QStringLiteral("build"));
    // Far right of the row, in the empty space after its label.
    QTest::mouseClick(build, Qt::LeftButton, {}, QPoint(build->width() - 3, build->height() / 2));
    EXPECT_EQ(view->selectedKey(), QStringLiteral("build"));
    EXPECT_TRUE(build->isSelected());
    EXPECT_FALSE(view->optionRow(QStringLiteral("learn"))->isSelected());
    EXPECT_TRUE(view->continueButton()->isEnabled());

    click(QStringLiteral("build"));
    EXPECT_TRUE(build->isSelected()) << "clicking the chosen row keeps it chosen";
    click(QStringLiteral("run"));
    EXPECT_FALSE(build->isSelected());
    EXPECT_TRUE(view->optionRow(QStringLiteral("run"))->isSelected());

    QAccessibleInterface *chosen
        = QAccessible::queryAccessibleInterface(view->optionRow(QStringLiteral("run")));
    QAccessibleInterface *other = QAccessible::queryAccessibleInterface(build);
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(chosen->state().checked);
    EXPECT_FALSE(other->state().checked);
    EXPECT_EQ(chosen->text(QAccessible::Name), QStringLiteral("Run a Java program"));
    EXPECT_EQ(chosen->role(), QAccessible::RadioButton);
    EXPECT_TRUE(continued.isEmpty()) << "choosing does not continue";

    // A screen reader's toggle chooses a row as a click does, and cannot unchoose it.
    for (const QString &key : { QStringLiteral("build"), QStringLiteral("build") }) {
        // "run" is selected when the loop starts. The first pass moves the choice to "build"; the
        // second toggles a row that is already chosen and must leave it so.
        ASSERT_TRUE(test::AssistiveTechnology::act(
            QAccessible::queryAccessibleInterface(view->optionRow(key)),
            QAccessibleActionInterface::toggleAction()));
        EXPECT_EQ(view->selectedKey(), key);
        EXPECT_TRUE(view->optionRow(key)->isSelected());
    }
}

TEST_F(GoalQuestion, return_does_nothing_before_a_choice_and_continues_after_one)
{
    showActive();
    // Sent to the view itself with nothing selected: neither the callback nor telemetry may fire.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(continued.isEmpty());
    EXPECT_TRUE(recorded.events().isEmpty());

    click(QStringLiteral("learn"));
    view->detailField()->setFocus();
    QTest::keyClicks(view->detailField(), QStringLiteral("Duke"));
    QTest::keyClick(view->detailField(), Qt::Key_Return);
    EXPECT_EQ(continued, QStringList { QStringLiteral("learn") });

    // Key_Enter is the keypad key, distinct from Key_Return. The second "learn" also shows that
    // continuing is not limited to one time per view.
    QTest::keyClick(view.get(), Qt::Key_Enter);
    EXPECT_EQ(continued, (QStringList { QStringLiteral("learn"), QStringLiteral("learn") }));
}

TEST_F(GoalQuestion, the_detail_field_follows_the_chosen_options_prompt)
{
    build();
    click(QStringLiteral("learn"));
    ASSERT_TRUE(view->detailBox()->isVisibleTo(view.get()));
    QLineEdit *field = view->detailField();
    EXPECT_EQ(field->objectName(), QStringLiteral("goal-detail-field"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Which course or book?"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Which course or book?"));
    EXPECT_TRUE(labelTexts(view.get()).contains(QStringLiteral("Which course or book?")));
    EXPECT_LE(field->maximumWidth(), 360);

    // "learn" and "build" both have a prompt, so the text survives the switch between them and
    // only the placeholder changes. Choosing "run", which has none, hides the box and clears the
    // text, so returning to "learn" finds an empty field.
    QTest::keyClicks(field, QStringLiteral("MOOC"));
    click(QStringLiteral("build"));
    EXPECT_EQ(field->text(), QStringLiteral("MOOC")) << "another prompted option keeps the text";
    EXPECT_EQ(field->placeholderText(), QStringLiteral("What are you building?"));

    click(QStringLiteral("run"));
    EXPECT_FALSE(view->detailBox()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->detail().isEmpty());

    click(QStringLiteral("learn"));
    EXPECT_TRUE(view->detailBox()->isVisibleTo(view.get()));
    EXPECT_TRUE(field->text().isEmpty()) << "emptied when the unprompted option was chosen";
}

// One paste into a prepared field, with the text expected afterwards.
struct ClampCase {
    const char *name;
    QString before; // already in the field, cursor at `cursor`
    int cursor;
    QString pasted;
    QString expected;
};

TEST_F(GoalQuestion, pasted_text_is_clamped_to_ten_whole_user_perceived_characters)
{
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, medium skin tone
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5"); // regional indicators J and P
    const QString accented = QStringLiteral("e\u0301"); // e and a combining acute accent
    // The limit counts grapheme clusters, not QChars: one family is five code points and eight
    // QChars, so ten of them fill 80 QChars and still fit. Pasting XY at position 2 of a full
    // field gives abXYcdefghij, and the cut takes i and j off the end rather than refusing the
    // paste. A combining accent after the tenth letter adds no cluster, so it stays.
    const ClampCase cases[] = {
        { "plain text", {}, 0, QStringLiteral("abcdefghijklmno"), QStringLiteral("abcdefghij") },
        { "skin-tone emoji", {}, 0, thumbs.repeated(12), thumbs.repeated(10) },
        { "joined family emoji", {}, 0, family.repeated(11), family.repeated(10) },
        { "flags", {}, 0, flag.repeated(15), flag.repeated(10) },
        { "combining marks", {}, 0, accented.repeated(15), accented.repeated(10) },
        { "a cluster across the limit", {}, 0, QStringLiteral("123456789") + family + family,
            QStringLiteral("123456789") + family },
        { "into the middle of a full field", QStringLiteral("abcdefghij"), 2, QStringLiteral("XY"),
            QStringLiteral("abXYcdefgh") },
        { "a mark that joins the last character", QStringLiteral("abcdefghij"), 10,
            QStringLiteral("\u0301"), QStringLiteral("abcdefghij\u0301") },
        { "exactly ten", {}, 0, QStringLiteral("0123456789"), QStringLiteral("0123456789") },
    };
    build();
    click(QStringLiteral("learn"));
    QLineEdit *field = view->detailField();
    for (const ClampCase &c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.before);
        // Must follow setText(), which moves the cursor to the end.
        field->setCursorPosition(c.cursor);
        QApplication::clipboard()->setText(c.pasted);
        field->paste();
        EXPECT_EQ(field->text(), c.expected);
        EXPECT_EQ(view->detail(), c.expected);
    }
}

TEST_F(GoalQuestion, typing_past_the_limit_keeps_the_first_ten_characters)
{
    build();
    click(QStringLiteral("build"));
    // Fifteen characters arrive one key at a time, so the limit has to hold on each edit and not
    // just on a paste. Seven letters, the space and "ch" make ten.
    QTest::keyClicks(view->detailField(), QStringLiteral("fifteen chars!!"));
    EXPECT_EQ(view->detailField()->text(), QStringLiteral("fifteen ch"));
    EXPECT_EQ(view->detail(), QStringLiteral("fifteen ch"));
}

TEST_F(GoalQuestion, a_negative_limit_admits_no_detail)
{
    GoalPrompt prompt = *ProductConfig::current().goalPrompt;
    // A negative limit acts like zero: the field stays empty, and continuing still works and
    // reports a null detail.
    prompt.detailMaxChars = -3;
    build(prompt);
    click(QStringLiteral("learn"));
    QTest::keyClicks(view->detailField(), QStringLiteral("abc"));
    EXPECT_TRUE(view->detailField()->text().isEmpty());
    pressContinue();
    EXPECT_TRUE(reportedDetail().isNull());
}

struct DetailCase {
    const char *name;
    QString typed;
    JSONValue reported;
};

// Cleaning and trimming come before the cut. In "long after cleaning" a space and a zero-width
// space precede twelve letters; cutting to ten first would leave just a to h, while the expected
// result is a to j. Control and format characters are removed without a space in their place, so
// "two\twords" becomes "twowords", but an ordinary inner space is kept.
TEST(GoalPromptDetail, the_reported_detail_is_cleaned_trimmed_cut_and_null_when_empty)
{
    const DetailCase cases[] = {
        { "untouched", QString(), JSONValue() },
        { "blanks and newlines", QStringLiteral("  \n\r\n \u00A0 "), JSONValue() },
        { "only control and format characters", QStringLiteral("\t\u200B\u00AD\u200F\u0007"),
            JSONValue() },
        { "a tab between words", QStringLiteral("two\twords"), JSONValue("twowords") },
        { "a zero-width space between words", QStringLiteral("zero\u200Bwidth"),
            JSONValue("zerowidth") },
        { "surrounding blanks", QStringLiteral("  Duke  "), JSONValue("Duke") },
        { "long after cleaning", QStringLiteral(" \u200Babcdefghijkl "), JSONValue("abcdefghij") },
        { "a line break inside", QStringLiteral("two\nlines"), JSONValue("twolines") },
        { "emoji kept whole", QStringLiteral("\U0001F44D\U0001F3FD ok"),
            JSONValue(QStringLiteral("\U0001F44D\U0001F3FD ok")) },
    };
    const GoalOption prompted { QStringLiteral("learn"), QStringLiteral("Learn"),
        QStringLiteral("Which?") };
    for (const DetailCase &c : cases) {
        SCOPED_TRACE(c.name);
        // reportedDetail() returns an optional; wrapping it in JSONValue turns an empty one into
        // the null used in the table.
        EXPECT_EQ(JSONValue(GoalPromptView::reportedDetail(prompted, c.typed, 10)), c.reported);
    }
    // An option without a prompt yields nothing even when text is passed in.
    const GoalOption unprompted { QStringLiteral("run"), QStringLiteral("Run"), std::nullopt };
    EXPECT_EQ(
        GoalPromptView::reportedDetail(unprompted, QStringLiteral("typed"), 10), std::nullopt);
}

TEST_F(GoalQuestion, continue_reports_goal_selected_then_hands_over_the_key)
{
    build();
    click(QStringLiteral("learn"));
    // insert() puts the tab into the text, where a Tab key press could move the focus instead. The
    // string is exactly ten characters long, so the field's limit cuts nothing and the loss of the
    // blank and the tab comes from the cleaning.
    view->detailField()->insert(QStringLiteral(" two\twords"));
    pressContinue();

    EXPECT_EQ(continued, QStringList { QStringLiteral("learn") });
    EXPECT_EQ(namesAtContinue, QStringList { QStringLiteral("goal_selected") })
        << "the event leaves before the hand-over";
    ASSERT_EQ(recorded.events().size(), 1);
    // Compares the whole object, so an extra or missing field fails as well.
    EXPECT_EQ(recorded.events().first().data,
        (JSONObject {
            { QStringLiteral("goal"), JSONValue("learn") },
            { QStringLiteral("detail"), JSONValue("twowords") },
            { QStringLiteral("surface"), JSONValue("welcome_goal") },
        }));
}

TEST_F(GoalQuestion, options_without_a_typed_or_an_asked_for_detail_report_null)
{
    build();
    click(QStringLiteral("build"));
    pressContinue();
    EXPECT_TRUE(reportedDetail().isNull()) << "prompted, untouched";

    // Continues a second time on the same view. "Duke" belongs to "learn" and must not leak into
    // the report for "run".
    click(QStringLiteral("learn"));
    QTest::keyClicks(view->detailField(), QStringLiteral("Duke"));
    click(QStringLiteral("run"));
    pressContinue();
    EXPECT_TRUE(reportedDetail().isNull()) << "typed for another option, then unprompted chosen";
    EXPECT_EQ(recorded.events().last().data.value(QStringLiteral("goal")), JSONValue("run"));
    EXPECT_EQ(continued, (QStringList { QStringLiteral("build"), QStringLiteral("run") }));
}

} // namespace
} // namespace qora
