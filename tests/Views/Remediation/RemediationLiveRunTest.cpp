// Whole remediation runs through the live runner, real files in a temporary home, real login
// shells with stand-in tools on their PATH, and a release service on 127.0.0.1.

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/FakeMac/AdoptiumStandIn.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <qora/BuildSettings.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

using Outcome = RemediationProgressView::Outcome;
using ::testing::Contains;

// A file that is missing or cannot be opened reads as empty, so callers can poll for a file that a
// script has yet to write.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LiveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(home);
        QDir().mkpath(bin);
        // Every login zsh of the run finds the stand-ins first.
        test::writeFile(home + "/.zshenv", "export PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
    }

    // A test that needs no release service leaves out the second argument. File system and
    // key-value store are made anew on each call, so a stored value does not carry over from one
    // run to the next, while files in the temporary home do.
    AppServices services(std::shared_ptr<ProcessRunning> process,
        std::shared_ptr<HTTPFetching> http = std::make_shared<test::UnreachableHTTP>())
    {
        return AppServices {
            .processRunner = std::move(process),
            .http = std::move(http),
            .fs = std::make_shared<test::TemporaryHomeFileSystem>(home, caches),
            .store = std::make_shared<test::FakeKeyValueStore>(),
            .isFixtureMode = true,
        };
    }

    // The view gets a bare pointer to the environment, which the fixture keeps alive. Another call
    // replaces that environment, so the view from the call before has to be destroyed first; the
    // loops below do this by holding the view inside the loop body.
    std::unique_ptr<StreamingRemediationView> screen(
        const AppServices &services, const Remediation &remediation)
    {
        m_environment = std::make_unique<ViewEnvironment>(services, nullptr);
        auto view = std::make_unique<StreamingRemediationView>(m_environment.get(), remediation,
            [this](const Outcome &outcome) { outcomes.append(outcome); });
        view->resize(620, 460);
        return view;
    }

    // Puts a tool into the folder that leads the PATH of the login shells, so its name wins over
    // an installed tool. The script is passed without its shebang line.
    void standIn(const QString &name, const QByteArray &script)
    {
        test::writeFile(bin + u'/' + name, "#!/bin/sh\n" + script, true);
    }

    // Declared first because the paths below are built from it, and the runner from the home path;
    // members are initialized in this order. The folder and its contents are removed when the
    // fixture is destroyed.
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString caches = root.filePath(QStringLiteral("Caches"));
    std::shared_ptr<test::TemporaryHomeRunner> live
        = std::make_shared<test::TemporaryHomeRunner>(home);
    // Grows with every run of a test, so a test that runs several in a loop clears it between
    // them.
    QList<Outcome> outcomes;
    test::RecordedEvents recorded;
    // Declared after the list it writes to, so it is destroyed before that list and cannot record
    // into one that is gone.
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };

private:
    std::unique_ptr<ViewEnvironment> m_environment;
};

TEST_F(LiveRun, a_package_install_looks_up_downloads_checks_and_runs_the_installer)
{
    fakemac::AdoptiumStandIn adoptium;
    // 262,161 bytes: the odd 17 keep the size from being a multiple of a round block size. The
    // bytes start out undefined, so the loop sets every one.
    QByteArray package(256 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < package.size(); ++i)
        package[i] = char((i * 7919) >> 3);
    const QString architecture = QString::fromLatin1(build::adoptiumArchitecture);
    adoptium.publish(25, package, architecture);
    const QString packageFolder = caches + u'/' + ProductConfig::current().cacheDirName;
    // The administrator prompt's stand-in notes what was in place when it was asked.
    const QString osascript = root.filePath(QStringLiteral("osascript"));
    // The listing goes to a file outside the package folder, so that it does not list itself. The
    // success line is what the run reads as the installer's output.
    test::writeFile(osascript,
        "#!/bin/sh\nls '" + packageFolder.toUtf8() + "' > '" + root.filePath("seen").toUtf8()
            + "'\necho 'installer: The install was successful.'\n",
        true);
    const auto http = std::make_shared<test::RedirectingHTTP>(
        QUrl(QString::fromLatin1(build::adoptiumAPIBase)), adoptium.baseURL());
    // Calls for the osascript path go to the script, so no password prompt appears; the live
    // runner is handed in for the rest.
    const auto process = std::make_shared<test::StandInRunner>(
        live, QString::fromLatin1(PKGInstaller::osascriptPath), osascript);

    const auto view = screen(services(process, http), Remediation::InstallViaPKG { 25 });
    ASSERT_TRUE(test::runToEnd(*view));

    // The same rounding as in the log: 262,161 / 1,048,576 is just above 0.25, which gives "0.3"
    // with one decimal.
    const QString size = QString::number(double(package.size()) / 1048576.0, 'f', 1);
    QStringList lines = view->lines();
    // Whether this line appears depends on how fast the machine is, so it is taken out before the
    // exact comparison.
    lines.removeAll(QStringLiteral("Adoptium is responding slowly — still trying…"));
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Looking up Temurin 25 on Adoptium…"),
            QStringLiteral("Downloaded ") + size + QStringLiteral(" MB of ") + size
                + QStringLiteral(" MB"),
            QStringLiteral("Verifying SHA256 checksum…"),
            QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…"),
            QStringLiteral("Installer completed.") }));
    EXPECT_EQ(view->exitCode(), 0);
    // The listing has to equal the one file name, so the package was there under its final name,
    // with no other visible file beside it, when the installer was asked to run.
    EXPECT_EQ(readAll(root.filePath("seen")).trimmed(),
        PKGInstaller::packageFileName(25, architecture).toUtf8());
    EXPECT_TRUE(QDir(packageFolder).isEmpty()) << "the package is removed after the run";
    const QList<test::HTTPServerRequest> requests = adoptium.requests();
    // One request looks up the release and one fetches the package. The ASSERT also guards the
    // index below.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path(), QByteArray("/v3/assets/latest/25/hotspot"));
    EXPECT_EQ(test::visibleButtons(view.get()), QStringList { "Continue to verify" });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
}

TEST_F(LiveRun, a_cancel_while_the_installed_jdk_is_located_stops_the_probes_at_once)
{
    fakemac::AdoptiumStandIn adoptium;
    const QString architecture = QString::fromLatin1(build::adoptiumArchitecture);
    adoptium.publish(21, QByteArray(4096, 'j'), architecture);
    const QString osascript = root.filePath(QStringLiteral("osascript"));
    // The installer step has to succeed, or the run would end before it looks for the installed
    // JDK.
    test::writeFile(osascript, "#!/bin/sh\necho 'installer: The install was successful.'\n", true);
    // The probes' login shell reads the user's profile, which takes its time.
    const QString pidFile = root.filePath(QStringLiteral("login-shell-pid"));
    // zsh reads .zprofile in login shells. The process id is written before the sleep, so the test
    // learns of the shell while it hangs; 120 seconds is far longer than any wait below.
    test::writeFile(
        home + QStringLiteral("/.zprofile"), "echo $$ > '" + pidFile.toUtf8() + "'\nsleep 120\n");
    const auto http = std::make_shared<test::RedirectingHTTP>(
        QUrl(QString::fromLatin1(build::adoptiumAPIBase)), adoptium.baseURL());
    const auto process = std::make_shared<test::StandInRunner>(
        live, QString::fromLatin1(PKGInstaller::osascriptPath), osascript);
    const auto view = screen(services(process, http), Remediation::InstallViaPKGThenJEnv { 21 });
    view->show();
    // The shell creates the file before it writes the number, so the wait is for content, not for
    // existence.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !readAll(pidFile).trimmed().isEmpty(); }, std::chrono::seconds(20)))
        << view->lines().join(u'\n').toStdString();
    EXPECT_THAT(view->lines(), Contains(QStringLiteral("Locating installed Temurin…")));
    // The group is looked up while the shell still runs; once it is gone, its process id leads
    // nowhere.
    const pid_t group = test::processGroupOf(pid_t(readAll(pidFile).trimmed().toInt()));
    ASSERT_GT(group, 0);

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);

    ASSERT_TRUE(test::waitUntil([&] { return !outcomes.isEmpty(); }));
    // One outcome and one event: the successful installer step before the cancel does not count as
    // a completed run.
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    // Well before the probes' own 20-second limit would end the shell.
    EXPECT_TRUE(
        test::waitUntil([&] { return test::processGroupGone(group); }, std::chrono::seconds(10)))
        << "the login shell of the probes is still running";
    EXPECT_FALSE(view->lines().contains(QStringLiteral("Found ")));
}

TEST_F(LiveRun, without_osascript_the_package_run_fails_with_the_launch_failure)
{
    // Where osascript exists it would start and could ask for a password, so the failure to launch
    // can be tested just on machines without it.
    if (QFile::exists(QString::fromLatin1(PKGInstaller::osascriptPath)))
        GTEST_SKIP() << "this machine has osascript";
    fakemac::AdoptiumStandIn adoptium;
    adoptium.publish(21, QByteArray(4096, 'p'), QString::fromLatin1(build::adoptiumArchitecture));
    const auto http = std::make_shared<test::RedirectingHTTP>(
        QUrl(QString::fromLatin1(build::adoptiumAPIBase)), adoptium.baseURL());

    const auto view = screen(services(live, http), Remediation::InstallViaPKG { 21 });
    ASSERT_TRUE(test::runToEnd(*view));

    ASSERT_FALSE(view->lines().isEmpty());
    // Just the start is compared, because the reason after it comes from the system.
    EXPECT_TRUE(
        view->lines().last().startsWith(QStringLiteral("Error: Failed to start osascript: ")))
        << view->lines().last().toStdString();
    // No process ever ran, yet the run reports exit code 1, and the telemetry reason below is
    // worded from the same number.
    EXPECT_EQ(view->exitCode(), 1);
    EXPECT_EQ(test::visibleButtons(view.get()), (QStringList { "Open the article", "Close" }));
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(recorded.events()[0].data.value(QStringLiteral("reason")),
        JSONValue(QStringLiteral("exit code 1")));
}

TEST_F(LiveRun, a_mise_install_offers_the_missing_activation_and_applies_or_skips_it)
{
    // Each call adds its arguments as one line, so the file shows both which commands ran and in
    // what order.
    standIn(QStringLiteral("mise"),
        "echo \"$@\" >> '" + root.filePath("mise-calls").toUtf8() + "'\necho \"mise $1 done\"\n");
    const QByteArray before = "alias ll='ls -l'\n";
    const QString zshrc = home + QStringLiteral("/.zshrc");
    // Both passes start from the same .zshrc and without a backup; the one written by the apply
    // pass would otherwise fail the check of the skip pass.
    for (const bool apply : { true, false }) {
        SCOPED_TRACE(apply ? "apply" : "skip");
        test::writeFile(zshrc, before);
        QFile::remove(zshrc + QStringLiteral(".bak"));
        outcomes.clear();
        const auto view
            = screen(services(live), Remediation::InstallViaMise { QStringLiteral("temurin-25") });
        ASSERT_TRUE(test::runToEnd(*view));
        ASSERT_TRUE(view->zshrcPreview().has_value()) << view->lines().join(u'\n').toStdString();
        // value() gives an empty string when the list is too short, so a missing line fails the
        // comparison instead of ending the program.
        EXPECT_EQ(view->zshrcPreview()->linesAdded.value(1),
            QStringLiteral("eval \"$(mise activate zsh)\""));
        EXPECT_EQ(
            test::visibleButtons(view.get()), (QStringList { "Apply ~/.zshrc change", "Skip" }));

        QTest::mouseClick(
            test::visibleButton(view.get(),
                apply ? QStringLiteral("Apply ~/.zshrc change") : QStringLiteral("Skip")),
            Qt::LeftButton);
        // Applying writes exactly the previewed text and keeps the old bytes in .bak. Skipping
        // leaves the file as it was and makes no backup.
        if (apply) {
            EXPECT_EQ(readAll(zshrc), view->zshrcPreview()->proposedContents.toUtf8());
            EXPECT_EQ(readAll(zshrc + QStringLiteral(".bak")), before);
        } else {
            EXPECT_EQ(readAll(zshrc), before);
            EXPECT_FALSE(QFile::exists(zshrc + QStringLiteral(".bak")));
        }
        QTest::mouseClick(
            test::visibleButton(view.get(), QStringLiteral("Continue to verify")), Qt::LeftButton);
        // The outcome arrives with this click and is a success either way: skipping the activation
        // does not turn the finished install into a failure.
        EXPECT_EQ(outcomes,
            QList<Outcome> { Outcome::success(QStringLiteral("Installed Temurin via Mise.")) });
    }
    // The file is not cleared between the passes, so it holds the two commands of each, four lines
    // in all.
    EXPECT_EQ(readAll(root.filePath("mise-calls")),
        QByteArray("install java@temurin-25\nuse -g java@temurin-25\n"
                   "install java@temurin-25\nuse -g java@temurin-25\n"));
}

TEST_F(LiveRun, a_zshrc_changed_after_the_preview_is_read_again_instead_of_overwritten)
{
    standIn(QStringLiteral("mise"), "exit 0\n");
    const QString zshrc = home + QStringLiteral("/.zshrc");
    struct Case {
        const char *name;
        QByteArray edited; // what another editor wrote meanwhile
        // Whether the change is offered again after the edit. It is also false for the file that
        // is no text: the activation is missing there too, but no preview can be made from it.
        bool stillMissing;
        QString logged; // why nothing is offered any more
    };
    const QList<Case> cases {
        { "an unrelated line", "alias ll='ls -l'\nexport EDITOR=vim\n", true, {} },
        { "the activation itself", "alias ll='ls -l'\neval \"$(mise activate zsh)\"\n", false,
            zshrc + QStringLiteral(" now holds the activation lines; nothing was added.") },
        { "bytes that are no text", "alias ll='ls -l'\n\xff\xfe\n", false,
            QStringLiteral("Couldn't read ") + zshrc + QStringLiteral(" again: ") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(zshrc, "alias ll='ls -l'\n");
        QFile::remove(zshrc + QStringLiteral(".bak"));
        const auto view = screen(
            services(live), Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") });
        ASSERT_TRUE(test::runToEnd(*view));
        ASSERT_TRUE(view->zshrcPreview().has_value());

        // The edit falls between the preview and the click, so the preview now rests on text that
        // is no longer in the file.
        test::writeFile(zshrc, c.edited);
        QTest::mouseClick(test::visibleButton(view.get(), QStringLiteral("Apply ~/.zshrc change")),
            Qt::LeftButton);

        // Holds for all three cases: the first click after a foreign edit writes neither the file
        // nor a backup.
        EXPECT_EQ(readAll(zshrc), c.edited) << "the other editor's text is kept";
        EXPECT_FALSE(QFile::exists(zshrc + QStringLiteral(".bak")));
        EXPECT_FALSE(view->zshrcApplied());
        if (!c.stillMissing) {
            EXPECT_FALSE(view->zshrcPreview().has_value()) << "nothing is left to offer";
            EXPECT_EQ(test::visibleButtons(view.get()), QStringList { "Continue to verify" });
            // The log says why, and the note that nothing was written stays on screen.
            EXPECT_TRUE(view->lines().last().startsWith(c.logged))
                << view->lines().last().toStdString();
            ASSERT_TRUE(view->zshrcError().has_value());
            EXPECT_THAT(test::visibleTexts(view.get()), Contains(*view->zshrcError()));
            // Lines still waiting to be shown are put into the box now, so that the screenshot has
            // the whole log.
            view->logBox()->flush();
            // The note, now on two lines, lays the sheet out anew.
            QCoreApplication::processEvents();
            test::saveLaidOutScreenshot(view.get(),
                c.logged.startsWith(QStringLiteral("Couldn't"))
                    ? QStringLiteral("remediation-zshrc-unreadable-on-apply")
                    : QStringLiteral("remediation-zshrc-already-activated-on-apply"));
            continue;
        }
        ASSERT_TRUE(view->zshrcPreview().has_value());
        // The new preview starts from the other editor's text. The earlier one would have dropped
        // the EDITOR line.
        EXPECT_EQ(view->zshrcPreview()->originalContents, QString::fromUtf8(c.edited));
        ASSERT_TRUE(view->zshrcError().has_value());
        EXPECT_TRUE(
            view->zshrcError()->contains(QStringLiteral("changed after the change was prepared")));
        EXPECT_EQ(
            test::visibleButtons(view.get()), (QStringList { "Apply ~/.zshrc change", "Skip" }));

        // Applied once reviewed: on top of the other editor's text.
        QTest::mouseClick(test::visibleButton(view.get(), QStringLiteral("Apply ~/.zshrc change")),
            Qt::LeftButton);
        EXPECT_TRUE(view->zshrcApplied());
        // The second click finds the file as previewed and writes it. The backup holds the edited
        // text, not the single alias line from before the edit.
        EXPECT_EQ(readAll(zshrc), view->zshrcPreview()->proposedContents.toUtf8());
        EXPECT_TRUE(readAll(zshrc).startsWith(c.edited));
        EXPECT_EQ(readAll(zshrc + QStringLiteral(".bak")), c.edited);
    }
}

TEST_F(LiveRun, a_hostile_sdkman_candidate_reaches_sdk_unchanged_as_one_word)
{
    const QString argsFile = root.filePath(QStringLiteral("sdk-args"));
    const QString pwned = root.filePath(QStringLiteral("pwned"));
    test::writeFile(home + QStringLiteral("/.sdkman/bin/sdkman-init.sh"),
        "sdk() { for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile.toUtf8()
            + "'; echo \"sdk got $# words\"; }\n");
    // Holds both kinds of quotes, a backslash, spaces, a variable and both forms of command
    // substitution. Inside weak quoting one of them would end the word, be expanded or create the
    // pwned file.
    const QString candidate = QStringLiteral("21'\"x\\ $HOME `touch ") + pwned
        + QStringLiteral("` $(touch ") + pwned + QStringLiteral(")-tem");

    const auto view = screen(services(live), Remediation::SetJavaHomeViaSDKMAN { candidate });
    ASSERT_TRUE(test::runToEnd(*view));

    ASSERT_FALSE(view->lines().isEmpty());
    EXPECT_EQ(view->lines().first(), QStringLiteral("Running: sdk default java ") + candidate);
    EXPECT_THAT(view->lines(), Contains(QStringLiteral("sdk got 3 words")));
    // printf with %s copies the argument as it is, so the comparison shows that $HOME was not
    // expanded and no backslash or quote was lost.
    EXPECT_EQ(QString::fromUtf8(readAll(argsFile)),
        QStringLiteral("default\njava\n") + candidate + u'\n');
    EXPECT_FALSE(QFile::exists(pwned)) << "no part of the candidate ran as a command";
    EXPECT_EQ(view->exitCode(), 0);
}

// A screen that owns the sheet, as the diagnose screen does.
class SheetOwner : public QWidget {
public:
    // The sheet is a child of this widget, so deleting the owner deletes the sheet with it.
    SheetOwner(ViewEnvironment *environment, QList<Outcome> *outcomes)
        : sheet(new RemediationSheet(environment, this))
        , m_outcomes(outcomes)
    {
    }
    // The callback uses this widget, so it must not be called once the owner is deleted. The sheet
    // is dismissed before the outcome is noted, so a test that sees an outcome knows the sheet was
    // told to close.
    void fix(const Remediation &remediation)
    {
        sheet->present(remediation, [this](const Outcome &outcome) {
            sheet->dismiss();
            m_outcomes->append(outcome);
        });
    }
    RemediationSheet *sheet;

private:
    QList<Outcome> *m_outcomes;
};

TEST_F(LiveRun, a_stopped_run_leaves_no_process_of_its_group_even_one_that_ignores_sigterm)
{
    const QString pidFile = root.filePath(QStringLiteral("mise-pid"));
    // An ignored signal stays ignored in child processes, so the sleep does not end on SIGTERM
    // either. The process id is written before "installing" is printed; once that line is in the
    // log, the file can be read.
    standIn(QStringLiteral("mise"),
        "trap '' TERM\necho $$ > '" + pidFile.toUtf8()
            + "'\necho installing\nwhile :; do sleep 0.2; done\n");
    for (const bool ownerLeaves : { false, true }) {
        SCOPED_TRACE(ownerLeaves ? "the owner goes away" : "Cancel");
        QFile::remove(pidFile);
        outcomes.clear();
        recorded.clear();
        // Declared before the window and therefore destroyed after it, so the widgets never
        // outlive the environment they point to.
        ViewEnvironment environment(services(live), nullptr);
        QWidget window;
        auto *owner = new SheetOwner(&environment, &outcomes);
        (new QVBoxLayout(&window))->addWidget(owner);
        window.show();
        owner->fix(Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") });
        StreamingRemediationView *view = owner->sheet->view()->streamingView();
        ASSERT_TRUE(
            test::waitUntil([&] { return view->lines().contains(QStringLiteral("installing")); },
                std::chrono::seconds(20)));
        // Taken before the stop, while the process can still be asked for its group.
        const pid_t group = test::processGroupOf(pid_t(readAll(pidFile).trimmed().toInt()));
        ASSERT_GT(group, 0);

        if (ownerLeaves) {
            // This also deletes the sheet and the view inside it, so the view pointer must not be
            // used from here on.
            delete owner;
            EXPECT_TRUE(outcomes.isEmpty()) << "no callback reaches an owner that is gone";
        } else {
            QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(test::waitUntil([&] { return !outcomes.isEmpty(); }));
            EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
        }
        EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
        // SIGTERM is ignored; the runner's SIGKILL after its grace period ends the group.
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::processGroupGone(group); }, std::chrono::seconds(15)))
            << "process group " << group << " is still running";
        // A stopped run lives on after its view until its process has ended. Waiting for zero
        // keeps it from reaching into the next pass, whose environment is a new one.
        EXPECT_TRUE(
            test::waitUntil([] { return StreamingRemediationView::unfinishedRuns() == 0; }));
        // Checked again after the run is over: the late end of the process must not add a second
        // event, such as a failure, to the cancel.
        EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    }
}

} // namespace
} // namespace qora
