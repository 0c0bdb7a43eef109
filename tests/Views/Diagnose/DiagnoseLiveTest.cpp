// The diagnose screen in the application's root view against real child processes: login shells
// in a temporary home whose PATH finds stand-in tools, and the real file system there.

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Diagnose/DiagnoseView.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Diagnose/VerifyResultView.h"
#include "QORAEngine/Views/Diagnose/VerifyScaffold.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"
#include "tests/Views/Shell/LiveRootTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qora {
namespace {

using namespace std::chrono_literals;
using State = DiagnoseViewModel::State;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A Mac with mise and no Java, as the start-up profile saw it.
SystemProfile miseMacWithoutJava()
{
    SystemProfile profile = test::bareProfile();
    profile.miseExecutable = test::mise;
    return profile;
}

class DiagnoseLive : public test::LiveRootTest {
protected:
    void SetUp() override
    {
        // The base may skip the test, but that only returns from its own SetUp, hence the check
        // that follows.
        LiveRootTest::SetUp();
        if (IsSkipped())
            return;
        // mise is set up in ~/.zshrc already, so no ~/.zshrc change is offered after its step.
        test::writeFile(home + "/.zshrc", "eval \"$(mise activate zsh)\"\n");
        // `activate` exits before the log line and prints nothing, because ~/.zshrc evaluates its
        // output. Other calls are logged with their arguments, one call per line: `mise install
        // java@temurin-25` appends "install java@temurin-25" and prints "mise install done".
        standIn("mise",
            "[ \"$1\" = activate ] && exit 0\n"
            "echo \"$@\" >> '"
                + folder.filePath("mise-calls").toUtf8() + "'\necho \"mise $1 done\"\n");
    }

    QORARootView *showRoot(const std::optional<SystemProfile> &startUp)
    {
        return LiveRootTest::showRoot(startUp, true);
    }

    // Needs the welcome screen in front. Returns null if the click led to some other screen, so
    // callers must check the result before using it.
    DiagnoseView *openDiagnose()
    {
        QTest::mouseClick(root->welcomeView()->diagnoseButton(), Qt::LeftButton);
        return qobject_cast<DiagnoseView *>(root->navigationStack()->topScreen());
    }
};

TEST_F(DiagnoseLive, from_diagnose_java_through_the_fix_and_its_check_to_the_audit)
{
    // After the fix, a new login shell finds Java 25 and its JAVA_HOME.
    standIn("java", "echo 'openjdk version \"25\" 2025-09-16 LTS' >&2\n");
    test::writeFile(home + "/.zshenv",
        "export PATH=\"" + bin.toUtf8() + ":$PATH\"\nexport JAVA_HOME=/opt/temurin-25\n");
    showRoot(miseMacWithoutJava());

    DiagnoseView *diagnose = openDiagnose();
    ASSERT_NE(diagnose, nullptr);
    ASSERT_TRUE(
        test::waitUntil([&] { return diagnose->viewModel()->state().is<State::Diagnosed>(); }));
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("diagnose-journey-verdict"));
    QTest::mouseClick(root->findChild<QPushButton *>(QStringLiteral("diagnosis-d1-install-chosen")),
        Qt::LeftButton);

    RemediationProgressView *sheet = diagnose->sheet()->view();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->streamingView(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->streamingView()->isRunOver(); }, 30s));
    // The run's output is added to the failure message, since an exit code alone would not tell
    // which step went wrong.
    EXPECT_EQ(sheet->streamingView()->exitCode(), std::optional<std::int32_t>(0))
        << sheet->streamingView()->lines().join(u'\n').toStdString();
    // The verdict stays behind the sheet while the fix runs.
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("diagnose-remediating"));
    test::saveLaidOutScreenshot(sheet, QStringLiteral("diagnose-remediating-sheet"));
    test::clickButton(sheet, QStringLiteral("Continue to verify"));

    // The check starts login shells of its own, so this wait gets the same generous limit as the
    // fix.
    ASSERT_TRUE(
        test::waitUntil([&] { return diagnose->viewModel()->state().is<State::Verified>(); }, 30s));
    auto *result = qobject_cast<VerifyResultView *>(diagnose->display());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status(), VerifyResultView::Status::passed);
    test::saveLaidOutScreenshot(root.get(), QStringLiteral("diagnose-journey-result"));
    // Taken before the click, so that events sent by the audit screen cannot get into the
    // comparison below.
    const QStringList sentByTheFlow = recorded.names();
    test::clickButton(result, QStringLiteral("Continue to system audit"));

    // Compares the whole log: a missing, repeated or reordered command fails, and so would a
    // logged `activate`.
    EXPECT_EQ(readAll(folder.filePath("mise-calls")),
        QByteArray("install java@temurin-25\nuse -g java@temurin-25\n"));
    // The diagnose screen stays on the path beneath the audit, and the audit's context carries the
    // completion surface of the diagnosis that was fixed.
    EXPECT_EQ(root->navigation()->path(),
        (QList<Screen> { Screen::Diagnose {},
            Screen::Audit { AuditContext { .entry = AuditEntry::heuristic,
                .completionSurface = Diagnosis(Diagnosis::D1_NoJDK {}).completionSurface(),
                .qora = std::nullopt } } }));
    EXPECT_NE(root->navigationStack()->topScreen(), diagnose) << "the audit is on screen";
    EXPECT_EQ(sentByTheFlow,
        (QStringList { "app_launched", "diagnosis_reached", "chooser_shown", "remediation_applied",
            "chooser_shown", "remediation_completed", "verify_passed" }));
}

// Runs one scenario per kind of background work: reach the phase, wait until its login shells
// exist, leave the screen, then check that the screen is gone, its work has ended and no
// unexpected event was sent. Each phase builds its own root view, so none depends on the one
// before.
TEST_F(DiagnoseLive, the_back_control_leaves_no_child_running_and_nothing_calls_back)
{
    holdLoginShells();
    runner->live().terminationGrace = 200ms;
    const struct {
        const char *name;
        std::optional<SystemProfile> startUp; // none: the screen profiles the Mac
        std::function<void(DiagnoseView *)> reach;
        qsizetype shells;
        bool sheet; // the back control cannot be reached over the sheet: the path is cut instead
    } phases[] = {
        { "profiling", std::nullopt, [](DiagnoseView *) {}, 1, false },
        { "verifying", miseMacWithoutJava(),
            [](DiagnoseView *screen) {
                // Enters the state directly, without running a fix first. Two shells are expected
                // because the verifier starts one for `java -version` and one for JAVA_HOME.
                screen->viewModel()->setState(
                    State::Verifying { Remediation::InstallViaPKG { 25 } });
            },
            2, false },
        { "setting JAVA_HOME", miseMacWithoutJava(),
            [](DiagnoseView *screen) {
                // Java 25 answers with exit code 0 but JAVA_HOME is unset, the case in which the
                // result's button for setting it is of use. Clicking that button starts the one
                // shell expected here.
                screen->viewModel()->setState(State::Verified { Remediation::InstallViaPKG { 25 },
                    { QStringLiteral("openjdk version \"25\""), 0, std::nullopt } });
                auto *result = qobject_cast<VerifyResultView *>(screen->display());
                // A failed ASSERT only leaves this lambda, not the test. The phase then goes on to
                // the wait for its shells.
                ASSERT_NE(result, nullptr);
                QTest::mouseClick(result->setJavaHomeButton(), Qt::LeftButton);
            },
            1, false },
        { "running a fix in the sheet", miseMacWithoutJava(),
            [](DiagnoseView *screen) {
                screen->installChosenMajor(25, Diagnosis::D1_NoJDK {});
                ASSERT_NE(screen->sheet()->view(), nullptr);
            },
            1, true },
    };
    for (const auto &phase : phases) {
        SCOPED_TRACE(phase.name);
        // Shells of the previous phase must not count towards this phase's expected number.
        forgetLoginShells();
        showRoot(phase.startUp);
        // A QPointer turns null when the screen is destroyed, which is what is checked further
        // down. A plain pointer would dangle and could not show it.
        QPointer<DiagnoseView> diagnose = openDiagnose();
        ASSERT_FALSE(diagnose.isNull());
        phase.reach(diagnose);
        // Going back before the children exist would prove nothing about stopping them, so the
        // phase waits for the exact number first.
        ASSERT_TRUE(test::waitUntil([&] { return loginShells().size() == phase.shells; }, 30s))
            << "the login shells never started";
        // Opening the screen and reaching the phase may send events of their own; only those after
        // this point are compared.
        const qsizetype eventsBefore = recorded.events().size();

        if (phase.sheet)
            root->navigationStack()->goBack();
        else
            QTest::mouseClick(root->navigationStack()->backButton(), Qt::LeftButton);

        EXPECT_TRUE(root->welcomeView()->isVisible());
        // The stack drops the screen once the back control's click has been handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Holds only after the explicit flush above: the test runs outside QApplication::exec(),
        // where a deleteLater() may otherwise stay pending.
        ASSERT_TRUE(diagnose.isNull());
        // Whatever was under way has wound down, and nobody heard of it.
        ASSERT_TRUE(everythingWoundDown());
        // Delivers what worker threads queued while winding down. A late callback would then show
        // up in the events or the path checked next.
        QCoreApplication::processEvents();
        // Cutting off a running fix is reported once as canceled; leaving in the other three
        // phases must send nothing.
        EXPECT_EQ(eventNamesSince(eventsBefore),
            phase.sheet ? QStringList { QStringLiteral("remediation_canceled") } : QStringList {});
        EXPECT_EQ(root->navigation()->path(), QList<Screen> {});
        // The root goes, with its deferred deletes flushed, before the next phase builds another,
        // so no old widget lives on into it.
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace qora
