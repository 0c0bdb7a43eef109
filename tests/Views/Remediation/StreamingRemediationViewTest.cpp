// The streaming remediation screen: texts, the button row of each state, the terminal usage event,
// cancelling, and the ~/.zshrc change.

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace qora {
namespace {

using test::FakeProcessRunner;
using test::ProcessCall;
using Outcome = StreamingRemediationView::Outcome;

// Lies in the home folder that the default fake file system reports, which is why the panel texts
// below name the same path.
const QString zshrc = QStringLiteral("/Users/tester/.zshrc");

// Builds the screen over the fixture's fakes and collects what it reports. A test scripts the
// processes and files first, then calls `screen`, then runs it. The view is a member of this
// class, so it is destroyed before the environment and the fakes in the base class that it points
// to.
class StreamingScreen : public test::RemediationTest {
protected:
    // Each call replaces the view of the call before, so a reference from an earlier call must not
    // be used afterwards. The outcomes and the recorded events are kept, and tests that loop over
    // cases clear them by hand.
    StreamingRemediationView &screen(const Remediation &remediation)
    {
        m_view = std::make_unique<StreamingRemediationView>(&environment, remediation,
            [this](const Outcome &outcome) { outcomes.append(outcome); });
        // A fixed size keeps the layout, and with it the screenshots and the scrolling checks,
        // independent of the size hint.
        m_view->resize(620, 460);
        return *m_view;
    }

    void zshEnds(const QStringList &lines, std::int32_t code) { fakes.zshEnds(lines, code); }
    void brewEnds(const QStringList &lines, std::int32_t code)
    {
        // The file has to exist for Homebrew to be found; without it the run ends with -1, as the
        // "no Homebrew" case below shows. The script that follows matches on the executable alone,
        // so every brew command gets the same lines and exit code.
        fakes.fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "", true);
        fakes.process->onStream(
            FakeProcessRunner::executable(QStringLiteral("/opt/homebrew/bin/brew")), lines, code);
    }

    // Empty when neither of the two progress texts is visible. A label that exists but is hidden
    // does not count.
    QString statusText() const
    {
        for (const QLabel *label : m_view->findChildren<QLabel *>())
            if (label->isVisibleTo(m_view.get())
                && (label->text() == u"Running…" || label->text() == u"Canceling…"))
                return label->text();
        return {};
    }
    QStringList shownTexts() const { return test::visibleTexts(m_view.get()); }
    /// `pattern` with 1 to `count` filled in.
    void click(const QString &text) { test::clickButton(m_view.get(), text); }

    // In the order reported, so a test can check both that the screen is still waiting (empty) and
    // that it reported exactly once.
    QList<Outcome> outcomes;

private:
    std::unique_ptr<StreamingRemediationView> m_view;
};

// The view is built but never shown, so no run starts and no process needs a script. The labels
// can still be read because visibility is judged relative to the view.
TEST_F(StreamingScreen, the_header_names_the_fix_with_its_payload_and_plain_subtitles)
{
    struct Case {
        Remediation remediation;
        QString title;
        QString subtitle;
    };
    const QList<Case> cases {
        { Remediation::InstallViaPKG { 25 }, QStringLiteral("Installing Temurin 25 (direct PKG)"),
            QStringLiteral(
                "We'll download the Temurin installer from Adoptium, verify its checksum, "
                "and ask macOS for permission to install.") },
        { Remediation::InstallViaPKGThenJEnv { 21 },
            QStringLiteral("Installing Temurin 21 and registering with jEnv"),
            QStringLiteral(
                "PKG install first, then `jenv add` and `jenv global`. macOS will ask for "
                "your password for the installer step.") },
        // The placeholder stays as it is, backticks included.
        { Remediation::InstallViaSDKMAN { QStringLiteral("21-tem") },
            QStringLiteral("Installing Temurin via SDKMAN"),
            QStringLiteral("Running `sdk install java <X>-tem` via your login zsh.") },
        { Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") },
            QStringLiteral("Setting JAVA_HOME via Mise"),
            QStringLiteral("Running `mise use -g java@temurin-<X>` and ensuring `~/.zshrc` "
                           "activates Mise.") },
    };
    for (const Case &c : cases) {
        StreamingRemediationView &view = screen(c.remediation);
        const QStringList texts = shownTexts();
        // Stops the test before the two indexed reads below when there are too few labels.
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[0], c.title);
        EXPECT_EQ(texts[1], c.subtitle);
        EXPECT_EQ(view.objectName(), QStringLiteral("remediation-progress"));
    }
}

// Covers runs of one and of two phases. Each has to send a single event, wait for its button, and
// report its message only after the click.
TEST_F(StreamingScreen, a_run_ending_with_0_reports_completed_once_and_success_on_confirm)
{
    fakes.fs->addFile(QStringLiteral("/Users/tester/.sdkman/bin/sdkman-init.sh"), "");
    // All the tools are scripted up front, since a case may use more than one: installing Homebrew
    // goes through bash and the cask that follows goes through brew.
    brewEnds({ QStringLiteral("==> Installing") }, 0);
    fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
        { QStringLiteral("==> Installation successful!") }, 0);
    zshEnds({ QStringLiteral("Done") }, 0);
    struct Case {
        Remediation remediation;
        QString confirm;
        QString message;
    };
    // The cases that set up Java lead on to a verification and say "Continue to verify"; Homebrew
    // alone and the Warp cases say just "Continue".
    const QList<Case> cases {
        { Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") },
            QStringLiteral("Continue to verify"), QStringLiteral("Homebrew + Temurin installed.") },
        { Remediation::InstallWarpViaBrew { QStringLiteral("warp") }, QStringLiteral("Continue"),
            QStringLiteral("Warp installed.") },
        { Remediation::InstallHomebrewThenWarp { QStringLiteral("warp") },
            QStringLiteral("Continue"), QStringLiteral("Homebrew + Warp installed.") },
        { Remediation::InstallHomebrew {}, QStringLiteral("Continue"),
            QStringLiteral("Homebrew installed.") },
        { Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("21-tem") },
            QStringLiteral("Continue to verify"), QStringLiteral("Set the SDKMAN default Java.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The recorder and the list belong to the fixture and outlive the view, so the counts
        // below would otherwise include the case before.
        recorded.clear();
        outcomes.clear();
        StreamingRemediationView &view = screen(c.remediation);
        ASSERT_TRUE(test::runToEnd(view));

        ASSERT_EQ(recorded.events().size(), 1);
        EXPECT_EQ(recorded.events()[0].name, QStringLiteral("remediation_completed"));
        // Compares the whole object, so an additional key would fail as well as a wrong value.
        EXPECT_EQ(recorded.events()[0].data,
            (JSONObject { { QStringLiteral("remediation_id"), c.remediation.id() },
                { QStringLiteral("exit_code"), 0 } }));
        EXPECT_EQ(test::visibleButtons(&view), QStringList { c.confirm });
        EXPECT_TRUE(outcomes.isEmpty()) << "the screen waits for the button";

        click(c.confirm);
        EXPECT_EQ(outcomes, QList<Outcome> { Outcome::success(c.message) });
        // Counted again after the click: confirming must not send a second event.
        EXPECT_EQ(recorded.events().size(), 1);
    }
}

TEST_F(StreamingScreen, a_failed_run_offers_the_article_and_close_reports_the_failure)
{
    // Declared ahead of the clicks so that the address opened by the article button is caught
    // here.
    test::OpenedURLs opened;
    struct Case {
        const char *name;
        Remediation remediation;
        // Run just before its own case. The first and the last case both script the login zsh, so
        // scripting them together would leave two answers for the same call.
        std::function<void()> script;
        std::int32_t exitCode;
        QString cause; // the log's line that the failure carries, as formatted text
    };
    // The second case scripts nothing and adds no brew file, so its -1 is not the exit code of any
    // scripted tool. The third checks that the error line is chosen over the closing line after
    // it, and that its brackets and asterisk are escaped to read literally in formatted text.
    const QList<Case> cases {
        { "a tool that exits 127", Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") },
            [this] { zshEnds({ QStringLiteral("zsh: command not found: mise") }, 127); }, 127,
            QStringLiteral("zsh: command not found: mise") },
        { "no Homebrew", Remediation::InstallWarpViaBrew { QStringLiteral("warp") }, [] {}, -1,
            QStringLiteral("Homebrew not found in /opt/homebrew/bin or /usr/local/bin.") },
        { "an error line with markup, before a closing line",
            Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") },
            [this] {
                zshEnds({ QStringLiteral("mise ERROR [no such version](java@*)"),
                            QStringLiteral("see `mise doctor`") },
                    1);
            },
            1, QStringLiteral("mise ERROR \\[no such version\\](java@\\*)") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        outcomes.clear();
        c.script();
        StreamingRemediationView &view = screen(c.remediation);
        ASSERT_TRUE(test::runToEnd(view));

        ASSERT_EQ(recorded.events().size(), 1);
        EXPECT_EQ(recorded.events()[0].name, QStringLiteral("remediation_failed"));
        // The code appears twice, as a number and inside the reason: 127 gives "exit code 127".
        EXPECT_EQ(recorded.events()[0].data,
            (JSONObject { { QStringLiteral("remediation_id"), c.remediation.id() },
                { QStringLiteral("exit_code"), c.exitCode },
                { QStringLiteral("reason"),
                    QStringLiteral("exit code ") + QString::number(c.exitCode) } }));
        EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Open the article", "Close" }));
        if (c.exitCode == 127)
            test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-failed"));

        click(QStringLiteral("Open the article"));
        // `value(0)` yields an empty URL when nothing was opened, so that shows up as a failed
        // comparison and not as an index out of range.
        EXPECT_EQ(opened.urls.value(0), ProductConfig::current().urls.javaDownload);
        opened.urls.clear();
        // Opening the article does not end the screen; only Close reports the failure.
        EXPECT_TRUE(outcomes.isEmpty());

        click(QStringLiteral("Close"));
        // For the first case this reads "Install failed (exit code 127). The article at
        // [Corbelle](...) may help." with "zsh: command not found: mise" on the next line. The
        // link in the message and the one behind the button come from different configuration
        // entries.
        EXPECT_EQ(outcomes,
            QList<Outcome> { Outcome::failure(QStringLiteral("Install failed (exit code ")
                + QString::number(c.exitCode) + QStringLiteral("). The article at [Corbelle](")
                + ProductConfig::current().urls.javaUnableToLocate.toString()
                + QStringLiteral(") may help.\n") + c.cause) });
        EXPECT_EQ(recorded.events().size(), 1);
    }
}

TEST_F(StreamingScreen, tells_assistive_technology_how_the_run_stands_each_time_it_changes)
{
    const Remediation useMise = Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") };
    // The activation line is already in the file, so a successful run has no change to ask about
    // and goes straight to its closing status.
    fakes.fs->addFile(zshrc, "eval \"$(mise activate zsh)\"\n");
    const struct {
        const char *name;
        std::function<void()> script;
        bool cancel;
        QStringList told;
    } runs[] = {
        { "a run that succeeds", [this] { zshEnds({ QStringLiteral("mise: done") }, 0); }, false,
            { QStringLiteral("Running…"), QStringLiteral("Configured Mise to set JAVA_HOME.") } },
        { "a run that fails, with the tool's own words",
            [this] { zshEnds({ QStringLiteral("mise ERROR no such version") }, 1); }, false,
            { QStringLiteral("Running…"),
                QStringLiteral("Install failed (exit code 1). mise ERROR no such version") } },
        { "a run that is cancelled", [this] { fakes.zshKeepsRunning(QStringLiteral("working")); },
            true,
            { QStringLiteral("Running…"), QStringLiteral("Canceling…"),
                QStringLiteral("Canceled.") } },
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        run.script();
        // Created before the view so that it hears the first "Running…" too.
        test::AssistiveTechnology reader;
        StreamingRemediationView &view = screen(useMise);
        view.show();
        if (run.cancel) {
            // The scripted tool prints one line, so a count of two means its output has arrived
            // next to the one line that does not come from it. Pressing Cancel before that could
            // hit a run that has not reached the tool yet.
            ASSERT_TRUE(test::waitUntil([&] { return view.lines().size() == 2; }));
            // Pressed through the accessibility interface rather than with the mouse, so this also
            // proves that a screen reader user can cancel.
            ASSERT_TRUE(test::AssistiveTechnology::act(
                QAccessible::queryAccessibleInterface(view.cancelButton()),
                QAccessibleActionInterface::pressAction()));
        }
        ASSERT_TRUE(test::runToEnd(view));
        // The full list is compared, so a status told twice or out of order fails.
        EXPECT_EQ(reader.toldStatuses(), run.told);
        EXPECT_EQ(view.runStatus(), run.told.last());
        // The log box is a named list, and nothing on the screen is an unnamed stop.
        EXPECT_NE(test::AssistiveTechnology::find(&view, QAccessible::List, QStringLiteral("Log")),
            nullptr);
        EXPECT_TRUE(test::AssistiveTechnology::unnamedStops(&view).isEmpty())
            << test::AssistiveTechnology::unnamedStops(&view).join(u'|').toStdString();
    }
}

// A stream may simply close. The screen then has no exit code to show, but still has to end, count
// as a failure and offer the same buttons as any failed run.
TEST_F(StreamingScreen, a_stream_that_closes_without_its_final_event_ends_as_a_failure)
{
    fakes.process->onStream(test::isLoginZsh,
        [](const ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<test::FakeCancellation>) {
            continuation.yield(ProcessStreamEvent::line(QStringLiteral("half a run")));
            // Finishes right after a line, without yielding an exit event.
            continuation.finish();
        });
    StreamingRemediationView &view
        = screen(Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") });
    ASSERT_TRUE(test::runToEnd(view));

    EXPECT_EQ(view.exitCode(), std::nullopt);
    EXPECT_FALSE(view.canceledByUser());
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(recorded.events()[0].name, QStringLiteral("remediation_failed"));
    // The event carries 1 although `exitCode()` is empty; the reason is what tells this case from
    // a tool that really exited with 1.
    EXPECT_EQ(recorded.events()[0].data.value(QStringLiteral("exit_code")), JSONValue(1));
    EXPECT_EQ(recorded.events()[0].data.value(QStringLiteral("reason")),
        JSONValue(QStringLiteral("process ended without exit code")));
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Open the article", "Close" }));

    click(QStringLiteral("Close"));
    ASSERT_EQ(outcomes.size(), 1);
    ASSERT_TRUE(outcomes[0].is<Outcome::Failure>());
    // Only the start is compared; the article's address and the rest of the message follow it.
    EXPECT_TRUE(outcomes[0].as<Outcome::Failure>()->message.startsWith(
        QStringLiteral("Install failed (the process ended without an exit code). The article at "
                       "[Corbelle](")));
}

// Follows a cancel step by step: the button and status change at once, the tool is stopped, and
// the outcome arrives without another click.
TEST_F(StreamingScreen, cancel_stops_the_tool_and_reports_canceled_by_itself)
{
    const auto toolStopped = fakes.zshKeepsRunning(QStringLiteral("Downloading java…"));
    StreamingRemediationView &view
        = screen(Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") });
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.lines().size() == 2; }));
    EXPECT_EQ(statusText(), QStringLiteral("Running…"));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Cancel" });
    EXPECT_EQ(view.cancelButton()->objectName(), QStringLiteral("remediation-cancel"));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-running"));

    click(QStringLiteral("Cancel"));
    // Read directly after the click, with no wait in between, so the change has to happen within
    // the click itself.
    EXPECT_EQ(statusText(), QStringLiteral("Canceling…"));
    // Disabled, so a second click cannot cancel again.
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    EXPECT_TRUE(*toolStopped) << "the stream's end stops the child";
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-canceling"));

    ASSERT_TRUE(test::waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    // No exit code or reason is sent for a cancel, just the identifier of the remediation.
    EXPECT_EQ(recorded.events()[0].data,
        (JSONObject {
            { QStringLiteral("remediation_id"), QStringLiteral("mise-home:temurin-21") } }));
    EXPECT_FALSE(view.zshrcPreview().has_value()) << "no follow-up after a cancel";
    // Still the two lines from before the click: cancelling adds nothing to the log.
    EXPECT_EQ(view.lines().size(), 2);
}

TEST_F(StreamingScreen, a_cancel_between_the_two_phases_starts_no_second_phase)
{
    fakes.process->onStream(FakeProcessRunner::executable(QStringLiteral("/bin/bash")),
        { QStringLiteral("==> Installation successful!") }, 0);
    // The second phase is scripted to succeed, so if it did start it would leave a log line and a
    // recorded call for the checks below to find.
    brewEnds({ QStringLiteral("==> Installing") }, 0);
    StreamingRemediationView &view
        = screen(Remediation::InstallHomebrewThenWarp { QStringLiteral("warp") });
    // Cancel is pressed in the moment Homebrew has reported 0, before the cask step begins.
    QObject::connect(&view, &StreamingRemediationView::runStateChanged, &view, [&] {
        // An exit code of 0 with the run not over is the gap between the phases. The check of
        // `canceledByUser` keeps the handler from clicking again when the click itself causes
        // another state change.
        if (view.exitCode() == 0 && !view.canceledByUser()) {
            EXPECT_EQ(test::visibleButtons(&view), QStringList { "Cancel" });
            QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
        }
    });
    ASSERT_TRUE(test::runToEnd(view));

    EXPECT_THAT(view.lines(),
        ::testing::Not(::testing::Contains(
            QStringLiteral("Homebrew installed. Now installing Warp via Homebrew…"))));
    // The log could be silent while brew runs anyway, so the recorded process calls are checked as
    // well.
    for (const ProcessCall &call : fakes.process->calls())
        EXPECT_NE(call.executable, QStringLiteral("/opt/homebrew/bin/brew"));
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
}

TEST_F(StreamingScreen, a_password_dialog_cancelled_inside_the_tool_ends_like_cancel)
{
    // Exit code 1 would normally be a failure; this line of output is what makes the screen treat
    // it as the user's own cancel.
    brewEnds({ QStringLiteral("sudo: a password is required") }, 1);
    StreamingRemediationView &view
        = screen(Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") });
    ASSERT_TRUE(test::runToEnd(view));

    EXPECT_TRUE(view.canceledByUser());
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    // The status text stays as it is after the outcome has been reported, since nothing here
    // closes the view.
    EXPECT_EQ(statusText(), QStringLiteral("Canceling…"));
}

TEST_F(StreamingScreen, the_reinstall_retry_line_is_the_one_row_with_an_identifier)
{
    fakes.fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "", true);
    // Matches the full argument list, because `install` and `reinstall` need different answers
    // from the same executable. The install exits with 0, so it is the "already installed" warning
    // that brings on the retry.
    fakes.process->onStream(FakeProcessRunner::exactly(QStringLiteral("/opt/homebrew/bin/brew"),
                                { "install", "--cask", "temurin@21" }),
        { QStringLiteral("Warning: Not upgrading temurin@21, the latest version is already "
                         "installed") },
        0);
    fakes.process->onStream(FakeProcessRunner::exactly(QStringLiteral("/opt/homebrew/bin/brew"),
                                { "reinstall", "--cask", "temurin@21" }),
        { QStringLiteral("==> Reinstalling temurin@21") }, 0);
    StreamingRemediationView &view
        = screen(Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") });
    ASSERT_TRUE(test::runToEnd(view));

    // Looks among the widgets by object name, while the model check further down looks at the
    // rows; the line has to be marked once in both.
    const QList<QLabel *> retry
        = view.findChildren<QLabel *>(QStringLiteral("remediation-retry-line"));
    ASSERT_EQ(retry.size(), 1);
    EXPECT_THAT(retry[0]->text().toStdString(),
        ::testing::HasSubstr("Retrying with `brew reinstall --cask temurin@21`"));
    const CodeLineModel *model = view.logBox()->list()->lineModel();
    QStringList identifiers;
    for (int row = 0; row < model->rowCount(); ++row)
        identifiers.append(model->index(row).data(CodeLineModel::identifierRole).toString());
    EXPECT_EQ(identifiers.count(QStringLiteral("remediation-retry-line")), 1);
    // All the other rows have an empty identifier: with 5 rows, 4 must be empty.
    EXPECT_EQ(identifiers.count(QString()), identifiers.size() - 1);
    EXPECT_EQ(view.exitCode(), 0);
}

// Starts from a ~/.zshrc without the Mise activation and a Mise run that succeeds, the situation
// in which the screen offers to change the file. Tests can override the file system's behaviour
// after `runMise`, because nothing is written until Apply is clicked.
class ZshrcPanel : public StreamingScreen {
protected:
    void SetUp() override
    {
        zshEnds({ QStringLiteral("mise java@temurin-25 ✓ installed") }, 0);
        // An existing file with known contents, so a test can tell the backup from the changed
        // file and an untouched file from both.
        fakes.fs->addFile(zshrc, "alias ll='ls -l'\n");
    }
    StreamingRemediationView &runMise()
    {
        StreamingRemediationView &view
            = screen(Remediation::InstallViaMise { QStringLiteral("temurin-25") });
        // `ASSERT_TRUE` returns without a value and so does not compile in a function that returns
        // a reference; the run is checked with `EXPECT_TRUE` instead.
        EXPECT_TRUE(test::runToEnd(view));
        return view;
    }
};

TEST_F(ZshrcPanel, apply_adds_the_activation_and_a_log_line_then_offers_the_confirm_button)
{
    StreamingRemediationView &view = runMise();
    ASSERT_TRUE(view.zshrcPreview().has_value());
    // The confirm button is held back until the user has chosen one of these two.
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Apply ~/.zshrc change", "Skip" }));
    const QStringList texts = shownTexts();
    EXPECT_THAT(texts,
        ::testing::Contains(QStringLiteral(
            "One more thing: we need to append to /Users/tester/.zshrc so JAVA_HOME gets set in "
            "fresh shells.")));
    EXPECT_THAT(texts, ::testing::Contains(QStringLiteral("Backup: /Users/tester/.zshrc.bak")));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-zshrc"));
    // A copy, so the expected contents remain at hand whatever the click does to the view's own
    // preview.
    const FileAppendWriter::DiffPreview preview = *view.zshrcPreview();

    click(QStringLiteral("Apply ~/.zshrc change"));

    // What is written must be exactly what the preview promised, and the backup must hold the
    // contents from before.
    EXPECT_EQ(fakes.fs->contents(zshrc), preview.proposedContents.toUtf8());
    EXPECT_EQ(fakes.fs->contents(zshrc + QStringLiteral(".bak")), QByteArray("alias ll='ls -l'\n"));
    EXPECT_EQ(view.lines().last(),
        QStringLiteral("Updated /Users/tester/.zshrc. Backup at /Users/tester/.zshrc.bak."));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Continue to verify" });
    click(QStringLiteral("Continue to verify"));
    EXPECT_EQ(outcomes,
        QList<Outcome> { Outcome::success(QStringLiteral("Installed Temurin via Mise.")) });
    // Applying the change and confirming add no further event to the one sent when the run ended.
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
}

// A home folder whose name holds markup: the panel shows both paths exactly, as code.
TEST_F(StreamingScreen, the_zshrc_panel_shows_a_home_folder_with_markup_literally)
{
    // Holds code spans, emphasis and a link, so if any of it were read as markup the text runs
    // compared below would differ.
    const QString home = QStringLiteral("/Users/`a``b` *c* [x](y)");
    // A separate set of fakes, because the home folder is given when the file system is
    // constructed and the fixture's own environment already uses the default one.
    test::RemediationFakes hostile;
    hostile.fs = std::make_shared<test::RecordingFileSystem>(home);
    hostile.fs->addFile(home + QStringLiteral("/.zshrc"), "alias ll='ls -l'\n");
    hostile.zshEnds({ QStringLiteral("mise java@temurin-25 ✓ installed") }, 0);
    // Declared before the view that keeps a pointer to it, and so destroyed after it.
    ViewEnvironment over { hostile.services(), nullptr };
    StreamingRemediationView view(&over,
        Remediation::InstallViaMise { QStringLiteral("temurin-25") },
        [this](const Outcome &outcome) { outcomes.append(outcome); });
    view.resize(620, 460);
    ASSERT_TRUE(test::runToEnd(view));
    ASSERT_TRUE(view.zshrcPreview().has_value());
    const QString zshrcPath = plainPath(view.zshrcPreview()->path);
    const QString backupPath = plainPath(view.zshrcPreview()->backupPath);
    // Makes sure the unusual folder really reached the preview; otherwise the comparisons below
    // would prove nothing about markup.
    ASSERT_TRUE(zshrcPath.startsWith(home)) << zshrcPath.toStdString();

    const QLabel *intro
        = test::visibleLabelStartingWith(&view, QStringLiteral("One more thing: we need"));
    const QLabel *backup = test::visibleLabelStartingWith(&view, QStringLiteral("Backup: "));
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(backup, nullptr);
    // Compares text and style together: the path must be one unbroken run of code, with plain text
    // on either side.
    EXPECT_EQ(test::shownRuns(intro),
        (QList<test::TextRun> { { .text = QStringLiteral("One more thing: we need to append to ") },
            { .text = zshrcPath, .code = true },
            { .text = QStringLiteral(" so JAVA_HOME gets set in fresh shells.") } }));
    EXPECT_EQ(test::shownRuns(backup),
        (QList<test::TextRun> {
            { .text = QStringLiteral("Backup: ") }, { .text = backupPath, .code = true } }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-zshrc-markup-home"));
}

// Skipping is a choice and not a failure: the run already succeeded, so the outcome and the event
// are the same as after Apply, and only the log line tells them apart.
TEST_F(ZshrcPanel, skip_writes_nothing_and_still_succeeds)
{
    StreamingRemediationView &view = runMise();
    click(QStringLiteral("Skip"));

    EXPECT_EQ(fakes.fs->contents(zshrc), QByteArray("alias ll='ls -l'\n"));
    // No value means that no such file exists, so not even a backup was made.
    EXPECT_FALSE(fakes.fs->contents(zshrc + QStringLiteral(".bak")).has_value());
    EXPECT_EQ(view.lines().last(),
        QStringLiteral("Skipped ~/.zshrc edit. JAVA_HOME may stay unset in fresh shells until you "
                       "add the line manually."));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Continue to verify" });
    click(QStringLiteral("Continue to verify"));
    EXPECT_EQ(outcomes,
        QList<Outcome> { Outcome::success(QStringLiteral("Installed Temurin via Mise.")) });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
}

TEST_F(ZshrcPanel, a_failed_write_shows_its_reason_and_lets_apply_be_pressed_again)
{
    StreamingRemediationView &view = runMise();
    // Fails the backup alone. The backup comes first, so ~/.zshrc must still have its old contents
    // when this step goes wrong.
    fakes.fs->failOn(test::FileOperation::stageFile, zshrc + QStringLiteral(".bak"));

    click(QStringLiteral("Apply ~/.zshrc change"));
    ASSERT_TRUE(view.zshrcError().has_value());
    EXPECT_TRUE(view.zshrcError()->startsWith(QStringLiteral("Couldn't write backup file: ")));
    EXPECT_THAT(shownTexts(), ::testing::Contains(*view.zshrcError()));
    EXPECT_EQ(fakes.fs->contents(zshrc), QByteArray("alias ll='ls -l'\n"));
    // Both buttons stay, so the user can try again or skip.
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Apply ~/.zshrc change", "Skip" }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-zshrc-error"));

    // Lifts the scripted failure, so the second click meets a working file system.
    fakes.fs->clearFailures();
    click(QStringLiteral("Apply ~/.zshrc change"));
    EXPECT_TRUE(view.zshrcApplied());
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Continue to verify" });
    // The failed write does not turn the run into a failed one; its single event was sent before
    // the panel was used.
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
}

TEST_F(StreamingScreen, the_last_lines_are_in_the_log_box_as_soon_as_the_run_has_ended)
{
    // Nothing waits for the next batch once the tool has exited: the rows are there when the exit
    // code is, so the row of buttons never shows up ahead of the lines it follows.
    brewEnds(test::numberedLines(300, QStringLiteral("==> line %1"), 1), 0);
    StreamingRemediationView &view
        = screen(Remediation::InstallWarpViaBrew { QStringLiteral("warp") });
    // Set once, at the first state change that has an exit code, so rows added later cannot hide a
    // late batch.
    std::optional<int> rowsAtExit;
    QObject::connect(&view, &StreamingRemediationView::runStateChanged, &view, [&] {
        // Tests whether an exit code is present, not its value, so 0 counts as an exit.
        if (view.exitCode() && !rowsAtExit)
            rowsAtExit = view.logBox()->list()->lineModel()->rowCount();
    });
    ASSERT_TRUE(test::runToEnd(view));
    ASSERT_TRUE(rowsAtExit.has_value());
    EXPECT_EQ(*rowsAtExit, view.lines().size());
    // Rules out that both counts agree merely because output was lost: at least the 300 scripted
    // lines must be there.
    EXPECT_GE(*rowsAtExit, 300);
}

TEST_F(StreamingScreen, a_success_screenshot_with_a_long_log_keeps_the_last_line_in_view)
{
    brewEnds(test::numberedLines(60, QStringLiteral("==> Step %1 of the install"), 1), 0);
    StreamingRemediationView &view
        = screen(Remediation::InstallWarpViaBrew { QStringLiteral("warp") });
    ASSERT_TRUE(test::runToEnd(view));
    // Waits until all 60 lines are rows, so that index 59 below is the last one.
    ASSERT_TRUE(
        test::waitUntil([&] { return view.logBox()->list()->lineModel()->rowCount() == 60; }));

    CodeLineList *list = view.logBox()->list();
    const QRect last = list->visualRect(list->lineModel()->index(59));
    // The whole rectangle has to fit, so a last row that is cut off at the edge fails.
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << "the last row is in view";
    // With the first row out of view the log is known to be longer than the box, so the last row
    // is visible through scrolling and not because everything fits.
    EXPECT_FALSE(list->viewport()->rect().contains(list->visualRect(list->lineModel()->index(0))));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-streaming-success"));
}

} // namespace
} // namespace qora
