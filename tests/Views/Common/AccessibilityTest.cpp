/*
 * Checks what the shared widgets tell assistive technology: roles, names, the focus and status
 * changes. Most tests fill one window with widgets, show and activate it, drive it by keys or
 * accessible actions, and read the result back from the accessibility tree. Where events count, an
 * AssistiveTechnology listener is made once the window is up and before the steps under test.
 * Links that get opened end up in the fixture's list of URLs, which tests compare with the
 * expected addresses.
 */
#include "QORAEngine/Views/Common/Accessibility.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qora {
namespace {

using test::AssistiveTechnology;

// A window made key, as the user's window is.
class KeyWindow : public ::testing::Test {
protected:
    // The layout belongs to the window, and widgets added to it become the window's children, so
    // tests create them with new and leave the deleting to the window.
    KeyWindow()
        : layout(new QVBoxLayout(&window))
    {
        window.resize(600, 300);
    }

    // Call it after the widgets are added: the stretch goes in last and takes the spare height
    // below them. It returns void because ASSERT_TRUE leaves a function by a bare return.
    void showWindow()
    {
        layout->addStretch(1);
        window.show();
        QApplication::setActiveWindow(&window);
        // Activation arrives through the event loop, and QApplication reports a focus widget only
        // for an active window, so the focus checks depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Sends the key where a keyboard would: to the widget that has the focus at this moment, or to
    // the window if none has. After a Tab, the next press therefore goes to the newly focused
    // widget.
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &window, Qt::Key(key), modifiers);
    }

    // Declared before the layout because members are made in the order of declaration, and the
    // layout's constructor needs the finished window.
    QWidget window;
    QVBoxLayout *layout;
    test::OpenedURLs opened;
};

// Needs no window, as nothing here depends on focus or visibility. The unmarked body label is the
// counterexample: it must stay static text.
TEST(Accessibility, a_label_marked_as_a_heading_has_the_heading_role_and_keeps_its_text)
{
    QLabel heading(QStringLiteral("Welcome to Veltrim for Java"));
    FormattedLabel formatted(QStringLiteral("Set `JAVA_HOME` in `~/.zprofile`"));
    QLabel body(QStringLiteral("Checks and installs Java, if you wish."));
    // An interface made before marking is replaced.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&heading), nullptr);
    Accessibility::markAsHeading(&heading);
    Accessibility::markAsHeading(&formatted);

    const struct {
        QLabel *label;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        { &heading, QAccessible::Heading, QStringLiteral("Welcome to Veltrim for Java") },
        // A formatted title is read without its markup.
        { &formatted, QAccessible::Heading, QStringLiteral("Set JAVA_HOME in ~/.zprofile") },
        { &body, QAccessible::StaticText,
            QStringLiteral("Checks and installs Java, if you wish.") },
    };
    for (const auto &c : cases) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(c.label);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        // The expected value follows from the role in the table: true for the two marked labels,
        // false for the body.
        EXPECT_EQ(Accessibility::isHeading(c.label), c.role == QAccessible::Heading);
    }
}

// Tries announceScreen on a widget with no heading inside, then on a screen whose first heading is
// hidden.
TEST_F(KeyWindow, a_screen_without_a_heading_leaves_the_focus_where_it_is)
{
    auto *button = new QPushButton(QStringLiteral("Continue"), &window);
    auto *screen = new QWidget(&window);
    auto *screenLayout = new QVBoxLayout(screen);
    // Comes first in the layout, so a search that ignored visibility would return this label and
    // not the shown one.
    auto *hidden = new QLabel(QStringLiteral("Hidden title"), screen);
    Accessibility::markAsHeading(hidden);
    // An explicit hide lasts when the parent window is shown later; without it the label would
    // appear with the rest.
    hidden->hide();
    screenLayout->addWidget(hidden);
    auto *shown = new QLabel(QStringLiteral("Shown title"), screen);
    Accessibility::markAsHeading(shown);
    screenLayout->addWidget(shown);
    layout->addWidget(button);
    layout->addWidget(screen);
    showWindow();
    // Sets a known starting point: the first announceScreen call must leave the focus here, the
    // second must move it to the heading.
    button->setFocus();

    Accessibility::announceScreen(button);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(Accessibility::firstHeading(screen), shown) << "a hidden heading is no title";
    Accessibility::announceScreen(screen);
    EXPECT_EQ(QApplication::focusWidget(), shown);
}

// Covers both ways to get a link: the LinkButton class, and a plain push button given the link
// style.
TEST_F(KeyWindow, links_drawn_as_buttons_are_links_whose_press_action_opens_them)
{
    auto *link = new LinkButton(QStringLiteral("Read the article on Corbelle"),
        QUrl(QStringLiteral("https://corbelle.com/java")));
    auto *styled = new QPushButton(QStringLiteral("How to update macOS →"));
    Theme::setButtonStyle(styled, Theme::ButtonStyle::link);
    // The styled button carries no URL, so its press is seen through the clicked signal.
    int styledPresses = 0;
    QObject::connect(styled, &QPushButton::clicked, [&] { ++styledPresses; });
    layout->addWidget(link);
    layout->addWidget(styled);
    showWindow();

    QAccessibleInterface *node = AssistiveTechnology::find(
        &window, QAccessible::Link, QStringLiteral("Read the article on Corbelle"));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->state().linked);
    ASSERT_TRUE(AssistiveTechnology::act(node, QAccessibleActionInterface::pressAction()));
    // Comparing the whole list also proves that one press opened one URL, not two.
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl(QStringLiteral("https://corbelle.com/java")) });

    QAccessibleInterface *other = AssistiveTechnology::find(
        &window, QAccessible::Link, QStringLiteral("How to update macOS →"));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(AssistiveTechnology::act(other, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(styledPresses, 1);
}

TEST_F(KeyWindow, a_link_inside_a_text_is_a_tab_stop_a_focused_link_and_opens_by_return_or_press)
{
    const QString article = QStringLiteral("https://corbelle.com/java/unable-to-locate");
    auto *before = new QPushButton(QStringLiteral("Back"));
    auto *text = new FormattedLabel(
        QStringLiteral("Install failed (exit code 1). The article at [Corbelle](") + article
        + QStringLiteral(") may help."));
    auto *plain = new FormattedLabel(QStringLiteral("No link in `here`."));
    auto *after = new QPushButton(QStringLiteral("Done"));
    // The casts give the braced list a single element type, which the loop needs. The order of
    // adding is also the Tab order the test relies on: button, text with link, text without,
    // button.
    for (QWidget *widget : { static_cast<QWidget *>(before), static_cast<QWidget *>(text),
             static_cast<QWidget *>(plain), static_cast<QWidget *>(after) })
        layout->addWidget(widget);
    showWindow();
    AssistiveTechnology reader;
    before->setFocus(Qt::TabFocusReason);
    // Drops the events of showing and of the first focus, so the trail starts with the Tab below.
    reader.clear();

    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), text);
    ASSERT_EQ(text->focusedLink(), 0);
    const QString link
        = AssistiveTechnology::describe(QAccessible::Link, QStringLiteral("Corbelle"));
    // Polls until the link is the last focus event. An earlier event for the surrounding text
    // would be accepted, a later one would not.
    EXPECT_TRUE(test::waitUntil([&] { return reader.focusTrail().endsWith(link); }))
        << reader.focusTrail().join(u'|').toStdString();
    EXPECT_EQ(AssistiveTechnology::focused(&window), QStringList { link })
        << "the link has the focus, not the text around it";
    EXPECT_FALSE(text->linkRect(0).isEmpty());
    // Both rectangles are in the label's own coordinates, so the link must lie within the visible
    // label.
    EXPECT_TRUE(text->rect().contains(text->linkRect(0)));

    press(Qt::Key_Return);
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl(article) });

    QAccessibleInterface *node
        = AssistiveTechnology::find(&window, QAccessible::Link, QStringLiteral("Corbelle"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Value), article);
    ASSERT_TRUE(AssistiveTechnology::act(node, QAccessibleActionInterface::pressAction()));
    // One opening came from Return, the second from the press action.
    EXPECT_EQ(opened.urls.size(), 2);

    // A text without links is no stop: Tab goes on to the next control.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
}

// Uses one status text of each presentation and one listener for both, so the order of their
// messages is checked too.
TEST_F(KeyWindow, a_status_text_tells_each_change_once_and_a_spoken_one_takes_no_room)
{
    auto *shown = new Accessibility::StatusText(Accessibility::StatusText::Presentation::shown);
    layout->addWidget(shown);
    // Gets the window as its parent but is never added to the layout, which the last check
    // confirms.
    auto *spoken = new Accessibility::StatusText(
        Accessibility::StatusText::Presentation::spokenOnly, &window);
    showWindow();
    AssistiveTechnology reader;

    shown->setStatus(QStringLiteral("Running…"));
    shown->setStatus(QStringLiteral("Running…"));
    shown->setStatus(QStringLiteral("Canceling…"));
    EXPECT_FALSE(spoken->isVisible()) << "nothing to say yet";
    spoken->setStatus(QStringLiteral("Canceled."));

    // Four calls leave three texts: the repeated one adds no entry.
    EXPECT_EQ(reader.toldStatuses(),
        (QStringList { QStringLiteral("Running…"), QStringLiteral("Canceling…"),
            QStringLiteral("Canceled.") }));
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(spoken);
    EXPECT_EQ(node->role(), QAccessible::StatusBar);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Canceled."));
    // Must count as visible here, since the tree walk skips invisible nodes together with all
    // their children.
    EXPECT_FALSE(node->state().invisible);
    EXPECT_EQ(test::shownText(shown), QStringLiteral("Canceling…"));
    // An area of at most one pixel: 1 by 1 passes, and so does an empty size.
    EXPECT_LE(spoken->width() * spoken->height(), 1);
    EXPECT_EQ(layout->indexOf(spoken), -1);
}

TEST_F(KeyWindow, only_the_focused_list_has_a_focused_row_and_the_keyboard_finds_its_row_again)
{
    auto *list = new CodeLineList;
    list->setAccessibleName(QStringLiteral("Log"));
    list->lineModel()->append({ QStringLiteral("Running: brew install --cask temurin@25"),
        QStringLiteral("==> Downloading"), QStringLiteral("==> Installing") });
    auto *after = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(list);
    layout->addWidget(after);
    showWindow();

    list->setFocus(Qt::TabFocusReason);
    // Moves to the second of three rows, so that coming back to it later cannot be confused with a
    // reset to the first.
    press(Qt::Key_Down);
    const QString secondRow
        = AssistiveTechnology::describe(QAccessible::ListItem, QStringLiteral("==> Downloading"));
    EXPECT_EQ(AssistiveTechnology::focused(&window), QStringList { secondRow });

    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), after);
    // A row that kept its focused state after the list lost the focus would show up here as a
    // second entry.
    EXPECT_EQ(AssistiveTechnology::focused(&window),
        QStringList {
            AssistiveTechnology::describe(QAccessible::Button, QStringLiteral("Cancel")) });

    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(AssistiveTechnology::focused(&window), QStringList { secondRow });
    // The list keeps its own node and name, although the focus is reported on its row.
    EXPECT_NE(
        AssistiveTechnology::find(&window, QAccessible::List, QStringLiteral("Log")), nullptr);
}

} // namespace
} // namespace qora
