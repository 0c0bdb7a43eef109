// The modal sheet: which screen it shows, how the window's own controls act on it, and its binding
// to the owner, including an owner that goes away while its run is going.

#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

using test::FakeProcessRunner;
using test::ProcessCall;
using Outcome = RemediationProgressView::Outcome;

// Drives the modal remediation sheet through a small owner widget and checks which screen it
// picks, its title and focus, how keys and closing act on it, and how it is torn down. A test
// scripts the fakes, calls fix() on the owner, takes the live view from the sheet and waits for
// the state it needs before it acts. Results come back through the callback given in fix(), which
// takes the sheet down before it records the outcome. Process answers have to be scripted before
// fix(), because the run looks for them once it starts.
const QString zprofile = QStringLiteral("/Users/tester/.zprofile");
const Remediation keepLegacy = Remediation::KeepCurrentLegacyJava { QUrl::fromLocalFile(
    QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home")) };
// This one runs a child process and so gets the streaming screen, while keepLegacy gets the diff
// sheet and starts none.
const Remediation miseUse = Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") };

// A screen that owns the sheet the way the diagnose screen and the audit stages do.
class Owner : public QWidget {
public:
    // The sheet gets the owner as its parent, so deleting the owner deletes the sheet as well. The
    // last test depends on this.
    explicit Owner(ViewEnvironment *environment, QWidget *parent = nullptr)
        : QWidget(parent)
        , sheet(new RemediationSheet(environment, this))
    {
    }

    // Presents the sheet and handles its result in a fixed order: dismiss, record, follow up. The
    // callback captures this, so it must not run once the owner is destroyed.
    void fix(const Remediation &remediation)
    {
        sheet->present(remediation, [this](const Outcome &outcome) {
            // Dismissing comes first, so the follow-up in then runs with no view left on the
            // sheet.
            sheet->dismiss();
            outcomes.append(outcome);
            // Calling an empty std::function throws, so an owner without a follow-up has to skip
            // the call.
            if (then)
                then(outcome);
        });
    }

    RemediationSheet *sheet;
    // Grows by one with each callback. Comparing it with a one-element list therefore also proves
    // that the callback ran just once.
    QList<Outcome> outcomes;
    std::function<void(const Outcome &)> then; // what the owner does next
};

// Holds the owner in the layout of a shown top-level window. That window becomes the parent of the
// sheet's view and is where the focus is looked for after the sheet has closed.
class Sheet : public test::RemediationTest {
protected:
    Sheet()
    {
        window.resize(720, 700);
        auto *layout = new QVBoxLayout(&window);
        // The layout makes the owner a child of the window, which frees it unless a test deletes
        // it first. The window is a member of this class and so goes before the base fixture's
        // environment, which the owner's sheet was given.
        owner = new Owner(&environment);
        layout->addWidget(owner);
        window.show();
    }

    // Keeps the zsh child running until it is stopped; tells whether it was.
    std::shared_ptr<std::atomic<bool>> toolKeepsRunning()
    {
        return fakes.zshKeepsRunning(QStringLiteral("working"));
    }

    QWidget window;
    Owner *owner = nullptr;
};

TEST_F(Sheet, shows_the_diff_sheet_for_the_zprofile_cases_and_the_streaming_screen_otherwise)
{
    fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
        { QStringLiteral("==> Installation successful!") }, 0);

    owner->fix(keepLegacy);
    RemediationProgressView *diff = owner->sheet->view();
    ASSERT_NE(diff, nullptr);
    EXPECT_NE(diff->diffSheet(), nullptr);
    EXPECT_EQ(diff->streamingView(), nullptr);
    EXPECT_EQ(diff->remediation(), keepLegacy);
    // The preview is waited for, so the check on process calls below covers the loading of the
    // change too.
    ASSERT_TRUE(test::waitUntil([&] { return diff->diffSheet()->preview().has_value(); }));
    EXPECT_TRUE(fakes.process->calls().isEmpty()) << "the diff sheet starts no process";

    diff->diffSheet()->cancel();
    // cancel() on the diff sheet reports within the call, so no wait is needed here.
    EXPECT_EQ(owner->outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(owner->sheet->view(), nullptr);

    owner->fix(Remediation::InstallHomebrew {});
    RemediationProgressView *streaming = owner->sheet->view();
    ASSERT_NE(streaming, nullptr);
    ASSERT_NE(streaming->streamingView(), nullptr);
    EXPECT_EQ(streaming->diffSheet(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return streaming->streamingView()->isRunOver(); }));
    EXPECT_EQ(fakes.process->calls().value(0).executable, QStringLiteral("/bin/bash"));
}

TEST_F(Sheet, carries_its_title_as_its_name_and_announces_it_when_it_opens)
{
    test::AssistiveTechnology reader;
    // Keeps the mise run from ending while title and focus are checked. The ~/.zprofile case
    // starts no process and is not affected.
    toolKeepsRunning();
    const struct {
        Remediation remediation;
        QString title;
    } cases[] = {
        { miseUse, QStringLiteral("Setting JAVA_HOME via Mise") },
        { keepLegacy, QStringLiteral("Set JAVA_HOME in ~/.zprofile") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Drops what the previous case announced, so that an old heading cannot satisfy this one.
        reader.clear();
        owner->fix(c.remediation);
        RemediationProgressView *view = owner->sheet->view();
        ASSERT_NE(view, nullptr);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(view);
        EXPECT_EQ(node->role(), QAccessible::Dialog);
        EXPECT_EQ(node->text(QAccessible::Name), c.title);
        EXPECT_NE(test::AssistiveTechnology::find(view, QAccessible::Heading, c.title), nullptr);
        // Announced once the sheet is the key window: its title has the focus.
        EXPECT_TRUE(test::waitUntil([&] { return reader.announcedHeadings().contains(c.title); }))
            << reader.focusTrail().join(u'|').toStdString();
        // The list must hold this heading and nothing else, so a sheet that opens with the focus
        // on a button fails.
        EXPECT_EQ(test::AssistiveTechnology::focused(view),
            QStringList { test::AssistiveTechnology::describe(QAccessible::Heading, c.title) });
        // The next case needs the sheet gone, because a request made while one is shown is
        // ignored.
        owner->sheet->dismiss();
    }
}

// Cancels a running sheet and then looks at where the window's focus lies. The owner's follow-up
// runs inside the outcome callback, so a rebuilt or new screen is already there when the focus is
// checked.
TEST_F(Sheet, gives_the_focus_back_to_its_opener_or_its_stand_in_unless_the_owner_moved_on)
{
    enum class Then { stays, rebuilds, movesOn };
    const struct {
        const char *name;
        Then then;
    } cases[] = {
        { "the owner stays as it was", Then::stays },
        { "the owner builds its screen anew", Then::rebuilds },
        { "the owner shows another screen", Then::movesOn },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The user's window is the key window again once the last sheet has gone.
        window.activateWindow();
        // activateWindow() is a request that the window system may delay or decline, so Qt's own
        // active window is set as well, and the next line waits for the result.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        toolKeepsRunning();
        // The owner's screen: a panel with the button that opens the sheet.
        auto screen = std::make_unique<QWidget>();
        auto *screenLayout = new QVBoxLayout(screen.get());
        // The window becomes the parent, yet the unique_ptr still deletes the screen at the end of
        // the pass. Qt then takes it off the parent's list, so it is not deleted twice.
        window.layout()->addWidget(screen.get());
        const auto makePanel = [&] {
            auto *panel = new QWidget;
            auto *panelLayout = new QVBoxLayout(panel);
            auto *button = new QPushButton(QStringLiteral("Set JAVA_HOME via Mise (recommended)"));
            button->setObjectName(QStringLiteral("remediation-primary-button"));
            panelLayout->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, owner, [this] { owner->fix(miseUse); });
            screenLayout->addWidget(panel);
            panel->show();
            return std::pair { panel, button };
        };
        auto [panel, opener] = makePanel();
        QPointer<QWidget> landed;
        // Structured bindings cannot be captured by name before C++20, hence the copies of panel
        // and opener.
        owner->then = [&, panel = panel, opener = opener](const Outcome &) {
            switch (c.then) {
            case Then::stays:
                landed = opener;
                break;
            case Then::rebuilds:
                // As the diagnose screen shows its verdict again: a new panel, a new button.
                landed = makePanel().second;
                // deleteLater() leaves the old panel alive until the event loop runs. Hiding it at
                // once keeps its button from holding the focus meanwhile.
                panel->hide();
                panel->deleteLater();
                break;
            case Then::movesOn: {
                auto *title = new QLabel(QStringLiteral("Verifying…"));
                Accessibility::markAsHeading(title);
                screenLayout->addWidget(title);
                // Here the owner names a new place for the focus itself, and the closing sheet
                // must leave it there instead of pulling it back to a button.
                Accessibility::announceScreen(title);
                panel->hide();
                title->show();
                panel->deleteLater();
                landed = title;
                break;
            }
            }
        };
        // Goes through the button and not straight to fix(), so that the sheet has an opener to
        // give the focus back to.
        QTest::mouseClick(opener, Qt::LeftButton);
        RemediationProgressView *view = owner->sheet->view();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(test::AssistiveTechnology::act(
            QAccessible::queryAccessibleInterface(view->streamingView()->cancelButton()),
            QAccessibleActionInterface::pressAction()));
        ASSERT_TRUE(test::waitUntil([&] { return !owner->outcomes.isEmpty(); }));
        ASSERT_FALSE(landed.isNull());
        // This is the window's own record of its focus widget, which holds even while the window
        // is not the active one.
        EXPECT_EQ(window.focusWidget(), landed.data());
        owner->outcomes.clear();
        // The lambda refers to locals of this pass and must not outlive them.
        owner->then = {};
    }
}

TEST_F(Sheet, is_window_modal_over_the_owners_window_and_at_least_560_by_420)
{
    owner->fix(keepLegacy);
    RemediationProgressView *view = owner->sheet->view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    // The parent is the top-level window, not the owner, so Qt's parent rule alone would not
    // remove the view together with the owner.
    EXPECT_EQ(view->parentWidget(), &window);
    // The minimum limits later resizing, the actual size is what the sheet opens with, so both are
    // checked.
    EXPECT_GE(view->minimumWidth(), 560);
    EXPECT_GE(view->minimumHeight(), 420);
    EXPECT_GE(view->width(), 560);
    EXPECT_GE(view->height(), 420);
    ASSERT_TRUE(test::waitUntil([&] { return view->diffSheet()->preview().has_value(); }));
    test::saveLaidOutScreenshot(view, QStringLiteral("remediation-sheet-diff"));
}

TEST_F(Sheet, the_binding_holds_the_remediation_while_shown_and_one_sheet_at_a_time)
{
    toolKeepsRunning();
    owner->fix(miseUse);
    RemediationProgressView *first = owner->sheet->view();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(owner->sheet->remediation(), std::optional<Remediation>(miseUse));

    // A request made while a sheet is up is dropped, not queued: view and remediation stay the
    // same now, and after the cancel below the sheet holds neither.
    owner->fix(keepLegacy);
    EXPECT_EQ(owner->sheet->view(), first);
    EXPECT_EQ(owner->sheet->remediation(), std::optional<Remediation>(miseUse));

    // The sheet forgets its view at once, but the widget may be deleted later, hence the QPointer
    // and the wait at the end.
    QPointer<RemediationProgressView> gone(first);
    QTest::mouseClick(first->streamingView()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !owner->outcomes.isEmpty(); }));
    EXPECT_EQ(owner->outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_FALSE(owner->sheet->remediation().has_value());
    EXPECT_EQ(owner->sheet->view(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return gone.isNull(); }));
}

TEST_F(Sheet, escape_and_the_close_button_cancel_or_take_the_one_way_out_and_nothing_else)
{
    struct Case {
        const char *name;
        Remediation remediation;
        // Runs before fix(), so that the fake has its answer ready when the child starts.
        std::function<void()> script;
        std::function<void(RemediationProgressView *)> reach; // brings the sheet to its state
        // No value means that the sheet ignores the key or the close and stays open.
        std::optional<Outcome> expected;
    };
    const QList<Case> cases {
        { "a run going", miseUse, [this] { toolKeepsRunning(); },
            [](RemediationProgressView *view) {
                // The two lines are the "Running: …" line and the fake's "working", so at two the
                // child has started.
                EXPECT_TRUE(
                    test::waitUntil([&] { return view->streamingView()->lines().size() == 2; }));
            },
            Outcome::canceled() },
        { "a failed run", miseUse, [this] { fakes.zshEnds({}, 127); },
            [](RemediationProgressView *view) {
                EXPECT_TRUE(test::waitUntil([&] { return view->streamingView()->isRunOver(); }));
            },
            Outcome::failure(StreamingRemediationView::failureMessage(127)) },
        { "a ~/.zshrc change to apply or skip", miseUse, [this] { fakes.zshEnds({}, 0); },
            [](RemediationProgressView *view) {
                EXPECT_TRUE(test::waitUntil([&] { return view->streamingView()->isRunOver(); }));
                // The run ended with 0 and the fake disk has no ~/.zshrc, so the activation line
                // is offered and the sheet waits for a choice.
                EXPECT_TRUE(view->streamingView()->zshrcPreview().has_value());
            },
            std::nullopt },
        { "a change to review", keepLegacy, [] {},
            [](RemediationProgressView *view) {
                EXPECT_TRUE(
                    test::waitUntil([&] { return view->diffSheet()->preview().has_value(); }));
            },
            Outcome::canceled() },
        { "an applied change", keepLegacy, [] {},
            [](RemediationProgressView *view) {
                EXPECT_TRUE(
                    test::waitUntil([&] { return view->diffSheet()->preview().has_value(); }));
                view->diffSheet()->apply();
                EXPECT_TRUE(view->diffSheet()->didApply());
            },
            Outcome::success(QStringLiteral("JAVA_HOME set in ~/.zprofile.")) },
    };
    for (const Case &c : cases) {
        for (const bool escape : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (escape ? ", Escape" : ", close button"));
            owner->outcomes.clear();
            // Written anew for each pass, since the applied case changes the file.
            fakes.fs->addFile(zprofile, "alias ll=ls\n");
            c.script();
            owner->fix(c.remediation);
            RemediationProgressView *view = owner->sheet->view();
            ASSERT_NE(view, nullptr);
            c.reach(view);

            if (escape)
                QTest::keyClick(view, Qt::Key_Escape);
            else
                view->close();

            if (c.expected) {
                ASSERT_TRUE(test::waitUntil([&] { return !owner->outcomes.isEmpty(); }));
                EXPECT_EQ(owner->outcomes, QList<Outcome> { *c.expected });
                continue;
            }
            // There is no condition to wait for when nothing should happen. One round of the event
            // loop gives a queued outcome its chance to arrive.
            QCoreApplication::processEvents();
            EXPECT_TRUE(owner->outcomes.isEmpty());
            EXPECT_TRUE(view->isVisible()) << "nothing but the outcome closes the sheet";
            // No outcome has closed this sheet, and left open it would make the next fix() a
            // no-op.
            owner->sheet->dismiss();
        }
    }
}

TEST_F(Sheet, return_presses_the_default_action)
{
    fakes.fs->addFile(zprofile, "alias ll=ls\n");
    owner->fix(keepLegacy);
    RemediationProgressView *view = owner->sheet->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->diffSheet()->preview().has_value(); }));

    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(view->diffSheet()->didApply()) << "Return pressed Apply";
    EXPECT_TRUE(owner->outcomes.isEmpty());

    // Once the change is applied the default action is another one: the same key now ends the
    // sheet with its success.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(owner->outcomes,
        QList<Outcome> { Outcome::success(QStringLiteral("JAVA_HOME set in ~/.zprofile.")) });

    fakes.zshEnds({ QStringLiteral("ok") }, 0);
    // The activation line is already present, so the run offers no change and Return can finish at
    // once.
    fakes.fs->addFile(QStringLiteral("/Users/tester/.zshrc"), "eval \"$(mise activate zsh)\"\n");
    owner->fix(miseUse);
    view = owner->sheet->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->streamingView()->isRunOver(); }));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(owner->outcomes.last(),
        Outcome::success(QStringLiteral("Configured Mise to set JAVA_HOME.")));

    // A failed run shows one way out, "Close": Return takes it wherever the focus is.
    fakes.zshEnds({ QStringLiteral("mise ERROR no such version") }, 1);
    owner->fix(miseUse);
    view = owner->sheet->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->streamingView()->isRunOver(); }));
    QWidget *focus = view->focusWidget();
    ASSERT_NE(focus, nullptr);
    // Sent to the focused widget, not to the view as above, so a child that swallowed Return would
    // show up here.
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(owner->outcomes.last(),
        Outcome::failure(StreamingRemediationView::failureMessage(
            1, QStringLiteral("mise ERROR no such version"))));
}

TEST_F(Sheet, an_owner_that_goes_away_takes_its_sheet_and_stops_the_run)
{
    const auto toolStopped = toolKeepsRunning();
    owner->fix(miseUse);
    QPointer<RemediationProgressView> view(owner->sheet->view());
    ASSERT_TRUE(test::waitUntil([&] { return view->streamingView()->lines().size() == 2; }));
    // A callback after this would write into the owner's freed list (ASan reports it).
    delete owner; // the user left the screen with the back control
    // Clears the dangling pointer. Qt has already taken the owner off the window's children.
    owner = nullptr;

    EXPECT_TRUE(view.isNull()) << "the sheet went with its owner";
    EXPECT_TRUE(*toolStopped) << "the child was stopped";
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    // The run may end later than its view. Waiting for it and comparing the names again proves
    // that the late end adds no second event.
    ASSERT_TRUE(test::waitUntil([] { return StreamingRemediationView::unfinishedRuns() == 0; }));
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
}

} // namespace
} // namespace qora
