// The diagnose screen over fake services: every move of its state table, driven through its
// displays and the real remediation sheet, and the usage events in the order they were sent.

#include "QORAEngine/Views/Diagnose/DiagnoseView.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/NPSCardHost.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Diagnose/StatusScaffolds.h"
#include "QORAEngine/Views/Diagnose/VerifyResultView.h"
#include "QORAEngine/Views/Diagnose/VerifyScaffold.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

using State = DiagnoseViewModel::State;
using test::FakeProcessRunner;
using test::ProcessCall;

// The homes of 21 and of the legacy Java go straight into start-up profiles. 17 and 25 reach a
// screen only through fakes.listJDKs, when a new profile is taken, or through a scripted verifier
// result.
const QString home17
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home");
const QString home21
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
const QString home25
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-25.jdk/Contents/Home");
const QString legacyHome
    = QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home");
const QString zprofile = QStringLiteral("/Users/tester/.zprofile");
const JDKInfo modern = test::jdk(QStringLiteral("21.0.2"), home21);
const JDKInfo legacy = test::jdk(QStringLiteral("1.8.0_392"), legacyHome);
// As /usr/libexec/java_home lists it (RemediationFakes::listJDKs).
const JDKInfo listed17 { QStringLiteral("17.0.9"), QStringLiteral("Eclipse Adoptium"),
    QStringLiteral("arm64"), QUrl::fromLocalFile(home17) };

const QString temurin25 = QStringLiteral("openjdk version \"25\" 2025-09-16 LTS");
// The two results differ only in the last value, the home. Without one, the verification result
// asks for JAVA_HOME even though java itself answered with its version.
const Verifier::Result needsJavaHome { temurin25, 0, std::nullopt };
const Verifier::Result passing { temurin25, 0, home25 };

/// A Mac with mise, so that every Java fix runs a login zsh, and these Java facts.
SystemProfile miseMac(QList<JDKInfo> jdks, std::optional<QString> javaHome = std::nullopt)
{
    SystemProfile profile = test::bareProfile();
    profile.miseExecutable = test::mise;
    // These two values decide the verdict in the tests below: no JDK gives D1, { modern } without
    // a home gives D2, { legacy } gives D3, and { modern } with home21 gives D4.
    profile.javaState.installedJDKs = std::move(jdks);
    profile.javaState.javaHomeInActiveShell = std::move(javaHome);
    return profile;
}

bool isMiseInstall(const ProcessCall &call)
{
    // The verifier's checks run through /bin/zsh too, so the shell alone does not tell an install
    // apart. The arguments are joined because the words to look for stand inside the command text,
    // at no fixed position.
    return test::isLoginZsh(call) && call.arguments.join(u' ').contains(u"mise install");
}

/// The path after a continue to the audit from the diagnose screen.
QList<Screen> audit(const CompletionSurface &surface)
{
    // Only the completion surface varies between the tests. The entry and the empty qora value are
    // the same for each continue from this screen, so a change to either shows up as a wrong path.
    return { Screen::Audit { AuditContext {
        .entry = AuditEntry::heuristic, .completionSurface = surface, .qora = std::nullopt } } };
}

// One value is used twice in a round: scriptEnding prepares the fakes for it before the fix
// starts, and endSheet then presses the buttons that belong to it. Different values in the two
// calls would leave endSheet waiting for something the fakes do not deliver.
enum class Ending { success, failure, cancel };

// Drives one DiagnoseView at a time through the buttons a user would press. The order in a test
// is: script the fakes, call open, click a control of the shown display, then call endSheet. Fakes
// come first because a fix runs its commands as soon as its sheet is up.
class DiagnoseScreen : public test::RemediationTest {
protected:
    DiagnoseScreen()
    {
        // mise is set up already: no ~/.zshrc change is offered after a mise step.
        fakes.fs->addFile(
            QStringLiteral("/Users/tester/.zshrc"), "eval \"$(mise activate zsh)\"\n");
    }
    ~DiagnoseScreen() override
    {
        // The window goes first, while the environment and the fakes of the base class still
        // exist, because the screen inside works with both. Widgets that were handed to
        // deleteLater would otherwise wait for an event loop that does not run again, so their
        // deletion is forced here.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// The diagnose screen in a window of its own, shown, with this start-up profile.
    DiagnoseView *open(const std::optional<SystemProfile> &startUp, ViewEnvironment *in = nullptr)
    {
        // A test that needs other services or fresh fakes passes an environment of its own. The
        // screen keeps using it, so the window has to be gone before that environment is.
        ViewEnvironment *env = in ? in : &environment;
        // Set before the view is built and shown: in fixture mode the screen takes this profile as
        // it is, and with nullopt it profiles the Mac itself.
        env->setSystemProfile(startUp);
        // A second call in the same test replaces the window, which deletes the previous one along
        // with its screen. Pointers to earlier displays or buttons must not be used after that.
        window = std::make_unique<QWidget>();
        window->resize(720, 720);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout gives the screen to the window as its child, so the window owns it and this
        // plain pointer is valid only as long as the window is.
        screen = new DiagnoseView(env);
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Keyboard focus, which the accessibility test reads, exists only in an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return screen;
    }

    const State &state() const { return screen->viewModel()->state(); }
    // Null while no sheet is open, which the tests use to see that one has appeared or gone.
    RemediationProgressView *sheet() const { return screen->sheet()->view(); }
    template <class Display> Display *shown() const
    {
        // Null when the screen shows a display of another kind, so a null check on the result also
        // checks which display the state led to.
        return qobject_cast<Display *>(screen->display());
    }
    QList<Screen> path() const { return environment.navigation()->path(); }

    /// Clicks the shown control with this identifier (a display that was replaced may linger
    /// hidden until it is deleted).
    void click(const QString &objectName)
    {
        QAbstractButton *shownButton = nullptr;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>(objectName))
            if (button->isVisible())
                shownButton = button;
        // A fatal assertion leaves only this helper, and the calling test goes on with its next
        // line. The message therefore names the control that was missing.
        ASSERT_NE(shownButton, nullptr) << objectName.toStdString() << " is not shown";
        QTest::mouseClick(shownButton, Qt::LeftButton);
    }

    /// How the fix in the sheet will end: every mise step's login zsh, and the ~/.zprofile write.
    void scriptEnding(Ending ending)
    {
        // Call this before the fix starts. It changes nothing on the screen, only how the fakes
        // will answer.
        switch (ending) {
        case Ending::success:
            fakes.zshEnds({ QStringLiteral("mise: done") }, 0);
            break;
        case Ending::failure:
            fakes.zshEnds({ QStringLiteral("mise: no such version") }, 1);
            // Both ways to fail are prepared, since the caller does not say which kind of fix
            // comes. A mise step fails by its exit code 1, and the fix that edits ~/.zprofile
            // fails when the new file is staged.
            fakes.fs->failOn(test::FileOperation::stageFile, zprofile);
            break;
        case Ending::cancel:
            // The command prints one line and then stays alive. endSheet waits for that line
            // before it presses Cancel, so the cancel meets a running command.
            fakes.zshKeepsRunning(QStringLiteral("mise: working"));
            break;
        }
    }

    /// Holds the verifier's two login shells until their run is stopped, so that `verifying`
    /// stays on screen.
    void holdVerifier()
    {
        fakes.process->onRun(
            [](const ProcessCall &call) {
                // Compares the whole argument lists, so other login shells, such as those of a
                // mise step, are not held.
                return call.executable == u"/bin/zsh"
                    && (call.arguments == test::javaVersionCheck
                        || call.arguments == test::javaHomeCheck);
            },
            [latch = heldVerifier](const ProcessCall &call) {
                // Nothing opens this latch, so the wait ends only through the stop request of the
                // run. The handler shares ownership of its latch, and a new heldVerifier for the
                // next round leaves it untouched.
                latch->wait(call.stop);
                return ProcessResult {};
            });
    }

    /// Ends the sheet's fix as a user does, with its buttons, and waits for the sheet to close.
    void endSheet(Ending ending)
    {
        RemediationProgressView *view = sheet();
        ASSERT_NE(view, nullptr);
        // A fix that runs a command has a streaming view, and the one that edits ~/.zprofile has a
        // diff sheet instead. Each has its own sign of being ready and its own button labels.
        if (StreamingRemediationView *run = view->streamingView()) {
            if (ending == Ending::cancel) {
                ASSERT_TRUE(test::waitUntil([&] { return !run->lines().isEmpty(); }));
                test::clickButton(view, QStringLiteral("Cancel"));
            } else {
                // The closing buttons belong to a finished run, so the end is awaited first. The
                // label after a success depends on the fix and is taken from the view rather than
                // repeated here.
                ASSERT_TRUE(test::waitUntil([&] { return run->isRunOver(); }));
                test::clickButton(view,
                    ending == Ending::success
                        ? StreamingRemediationView::confirmLabel(run->remediation())
                        : QStringLiteral("Close"));
            }
        } else {
            ZprofileDiffSheet *diff = view->diffSheet();
            ASSERT_NE(diff, nullptr);
            // The preview arrives some time after the sheet has opened, and there is nothing to
            // apply or to cancel before it is there.
            ASSERT_TRUE(test::waitUntil([&] { return diff->preview().has_value(); }));
            if (ending == Ending::cancel) {
                test::clickButton(view, QStringLiteral("Cancel"));
            } else {
                test::clickButton(view, QStringLiteral("Apply"));
                // Apply does not close the sheet. It is followed by a second press, on a button
                // whose label tells whether the write succeeded.
                test::clickButton(view,
                    ending == Ending::success ? QStringLiteral("Continue to verify")
                                              : QStringLiteral("Close"));
            }
        }
        // The screen's own record of the fix is awaited, not just the button press, so callers may
        // check the state that follows as soon as this returns.
        ASSERT_TRUE(test::waitUntil([&] { return !screen->sheetRemediation().has_value(); }));
    }

    /// From a D1 verdict: install Java 25 (it succeeds), and see the verification ask for
    /// JAVA_HOME.
    void reachJavaHomeFollowUp()
    {
        // Matches the install alone. In a round that is to fail or be cancelled, scriptEnding has
        // already set another answer for login shells, and the install still has to succeed so
        // that the follow-up can be reached at all.
        fakes.process->onStream(isMiseInstall, { QStringLiteral("mise: installed") }, 0);
        // Scripted before the click, because the verification starts by itself once the sheet is
        // confirmed.
        test::scriptVerifier(*fakes.process, needsJavaHome);
        click(QStringLiteral("diagnosis-d1-install-chosen"));
        endSheet(Ending::success);
        ASSERT_TRUE(test::waitUntil([&] { return state().is<State::Verified>(); }));
        ASSERT_EQ(shown<VerifyResultView>()->status(), VerifyResultView::Status::needsJavaHome);
    }

    std::unique_ptr<QWidget> window;
    DiagnoseView *screen = nullptr;
    // Shared with the handler that holdVerifier installs, which may still be waiting on it in
    // another thread when a round ends.
    std::shared_ptr<test::CommandLatch> heldVerifier = std::make_shared<test::CommandLatch>();
};

// Five roads times three endings make fifteen rounds, each with its own fakes, environment and
// window. A round checks the screen while the sheet is open, then again after it has closed.
TEST_F(DiagnoseScreen, every_fix_it_opens_ends_in_verifying_in_an_error_or_back_at_its_verdict)
{
    // Each road into the sheet, with the fix it opens and what it records.
    struct Road {
        const char *name;
        SystemProfile startUp;
        std::function<void()> start;
        Remediation fix;
        // What the screen remembers when the fix starts. Exactly one of d1 and d2 is set on each
        // road: an install goes to d1, while setting JAVA_HOME or keeping the legacy Java goes to
        // d2.
        Diagnosis last;
        std::optional<Remediation> d1;
        std::optional<Remediation> d2;
        qsizetype applied = 1; // "remediation_applied" events up to the sheet
    };
    // Setting JAVA_HOME names the full version of a JDK that is already there, so 21.0.2 becomes
    // temurin-21.0.2 and its path goes along. An install names only the major version, as in
    // temurin-17.
    const Remediation useMise
        = Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21.0.2"), modern.path };
    const Remediation install17 = Remediation::InstallViaMise { QStringLiteral("temurin-17") };
    const Remediation keep = Remediation::KeepCurrentLegacyJava { legacy.path };
    const Remediation use17
        = Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-17.0.9"), listed17.path };
    const QList<Road> roads {
        { "D2 proposed fix", miseMac({ modern }),
            [&] { click(QStringLiteral("remediation-primary-button")); }, useMise,
            Diagnosis::D2_HomeUnset { modern }, std::nullopt, useMise },
        { "D1 install", miseMac({}), [&] { click(QStringLiteral("diagnosis-d1-install-chosen")); },
            Remediation::InstallViaMise { QStringLiteral("temurin-25") }, Diagnosis::D1_NoJDK {},
            Remediation::InstallViaMise { QStringLiteral("temurin-25") }, std::nullopt },
        { "D3 install of the chosen 17", miseMac({ legacy }),
            [&] {
                // Moves the chooser away from its initial 25. After a failure or a cancel the new
                // panel must offer 25 again, which shows that the choice made here was not carried
                // over.
                click(QStringLiteral("diagnosis-d3-pick-java-17"));
                click(QStringLiteral("diagnosis-d3-install-chosen"));
            },
            install17, Diagnosis::D3_LegacyOnly { legacy }, install17, std::nullopt },
        { "D3 keep the current Java", miseMac({ legacy }),
            [&] { click(QStringLiteral("diagnosis-d3-keep-legacy")); }, keep,
            Diagnosis::D3_LegacyOnly { legacy }, std::nullopt, keep },
        { "Set JAVA_HOME after an install", miseMac({}),
            [&] {
                // The new profile finds mise and lists 17 before 25: the first one is taken.
                fakes.fs->addFile(QStringLiteral("/Users/tester/.local/bin/mise"), "", true);
                // 25 is the version just installed, yet the fix that follows is for 17.0.9, the
                // first entry. The expected verdict is D2 with that JDK, not the D1 the road began
                // with.
                fakes.listJDKs(
                    { { QStringLiteral("17.0.9"), home17 }, { QStringLiteral("25"), home25 } });
                reachJavaHomeFollowUp();
                QTest::mouseClick(shown<VerifyResultView>()->setJavaHomeButton(), Qt::LeftButton);
                // The other roads open their sheet within the click. This one profiles the Mac
                // again first, so the sheet appears later.
                ASSERT_TRUE(test::waitUntil([&] { return sheet() != nullptr; }));
            },
            use17, Diagnosis::D2_HomeUnset { listed17 }, std::nullopt, use17, 2 },
    };
    const struct {
        const char *name;
        Ending ending;
    } endings[] = {
        { "success", Ending::success },
        { "failure", Ending::failure },
        { "cancel", Ending::cancel },
    };

    for (const Road &road : roads) {
        for (const auto &e : endings) {
            SCOPED_TRACE(std::string(road.name) + ", " + e.name);
            // New fakes drop the scripted answers and recorded commands of the last round. They
            // also drop the ~/.zshrc the fixture's constructor added, so it has to be written
            // again.
            fakes = test::RemediationFakes();
            fakes.fs->addFile(
                QStringLiteral("/Users/tester/.zshrc"), "eval \"$(mise activate zsh)\"\n");
            ViewEnvironment env(fakes.services(), nullptr);
            recorded.clear();
            heldVerifier = std::make_shared<test::CommandLatch>();
            scriptEnding(e.ending);
            open(road.startUp, &env);
            ASSERT_TRUE(state().is<State::Diagnosed>());

            road.start();
            // The sheet's fix and the screen's state are two records of the same thing and have to
            // agree while the sheet is open.
            ASSERT_EQ(screen->sheetRemediation(), std::optional<Remediation>(road.fix));
            EXPECT_EQ(state(), State(State::Remediating { road.fix }));
            // Behind the sheet: the verdict the fix started from, on a panel of its own.
            auto *behind = shown<DiagnosisDetailView>();
            ASSERT_NE(behind, nullptr);
            EXPECT_EQ(behind->diagnosis(), road.last);
            EXPECT_EQ(recorded.names().count(QStringLiteral("remediation_applied")), road.applied);
            // Held only now, since the last road needs a verifier that answers while it is still
            // on its way to the sheet. Without the hold, the verification could finish before the
            // Verifying state is checked.
            if (e.ending == Ending::success)
                holdVerifier();

            endSheet(e.ending);

            EXPECT_EQ(sheet(), nullptr);
            EXPECT_EQ(screen->lastDiagnosis(), std::optional<Diagnosis>(road.last));
            EXPECT_EQ(screen->lastD1Remediation(), road.d1);
            EXPECT_EQ(screen->lastD2Remediation(), road.d2);
            // Cancelling, and going back from an error, both rebuild the verdict from the three
            // remembered values checked above. Losing one of them would change the panel the user
            // returns to.
            const State backAtVerdict = State::Diagnosed { road.last, road.d1, road.d2 };
            switch (e.ending) {
            case Ending::success:
                EXPECT_EQ(state(), State(State::Verifying { road.fix }));
                ASSERT_NE(shown<VerifyScaffold>(), nullptr);
                EXPECT_EQ(shown<VerifyScaffold>()->remediation(), road.fix);
                break;
            case Ending::failure: {
                const auto *error = state().as<State::Error>();
                ASSERT_NE(error, nullptr);
                // Keeping the legacy Java writes a file and has no exit code, so its message is
                // not compared word for word. The check below still demands some explanation for
                // it.
                if (!road.fix.is<Remediation::KeepCurrentLegacyJava>()) {
                    // The tool's own last line goes with it, as it stands.
                    EXPECT_EQ(error->message,
                        StreamingRemediationView::failureMessage(
                            1, QStringLiteral("mise: no such version")));
                }
                ASSERT_NE(shown<ErrorScaffold>(), nullptr);
                EXPECT_FALSE(
                    shown<ErrorScaffold>()->scaffold()->explainerLabel()->text().isEmpty());
                QTest::mouseClick(shown<ErrorScaffold>()->backButton(), Qt::LeftButton);
                EXPECT_EQ(state(), backAtVerdict);
                break;
            }
            case Ending::cancel:
                EXPECT_EQ(state(), backAtVerdict);
                break;
            }
            if (e.ending != Ending::success) {
                // A new panel, from its initial state: a chooser shows 25 again.
                auto *panel = shown<DiagnosisDetailView>();
                ASSERT_NE(panel, nullptr);
                // Only the addresses are compared. The earlier panel is not read any more, as it
                // may be deleted once it has been replaced.
                EXPECT_NE(panel, behind);
                EXPECT_EQ(panel->diagnosis(), road.last);
                EXPECT_EQ(panel->panelState(), DiagnosisDetailView::initialState(&env));
                // A D2 panel has no install button, so there is no label to compare for it. The D1
                // and D3 panels have one.
                if (panel->installButton()) {
                    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Install Java 25"));
                }
            }
            // The environment of this round is a local variable and ends with the loop body. The
            // window and whatever still waits for deletion must go before it.
            window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(DiagnoseScreen, tells_where_the_flow_stands_and_shows_the_tools_own_cause_on_the_error)
{
    using AT = test::AssistiveTechnology;
    // Listens from before the window opens, or the announcement of the first verdict would be
    // missed.
    AT reader;
    scriptEnding(Ending::failure);
    open(miseMac({}));
    ASSERT_TRUE(test::waitUntil([&] { return state().is<State::Diagnosed>(); }));
    const QString verdict = Diagnosis(Diagnosis::D1_NoJDK {}).title();
    EXPECT_EQ(screen->status(), verdict);
    EXPECT_TRUE(reader.announcedHeadings().contains(verdict));

    click(QStringLiteral("diagnosis-d1-install-chosen"));
    EXPECT_EQ(screen->status(), verdict) << "the panel behind the sheet tells nothing new";
    endSheet(Ending::failure);
    ASSERT_NE(shown<ErrorScaffold>(), nullptr);
    EXPECT_EQ(screen->status(), QStringLiteral("Something went wrong"));
    // The window is the key window again once its sheet has gone, as on the Mac; the new
    // screen's title has the focus.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(AT::focused(window.get()),
        QStringList { AT::describe(QAccessible::Heading, QStringLiteral("Something went wrong")) });
    const QStringList told = reader.toldStatuses();
    // An empty list gives an empty string here instead of an access out of range, so the
    // comparison fails cleanly when nothing was told.
    EXPECT_EQ(told.value(told.size() - 1), QStringLiteral("Something went wrong"));
    EXPECT_LT(told.indexOf(verdict), told.indexOf(QStringLiteral("Something went wrong")));

    // The failure message, then the tool's own last line as it stands.
    ErrorScaffold *error = shown<ErrorScaffold>();
    EXPECT_EQ(test::shownText(error->scaffold()->explainerLabel()),
        QStringLiteral("Install failed (exit code 1). The article at Corbelle may help.\n"
                       "mise: no such version"));
    // Its own "Back" says where it goes, apart from the window's back control.
    EXPECT_EQ(error->backButton()->text(), QStringLiteral("Back"));
    QAccessibleInterface *back
        = AT::find(window.get(), QAccessible::Button, QStringLiteral("Back to the diagnosis"));
    ASSERT_NE(back, nullptr);
    // Qt presses a push button for assistive technology as a short animated click.
    ASSERT_TRUE(AT::act(back, QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(test::waitUntil([&] { return state().is<State::Diagnosed>(); }));
    EXPECT_EQ(screen->status(), verdict);
    EXPECT_EQ(
        AT::focused(window.get()), QStringList { AT::describe(QAccessible::Heading, verdict) });
}

// A tooling fix skips the Verifying state: a success leads straight to Completed, and the button
// there continues with the surface of the verdict the fix started from, D4 in both cases.
TEST_F(DiagnoseScreen, a_tooling_install_is_done_without_a_check_and_continues_with_the_verdict)
{
    const struct {
        const char *name;
        Remediation fix;
        std::function<void()> script;
    } cases[] = {
        { "Homebrew", Remediation::InstallHomebrew {},
            [&] {
                fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
                    { QStringLiteral("==> Installation successful!") }, 0);
            } },
        { "Warp", Remediation::InstallWarpViaBrew { QStringLiteral("warp") },
            [&] {
                // The brew executable has to exist on the fake disk as well as answer, because the
                // fix runs it by its path.
                fakes.fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "", true);
                fakes.process->onStream(
                    FakeProcessRunner::executable(QStringLiteral("/opt/homebrew/bin/brew")),
                    { QStringLiteral("🍺  warp was successfully installed!") }, 0);
            } },
    };
    const Diagnosis allSet = Diagnosis::D4_ModernHomeSet { modern };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's environment, so the audit pushed by the first one would
        // still be on the path in the second.
        environment.navigation()->setPath({});
        c.script();
        open(miseMac({ modern }, home21));
        ASSERT_EQ(state(), State(State::Diagnosed { allSet, std::nullopt, std::nullopt }));

        // No verdict's panel offers these fixes; the audit stages do.
        screen->startRemediation(c.fix, allSet, std::nullopt, std::nullopt);
        endSheet(Ending::success);

        EXPECT_EQ(
            state(), State(State::Completed { StreamingRemediationView::successMessage(c.fix) }));
        ASSERT_NE(shown<CompletedScaffold>(), nullptr);
        // An install is streamed and the verifier's checks are plain runs, so a streamed last
        // command means nothing was checked after it.
        EXPECT_TRUE(fakes.process->calls().last().streamed) << "no verifier ran";
        QTest::mouseClick(shown<CompletedScaffold>()->continueButton(), Qt::LeftButton);
        EXPECT_EQ(path(), audit(allSet.completionSurface()));
    }
}

// The new profile finds no JDK here, so there is no home to set. The button then leads to the
// audit with the D1 surface and opens no sheet.
TEST_F(DiagnoseScreen, set_java_home_without_a_jdk_profiles_once_then_continues_to_the_audit)
{
    open(miseMac({}));
    reachJavaHomeFollowUp();
    test::CommandLatch reprofile;
    // Installed only after the follow-up is reached. It stops the new profile at one of its
    // commands, which gives the test time to look at the screen while the work is going on.
    fakes.process->onRun(
        FakeProcessRunner::exactly(QStringLiteral("/usr/bin/uname"), { QStringLiteral("-m") }),
        [&reprofile](const ProcessCall &call) {
            reprofile.wait(call.stop);
            return ProcessResult { 0, QStringLiteral("arm64\n"), QString() };
        });
    const auto unameCalls = [&] {
        qsizetype count = 0;
        // A profile runs uname once, so this count is the number of profiles taken. The start-up
        // profile was handed in ready-made and adds nothing to it.
        for (const ProcessCall &call : fakes.process->calls())
            count += call.executable == u"/usr/bin/uname" ? 1 : 0;
        return count;
    };
    QPushButton *setJavaHome = shown<VerifyResultView>()->setJavaHomeButton();
    ASSERT_NE(setJavaHome, nullptr);
    const QStringList before = recorded.names();

    QTest::mouseClick(setJavaHome, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return reprofile.held() == 1; }));
    EXPECT_TRUE(screen->isSettingJavaHome());
    EXPECT_FALSE(setJavaHome->isEnabled());
    test::saveLaidOutScreenshot(window.get(), QStringLiteral("diagnose-setting-java-home"));
    // A second press, and one that was already queued when the button was disabled.
    QTest::mouseClick(setJavaHome, Qt::LeftButton);
    screen->setJavaHomeAfterInstall();
    // Nothing may be pushed while the profile is still held, since only its result decides between
    // a sheet and the audit.
    EXPECT_EQ(path(), QList<Screen> {});

    reprofile.open();
    ASSERT_TRUE(test::waitUntil([&] { return !path().isEmpty(); }));

    EXPECT_EQ(unameCalls(), 1) << "one press, one profile";
    EXPECT_EQ(path(), audit(Diagnosis(Diagnosis::D1_NoJDK {}).completionSurface()));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(recorded.names(), before) << "no fix was applied";
    // The audit is pushed on top and the screen beneath keeps its verification result, so the back
    // control returns to it.
    EXPECT_TRUE(state().is<State::Verified>());
    EXPECT_FALSE(screen->isSettingJavaHome());
    EXPECT_TRUE(setJavaHome->isEnabled()) << "usable again after the back control";
    // The profile taken for the button has replaced the earlier one, and it lists no JDK because
    // this test scripted none.
    EXPECT_TRUE(screen->freshProfile()->javaState.installedJDKs.isEmpty());
}

TEST_F(DiagnoseScreen, the_whole_java_home_follow_up_sends_its_events_in_order)
{
    fakes.fs->addFile(QStringLiteral("/Users/tester/.local/bin/mise"), "", true);
    fakes.listJDKs({ { QStringLiteral("17.0.9"), home17 } });
    scriptEnding(Ending::success);
    open(miseMac({}));
    reachJavaHomeFollowUp();
    QTest::mouseClick(shown<VerifyResultView>()->setJavaHomeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet() != nullptr; }));
    // The verifier gets a new answer between the two fixes: now a home is reported, so the second
    // verification passes without another offer. It has to be in place before the sheet closes, as
    // the check begins right then.
    test::scriptVerifier(*fakes.process, { temurin25, 0, home17 });
    endSheet(Ending::success);
    ASSERT_TRUE(test::waitUntil([&] { return state().is<State::Verified>(); }));
    EXPECT_EQ(shown<VerifyResultView>()->status(), VerifyResultView::Status::passed);
    click(QStringLiteral("continue-to-audit"));

    const QString install = QStringLiteral("mise:temurin-25");
    const QString useJava17 = QStringLiteral("mise-home:temurin-17.0.9");
    QList<std::pair<QString, JSONValue>> received;
    for (const test::RecordedEvents::Event &event : recorded.events()) {
        // Takes the first of three keys that the event has: remediation_id, then
        // first_remediation_id, then screen. The offered follow-up is thus listed with
        // mise:temurin-25 and a chooser with d1, while an event with none of them gets a null
        // value.
        const JSONValue id = event.data.value(QStringLiteral("remediation_id"),
            event.data.value(QStringLiteral("first_remediation_id"),
                event.data.value(QStringLiteral("screen"))));
        received.append({ event.name, id });
    }
    // The chooser is reported twice because the verdict behind the open sheet is a new panel.
    // diagnosis_reached comes once, so the profile taken for JAVA_HOME does not count as another
    // diagnosis. The first verify_passed is sent although the home is unset, and the offer follows
    // it.
    const QList<std::pair<QString, JSONValue>> expected {
        { QStringLiteral("diagnosis_reached"), JSONValue() },
        { QStringLiteral("chooser_shown"), JSONValue(QStringLiteral("d1")) },
        { QStringLiteral("remediation_applied"), JSONValue(install) },
        { QStringLiteral("chooser_shown"), JSONValue(QStringLiteral("d1")) },
        { QStringLiteral("remediation_completed"), JSONValue(install) },
        { QStringLiteral("verify_passed"), JSONValue() },
        { QStringLiteral("verify_offered_followup"), JSONValue(install) },
        { QStringLiteral("remediation_applied"), JSONValue(useJava17) },
        { QStringLiteral("remediation_completed"), JSONValue(useJava17) },
        { QStringLiteral("verify_passed"), JSONValue() },
    };
    EXPECT_EQ(received, expected);
    EXPECT_EQ(path().size(), 1);
}

TEST_F(DiagnoseScreen, with_a_next_step_question_every_continue_asks_it_instead_of_the_audit)
{
    ProductConfig withQuestion = ProductConfig::java();
    withQuestion.nextStepPrompt = test::promptsProduct().nextStepPrompt;
    const Diagnosis allSet = Diagnosis::D4_ModernHomeSet { modern };
    // Inside this test the name audit means this lambda, which builds the same path as the
    // function of that name above.
    const auto audit = [](CompletionSurface surface) {
        return QList<Screen> { Screen::Audit { AuditContext { .entry = AuditEntry::heuristic,
            .completionSurface = surface,
            .qora = std::nullopt } } };
    };
    // Each way on, and the audit it leads to without the question.
    const struct {
        const char *name;
        std::function<void()> reach;
        QList<Screen> withoutQuestion;
    } ways[] = {
        { "the verdict's panel", [] {}, audit(allSet.completionSurface()) },
        { "Done",
            [&] {
                fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
                    { QStringLiteral("==> Installation successful!") }, 0);
                screen->startRemediation(
                    Remediation::InstallHomebrew {}, allSet, std::nullopt, std::nullopt);
                endSheet(Ending::success);
            },
            audit(allSet.completionSurface()) },
        // A result reached without a recorded verdict continues as after a fix.
        { "the verification result",
            [&] {
                // The state is set directly, so no fix has run and no verdict is remembered. The
                // surface then cannot come from a verdict and is the post-fix prompt.
                screen->viewModel()->setState(
                    State::Verified { Remediation::InstallViaPKG { 25 }, passing });
            },
            audit(CompletionSurface::Prompt { BuildIntentSurface::postFix }) },
    };
    for (const bool asked : { false, true }) {
        // Lives for one pass of the outer loop. The first pass runs with the product as it is, and
        // in the second the question is in place before any screen is opened.
        std::optional<test::ScopedProductConfig> product;
        if (asked)
            product.emplace(withQuestion);
        for (const auto &way : ways) {
            SCOPED_TRACE(std::string(way.name) + (asked ? ", with the question" : ""));
            environment.navigation()->setPath({});
            open(miseMac({ modern }, home21));
            way.reach();
            // The three displays use the same identifier for their continue button, so one click
            // serves each way.
            click(QStringLiteral("continue-to-audit"));
            EXPECT_EQ(path(), asked ? QList<Screen> { Screen::NextStep {} } : way.withoutQuestion);
        }
    }
}

TEST_F(DiagnoseScreen, a_fixture_profile_is_taken_as_it_is_and_anything_else_profiles_the_mac)
{
    const SystemProfile startUp = miseMac({ modern }, home21);
    const struct {
        const char *name;
        bool fixtureMode;
        std::optional<SystemProfile> startUp;
        bool profiles;
    } cases[] = {
        { "fixture mode with a start-up profile", true, startUp, false },
        { "fixture mode without one", true, std::nullopt, true },
        { "live mode, whatever the start-up profile", false, startUp, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes have an empty list of commands, so the check below sees only what this case
        // ran.
        fakes = test::RemediationFakes();
        AppServices services = fakes.services();
        services.isFixtureMode = c.fixtureMode;
        ViewEnvironment env(services, nullptr);
        recorded.clear();

        open(c.startUp, &env);
        ASSERT_TRUE(test::waitUntil([&] { return state().is<State::Diagnosed>(); }));

        // No command at all may run when the start-up profile is taken. In the other two cases at
        // least one must have.
        EXPECT_EQ(fakes.process->calls().isEmpty(), !c.profiles);
        // The fake Mac that the live profile sees has no Java at all.
        const Diagnosis expected = c.profiles ? Diagnosis(Diagnosis::D1_NoJDK {})
                                              : Diagnosis(Diagnosis::D4_ModernHomeSet { modern });
        EXPECT_EQ(state().as<State::Diagnosed>()->diagnosis, expected);
        ASSERT_TRUE(screen->freshProfile().has_value());
        if (!c.profiles) {
            EXPECT_EQ(*screen->freshProfile(), startUp);
        }
        EXPECT_EQ(recorded.names().count(QStringLiteral("diagnosis_reached")), 1);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DiagnoseScreen, an_install_without_any_profile_does_nothing_at_all)
{
    // Fixture mode without a start-up profile, before the screen has profiled: no profile yet.
    DiagnoseView unshown(&environment);
    const State d1 = State::Diagnosed { Diagnosis::D1_NoJDK {}, std::nullopt, std::nullopt };
    unshown.viewModel()->setState(d1);
    // Cleared after the state is set, since showing that state may send events of its own. What is
    // recorded from here on comes from the install call.
    recorded.clear();

    unshown.installChosenMajor(25, Diagnosis::D1_NoJDK {});

    EXPECT_EQ(unshown.viewModel()->state(), d1);
    EXPECT_FALSE(unshown.sheetRemediation().has_value());
    EXPECT_EQ(unshown.sheet()->view(), nullptr);
    // Without a profile the call must stop before it remembers the verdict, or the screen would
    // hold a verdict for a fix that never started.
    EXPECT_FALSE(unshown.lastDiagnosis().has_value());
    EXPECT_TRUE(recorded.names().isEmpty());
}

TEST_F(DiagnoseScreen, back_after_the_audit_shows_the_same_panel_without_a_second_profile)
{
    // A live Mac, as the fakes play it, whose Java is set up: the verdict offers the audit.
    fakes.listJDKs({ { QStringLiteral("21.0.2"), home21 } });
    // The probe is matched by its exact arguments. Its answer is the marker, directly followed by
    // the home and a line break, which makes the profile see JAVA_HOME as set and the verdict D4.
    fakes.process->onRun(QStringLiteral("/bin/zsh"),
        loginShellArguments(markedValueScript(
            QString::fromUtf16(Probes::javaHomeMarker), QStringLiteral("JAVA_HOME"))),
        { 0, QString::fromUtf16(Probes::javaHomeMarker) + home21 + u'\n', QString() });
    AppServices services = fakes.services();
    services.isFixtureMode = false;
    services.store->set(
        QVariant(true), ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented"));
    QORARootView root(services, std::nullopt);
    root.resize(720, 720);
    root.show();
    const auto unameCalls = [&] {
        qsizetype count = 0;
        for (const ProcessCall &call : fakes.process->calls())
            count += call.executable == u"/usr/bin/uname" ? 1 : 0;
        return count;
    };
    // The root view takes its own profile at the start. Waiting for it keeps its commands apart
    // from those of the diagnose screen in the counts that follow.
    ASSERT_TRUE(test::waitUntil([&] { return root.profile().has_value(); }));
    ASSERT_EQ(unameCalls(), 1) << "the start-up profile";

    QTest::mouseClick(root.welcomeView()->diagnoseButton(), Qt::LeftButton);
    auto *diagnose = qobject_cast<DiagnoseView *>(root.navigationStack()->topScreen());
    ASSERT_NE(diagnose, nullptr);
    ASSERT_TRUE(
        test::waitUntil([&] { return diagnose->viewModel()->state().is<State::Diagnosed>(); }));
    auto *panel = qobject_cast<DiagnosisDetailView *>(diagnose->display());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->diagnosis().is<Diagnosis::D4_ModernHomeSet>());
    // The card appears some time after the panel. It must have been reported before the test
    // leaves the screen, or the later check that it is not reported again would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return panel->npsHost()->didEmitNPSShown(); }));
    ASSERT_EQ(unameCalls(), 2) << "the start-up profile and the screen's one";
    test::clickButton(panel, QStringLiteral("Continue to system audit"));
    // The path holds the diagnose screen and, above it, the audit. The lower one is hidden but
    // stays alive, which is what the way back relies on.
    ASSERT_EQ(root.navigation()->path().size(), 2);
    EXPECT_FALSE(diagnose->isVisible());
    // Whatever the audit screen does runs its course first.
    const auto idle = [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; };
    // Commands run on pool threads, so an idle pool means the audit has added its last one and the
    // counts taken next stay put.
    ASSERT_TRUE(test::waitUntil(idle));
    const qsizetype callsBefore = fakes.process->calls().size();
    const qsizetype eventsBefore = recorded.events().size();

    QTest::mouseClick(root.navigationStack()->backButton(), Qt::LeftButton);

    EXPECT_EQ(root.navigationStack()->topScreen(), diagnose);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(diagnose->display(), panel) << "the same panel, in the state it was left in";
    // The start task runs again when the screen is shown again, so it is the task itself that must
    // notice the verdict is there and not take a second profile.
    EXPECT_EQ(diagnose->startTask()->runCount(), 2);
    ASSERT_TRUE(test::waitUntil(idle));
    // A finished worker may have posted its result to this thread. Handling it now makes sure that
    // late events are counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes.process->calls().size(), callsBefore) << "no second profile";
    // Skips the names recorded before the way back. With 12 events before it, for example, the
    // list starts at the thirteenth.
    const QStringList after = recorded.names().mid(eventsBefore);
    EXPECT_FALSE(after.contains(QStringLiteral("diagnosis_reached"))) << "no second diagnosis";
    EXPECT_FALSE(after.contains(QStringLiteral("nps_shown"))) << "the card was shown already";
}

TEST_F(DiagnoseScreen, the_main_thread_keeps_working_while_the_profile_is_held)
{
    // Fixture mode without a start-up profile: only the diagnose screen profiles, and every
    // command of its profile is held until the test lets it go or its run is stopped.
    auto held = std::make_shared<test::CommandLatch>();
    const auto holdEveryCommand = [&](std::shared_ptr<test::CommandLatch> latch) {
        // Matches each command, whatever it is. Once let go, a command ends with exit code 1 and
        // no output, as on a Mac where no tool answers, and the profile still has to lead to a
        // verdict.
        fakes.process->onRun([](const ProcessCall &) { return true; },
            [latch](const ProcessCall &call) {
                latch->wait(call.stop);
                return ProcessResult { 1, QString(), QString() };
            });
    };
    holdEveryCommand(held);
    fakes.store->set(
        QVariant(true), ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented"));
    QORARootView root(fakes.services(), std::nullopt);
    root.resize(720, 720);
    root.show();
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    // Ticks are counted only when the main thread gets back to its event loop, so a blocked main
    // thread shows as a counter that stands still.
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    QTest::mouseClick(root.welcomeView()->diagnoseButton(), Qt::LeftButton);
    auto *diagnose = qobject_cast<DiagnoseView *>(root.navigationStack()->topScreen());
    ASSERT_NE(diagnose, nullptr);
    // All nine wait at the same moment, which is possible only if they run side by side and away
    // from the main thread. The count has to be adjusted when a profile gains or loses a command.
    ASSERT_TRUE(test::waitUntil([&] { return held->held() == 9; })) << held->held();

    // All nine commands are held: the timer ticks on, the screen draws, a click is handled.
    const int before = ticks;
    // Ten ticks of 5 ms take about 50 ms, with all of the commands still held.
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= before + 10; }));
    EXPECT_NE(qobject_cast<ProgressScaffold *>(diagnose->display()), nullptr);
    const QImage progress(
        test::saveLaidOutScreenshot(&root, QStringLiteral("diagnose-progress-in-window")));
    // An image that could not be loaded has no size, so this also shows that the screenshot was
    // written.
    EXPECT_EQ(progress.size(), QSize(720, 720));
    QTest::mouseClick(root.navigationStack()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(root.navigation()->path().isEmpty());
    EXPECT_TRUE(root.welcomeView()->isVisible());
    // Leaving stopped the held commands.
    EXPECT_TRUE(test::waitUntil([&] { return held->held() == 0; }));

    // Once more, and this time the commands are let go: the verdict follows.
    auto released = std::make_shared<test::CommandLatch>();
    // A latch of its own keeps the two visits apart: nine held here are nine commands of the
    // second profile.
    holdEveryCommand(released);
    QTest::mouseClick(root.welcomeView()->diagnoseButton(), Qt::LeftButton);
    // Taken from the stack again, because the pointer from the first visit belongs to a screen
    // that has been left.
    diagnose = qobject_cast<DiagnoseView *>(root.navigationStack()->topScreen());
    ASSERT_NE(diagnose, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return released->held() == 9; }));
    released->open();
    ASSERT_TRUE(
        test::waitUntil([&] { return diagnose->viewModel()->state().is<State::Diagnosed>(); }));
    EXPECT_NE(qobject_cast<DiagnosisDetailView *>(diagnose->display()), nullptr);
    // The first visit ended before its profile did, so it reported no diagnosis and only the
    // second one counts.
    EXPECT_EQ(recorded.names().count(QStringLiteral("diagnosis_reached")), 1);
}

} // namespace
} // namespace qora
