/*
 * Tests how the navigation stack turns a path of screens into widgets, using probe screens that
 * record each run of their start task. A test changes the path or uses a back control, and the
 * stack answers by building, showing, hiding or dropping probes; run counts and cancelled tokens
 * then tell which of them were ever shown and which were stopped. Dropped screens are deleted
 * later through the event queue, so tests can still inspect them until they send the deferred
 * deletions themselves. The tests about focus and keys need the window to be active first.
 */
#include "QORAEngine/Views/Shell/NavigationStack.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/StartTask.h"
#include "tests/Views/Common/AssistiveTechnology.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qora {
namespace {

// A screen whose start task counts its runs and remembers the tokens it was given, and which holds
// some state of its own (a text field) under its title.
class ProbeScreen : public QWidget {
public:
    explicit ProbeScreen(QString name)
        : name(std::move(name))
    {
        auto *layout = new QVBoxLayout(this);
        // Reads the member, because the parameter of the same name has been moved from by now.
        title = new QLabel(this->name, this);
        // The stack is expected to announce a screen by its title, and the tests look for it under
        // the heading role.
        Accessibility::markAsHeading(title);
        layout->addWidget(title);
        field = new QLineEdit(this);
        layout->addWidget(field);
        task = new StartTask(this, [this](TaskToken token) { return run(token); });
    }

    // Finishes at once but keeps its token, which still tells later whether the stack cancelled
    // that run when the screen was left.
    QCoro::Task<> run(TaskToken token)
    {
        tokens.append(token);
        co_return;
    }

    // Looks at the latest run only. It is false for a screen that never ran as well as for one
    // whose run still stands, so tests pair it with the run count where that matters.
    bool currentRunCancelled() const { return !tokens.isEmpty() && tokens.last().isCancelled(); }

    QString name;
    QLabel *title = nullptr;
    QLineEdit *field = nullptr;
    StartTask *task = nullptr;
    QList<TaskToken> tokens;
};

// Gives the probe's title as the tests expect it: an offer with id "a" becomes "offer:a".
QString nameOf(const Screen &screen)
{
    if (screen.is<Screen::Diagnose>())
        return QStringLiteral("diagnose");
    if (const auto *offer = screen.as<Screen::ContentOffer>())
        return QStringLiteral("offer:") + offer->offerID;
    return QStringLiteral("other");
}

Screen offer(const QString &id)
{
    return Screen::ContentOffer { id };
}

class NavigationStackTest : public ::testing::Test {
protected:
    NavigationStackTest()
    {
        root = new ProbeScreen(QStringLiteral("root"));
        // The stack calls this for an entry that needs a new screen. `built` keeps the probes in
        // the order they were made, through QPointers because the stack deletes them when they are
        // dropped.
        stack = new NavigationStack(&navigation, root, [this](const Screen &screen) {
            auto *probe = new ProbeScreen(nameOf(screen));
            built.append(probe);
            return probe;
        });
        stack->resize(720, 700);
        stack->show();
    }

    // The body of the destructor runs before the members go, so the stack is gone before the
    // `navigation` it refers to.
    ~NavigationStackTest() override { delete stack; }

    // `QApplication::focusWidget()` is only of use while one of the program's windows is active,
    // so tests about focus or keys call this first.
    void activate()
    {
        QApplication::setActiveWindow(stack);
        ASSERT_TRUE(QTest::qWaitForWindowActive(stack));
    }
    // Where a widget's top edge lies in the stack, once the layout has followed the last change.
    int topInStack(QWidget *widget) const
    {
        // Layout requests are posted events and no event loop runs between the steps of a test;
        // without this the old position would be read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return widget->mapTo(stack, QPoint(0, 0)).y();
    }
    // A key press as the keyboard makes it: to the focused widget.
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : stack, Qt::Key(key), modifiers);
    }

    // The cast holds because the root and whatever the builder returns are ProbeScreens.
    ProbeScreen *top() const { return static_cast<ProbeScreen *>(stack->topScreen()); }
    // Entries don't include the root: index 0 is the first pushed screen.
    ProbeScreen *entry(int index) const
    {
        return static_cast<ProbeScreen *>(stack->entryScreens().at(index));
    }

    AppNavigation navigation;
    ProbeScreen *root = nullptr;
    NavigationStack *stack = nullptr;
    QList<QPointer<ProbeScreen>> built;
};

TEST_F(NavigationStackTest, pushing_shows_the_new_top_and_hides_and_stops_the_screen_below)
{
    // The fixture has already shown the stack, which started the root's first run.
    EXPECT_EQ(root->task->runCount(), 1);
    EXPECT_FALSE(stack->backButton()->isVisible());

    navigation.push(Screen::Diagnose {});
    ASSERT_EQ(stack->entryScreens().size(), 1);
    EXPECT_EQ(top()->name, QStringLiteral("diagnose"));
    EXPECT_TRUE(top()->isVisible());
    EXPECT_FALSE(root->isVisible());
    // Being covered stops the run below; the screen itself is kept, as the next test shows.
    EXPECT_TRUE(root->currentRunCancelled());
    EXPECT_EQ(top()->task->runCount(), 1);
    EXPECT_TRUE(stack->backButton()->isVisible());
}

TEST_F(NavigationStackTest, the_back_control_drops_the_top_and_shows_the_kept_screen_again)
{
    navigation.push(Screen::Diagnose {});
    ProbeScreen *diagnose = top();
    diagnose->field->setText(QStringLiteral("typed before the push"));
    navigation.push(offer(QStringLiteral("a")));
    // A QPointer, so that the end of the test can see the screen's deletion.
    QPointer<ProbeScreen> offerScreen = top();
    EXPECT_TRUE(diagnose->currentRunCancelled());

    QTest::mouseClick(stack->backButton(), Qt::LeftButton);

    EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
    EXPECT_EQ(top(), diagnose);
    EXPECT_EQ(diagnose->field->text(), QStringLiteral("typed before the push"));
    EXPECT_TRUE(diagnose->isVisible());
    // The first run came with the push, the second with the return. The latest token is a fresh
    // one and so not cancelled, although the first still is.
    EXPECT_EQ(diagnose->task->runCount(), 2);
    EXPECT_FALSE(diagnose->currentRunCancelled());
    // The dropped screen must outlive the click itself; it goes only when the deferred deletions
    // are sent below.
    ASSERT_TRUE(offerScreen);
    EXPECT_TRUE(offerScreen->currentRunCancelled());

    QTest::mouseClick(stack->backButton(), Qt::LeftButton);
    EXPECT_TRUE(navigation.path().isEmpty());
    EXPECT_EQ(top(), root);
    EXPECT_TRUE(root->isVisible());
    EXPECT_FALSE(stack->backButton()->isVisible());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(offerScreen) << "a dropped screen is deleted";
}

TEST_F(NavigationStackTest, emptying_the_path_from_any_depth_shows_the_root_and_no_screen_between)
{
    for (int depth = 1; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        for (int i = 0; i < depth; ++i)
            navigation.push(offer(QString::number(i)));
        // Copied before the path is emptied. The plain pointers stay usable in the loop below
        // because the dropped screens are only deleted at the end of each round.
        const QList<QWidget *> entries = stack->entryScreens();
        QList<int> runsBefore;
        for (QWidget *screen : entries)
            runsBefore.append(static_cast<ProbeScreen *>(screen)->task->runCount());
        const int rootRuns = root->task->runCount();

        navigation.setPath({});

        EXPECT_EQ(top(), root);
        EXPECT_TRUE(root->isVisible());
        // Exactly one more run, however many entries were dropped at once.
        EXPECT_EQ(root->task->runCount(), rootRuns + 1);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            auto *screen = static_cast<ProbeScreen *>(entries[i]);
            // An unchanged count proves that the screen was not shown for a moment on the way
            // down. From depth 3, going back one at a time would have restarted entries 1 and 0.
            EXPECT_EQ(screen->task->runCount(), runsBefore[i]) << "entry " << i << " was shown";
            EXPECT_TRUE(screen->currentRunCancelled());
            EXPECT_FALSE(screen->isVisible());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NavigationStackTest, entries_that_stay_in_place_keep_their_screens_and_the_rest_are_rebuilt)
{
    navigation.setPath(
        { offer(QStringLiteral("a")), offer(QStringLiteral("b")), offer(QStringLiteral("c")) });
    ASSERT_EQ(built.size(), 3);
    EXPECT_EQ(built[0]->task->runCount(), 0)
        << "entries pushed at once are not shown below the top";
    EXPECT_EQ(built[2]->task->runCount(), 1);

    // Old and new path agree only at index 0. That screen is kept, b and c are dropped, and one
    // new screen is built for d, which makes four built in all.
    navigation.setPath({ offer(QStringLiteral("a")), offer(QStringLiteral("d")) });
    ASSERT_EQ(built.size(), 4);
    EXPECT_EQ(entry(0), built[0].data());
    EXPECT_EQ(entry(1)->name, QStringLiteral("offer:d"));
    EXPECT_EQ(built[1]->task->runCount(), 0);

    // Same screens by value, different position: a second diagnose entry gets its own screen.
    navigation.setPath({ Screen::Diagnose {} });
    navigation.push(Screen::Diagnose {});
    ASSERT_EQ(stack->entryScreens().size(), 2);
    // An entry is matched by its position as well as its value, so two equal screens in the path
    // don't share a widget.
    EXPECT_NE(entry(0), entry(1));
}

TEST_F(NavigationStackTest, a_screen_that_empties_the_path_from_its_own_handler_survives_the_call)
{
    navigation.push(Screen::Diagnose {});
    QPointer<ProbeScreen> diagnose = top();
    auto *done = new QToolButton(diagnose);
    // The handler empties the path and then touches its own screen. This works only because the
    // stack defers the deletion; deleting at once would destroy the button while its click is
    // still being handled.
    QObject::connect(done, &QToolButton::clicked, diagnose, [this, diagnose] {
        navigation.returnToStart();
        diagnose->field->setText(QStringLiteral("still here"));
    });
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    done->show();

    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(diagnose);
    EXPECT_EQ(diagnose->field->text(), QStringLiteral("still here"));
    EXPECT_EQ(top(), root);
}

TEST_F(
    NavigationStackTest, the_root_keeps_no_space_for_the_back_bar_and_pushed_screens_sit_below_it)
{
    EXPECT_EQ(topInStack(root), 0);

    navigation.push(Screen::Diagnose {});
    QToolButton *back = stack->backButton();
    ASSERT_TRUE(back->isVisible());
    // The screen's top edge must lie at or below the bottom edge of the back control, so the two
    // never overlap.
    EXPECT_GE(topInStack(top()), topInStack(back) + back->height());

    navigation.setPath({});
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(topInStack(root), 0);
}

TEST_F(
    NavigationStackTest, the_back_control_reads_as_a_mac_back_button_named_for_assistive_technology)
{
    navigation.push(Screen::Diagnose {});
    QToolButton *back = stack->backButton();
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    EXPECT_EQ(back->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // An icon without any picture would give a null image here.
    EXPECT_FALSE(back->icon().pixmap(14).toImage().isNull());
    // Compared in the platform's own notation, so the tooltip has to name the shortcut that
    // applies where the test runs.
    EXPECT_TRUE(back->toolTip().contains(
        NavigationStack::backShortcut().toString(QKeySequence::NativeText)));

    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(back);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Back"));
}

TEST_F(NavigationStackTest, each_screen_that_comes_to_the_top_is_announced_by_its_title_alone)
{
    activate();
    // Created after the activation, so the focus changes that brings are not in its trail.
    test::AssistiveTechnology reader;
    // Checks the whole trail and not just where the focus ended, then clears it so that the next
    // call sees only its own step.
    const auto expectAnnounced = [&](const QString &title) {
        // Nothing else took the focus on the way: no neighbour of the old screen, no filler.
        EXPECT_EQ(reader.focusTrail(),
            QStringList { test::AssistiveTechnology::describe(QAccessible::Heading, title) });
        EXPECT_EQ(test::AssistiveTechnology::focused(stack),
            QStringList { test::AssistiveTechnology::describe(QAccessible::Heading, title) });
        EXPECT_EQ(QApplication::focusWidget(), top()->title) << "a label: no focus ring";
        reader.clear();
    };

    // Pushed while the focus is in the screen below, as after a click on one of its controls.
    root->field->setFocus(Qt::MouseFocusReason);
    // Drops the focus change just made by the test itself; otherwise it would count as part of the
    // announcement.
    reader.clear();
    navigation.push(Screen::Diagnose {});
    expectAnnounced(QStringLiteral("diagnose"));
    navigation.push(offer(QStringLiteral("a")));
    expectAnnounced(QStringLiteral("offer:a"));

    // The window's back control by keyboard: the screen below is announced, and a second space at
    // once does not go back again.
    stack->backButton()->setFocus(Qt::TabFocusReason);
    reader.clear();
    press(Qt::Key_Space);
    ASSERT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
    expectAnnounced(QStringLiteral("diagnose"));
    // The focus now lies on the title, a label that ignores the key. Had it stayed on the back
    // control, this press would have emptied the path.
    press(Qt::Key_Space);
    EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });

    // From the title, Tab goes to the screen's first control.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), top()->field);
    reader.clear();
    navigation.returnToStart();
    expectAnnounced(QStringLiteral("root"));
}

struct BackKey {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

TEST_F(NavigationStackTest, the_back_shortcut_and_escape_drop_one_entry_and_do_nothing_at_the_root)
{
    activate();
#ifdef Q_OS_MACOS
    // On macOS Qt reports the Command key as `ControlModifier`.
    const BackKey shortcut { "Command-[", Qt::Key_BracketLeft, Qt::ControlModifier };
#else
    const BackKey shortcut { "Alt+Left", Qt::Key_Left, Qt::AltModifier };
#endif
    for (const BackKey &key : { shortcut, BackKey { "Escape", Qt::Key_Escape, {} } }) {
        SCOPED_TRACE(key.name);
        // Two entries and three presses: the first leaves the diagnosis, the second the root, and
        // the third finds nothing to drop.
        navigation.setPath({ Screen::Diagnose {}, offer(QStringLiteral("a")) });
        // Puts the focus on the stack itself, since a text field would keep Escape for itself, as
        // the next test checks.
        stack->setFocus();

        press(key.key, key.modifiers);
        EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
        press(key.key, key.modifiers);
        EXPECT_TRUE(navigation.path().isEmpty());
        press(key.key, key.modifiers);
        EXPECT_TRUE(navigation.path().isEmpty());
        EXPECT_EQ(top(), root);
        // Clears away the screens dropped in this round before the next key is tried.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NavigationStackTest, escape_while_typing_keeps_the_screen_and_its_text)
{
    activate();
    navigation.push(Screen::Diagnose {});
    QLineEdit *field = top()->field;
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("half a reason"));

    // `press` sends the key to the focused field. Unlike in the test above, it must not drop the
    // entry, or the typed text would be lost.
    press(Qt::Key_Escape);
    EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
    EXPECT_EQ(field->text(), QStringLiteral("half a reason"));
}

TEST_F(NavigationStackTest, escape_belongs_to_an_open_sheet)
{
    activate();
    navigation.push(Screen::Diagnose {});
    // Lives on the test's own stack frame, so it is destroyed before the fixture deletes its
    // parent.
    QDialog sheet(stack);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.resize(560, 420);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

    // Sent straight to the covered stack, which must ignore Escape while a window-modal sheet is
    // open over it.
    QTest::keyClick(stack, Qt::Key_Escape);
    EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
    // QDialog closes itself on Escape; the key must end there and not go on to drop the entry
    // below.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible()) << "the sheet took the key";
    EXPECT_EQ(navigation.path(), QList<Screen> { Screen::Diagnose {} });
}

} // namespace
} // namespace qora
