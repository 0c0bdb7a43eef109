/*
 * Tests the Homebrew installation from two sides. The first fixture runs HomebrewInstaller with
 * fake processes and files and checks the events, the change to ~/.zprofile, the child's
 * environment and the clean-up. The second gives the command text to real shells, with a small
 * script in place of curl, because quoting, traps and exit statuses show their effect only there.
 * Both sides rest on the same text: command() is what bash runs, and commandLine() is that call
 * written out for a user to paste.
 */
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"

#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "tests/Services/Homebrew/HomebrewTestSupport.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/LocalHTTPServer.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace qora;
using namespace qora::test;

namespace {

const QString zprofile = QStringLiteral("/Users/tester/.zprofile");
const QString bash = QStringLiteral("/bin/bash");

} // namespace

class HomebrewInstallerTest : public HomebrewRunFixture {
protected:
    // Puts the private folders below tmp, so a test can check the path that the child receives.
    HomebrewInstallerTest() { installer.executor.temporaryDirectory = tmp; }

    HomebrewInstaller installer { process, fs, PrivilegedExecutor(fs) };
};

// Runs the installer once per case and expects the script's lines unchanged, followed by what the
// installer makes of them.
TEST_F(HomebrewInstallerTest, the_script_status_and_output_decide_the_final_event)
{
    struct Case {
        const char *name;
        QStringList lines;
        int exitCode;
        QList<StreamEvent> tail; // after the script's own lines
    };
    // A phrase about the password, the dialog or the askpass helper turns a failed run into a
    // cancelled one, whatever its upper and lower case. Other failures keep their status, so 9
    // stays 9. Status 0 without a brew on disk adds a note and is still a success.
    const std::vector<Case> cases {
        { "a password prompt refused by sudo",
            { QStringLiteral("==> Checking for `sudo` access"),
                QStringLiteral("Sudo: A Password Is Required") },
            1, { StreamEvent::canceled() } },
        { "the dialog cancelled",
            { QStringLiteral("0:150: execution error: User Canceled. (-128)") }, 1,
            { StreamEvent::canceled() } },
        { "askpass helper failed",
            { QStringLiteral("sudo: no askpass program specified, try setting SUDO_ASKPASS") }, 1,
            { StreamEvent::canceled() } },
        { "a wrong password", { QStringLiteral("sudo: Authentication Failed") }, 1,
            { StreamEvent::canceled() } },
        { "a download error",
            { QStringLiteral("curl: (22) The requested URL returned error: 404") }, 1,
            { StreamEvent::completed(1) } },
        { "another failure keeps its status", { QStringLiteral("Error: macOS too old") }, 9,
            { StreamEvent::completed(9) } },
        { "success without brew on disk",
            { QStringLiteral("==> Installation successful!"),
                QStringLiteral("  tabs\tand ünïcødé “kept” ") },
            0,
            { StreamEvent::output("Note: brew not found in expected locations after install; "
                                  "skipping ~/.zprofile shellenv append."),
                StreamEvent::completed(0) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the process fake is replaced. The file system can stay, since no case puts a brew
        // or a profile on it.
        process = std::make_shared<FakeProcessRunner>();
        installer.process = process;
        process->onStream(FakeProcessRunner::executable(bash), c.lines, c.exitCode);

        const auto events = collectToEnd(installer.install());

        EXPECT_EQ(events, outputs(c.lines) + c.tail);
        EXPECT_TRUE(privateFoldersGone());
        // No profile may be created, neither after a failure nor after a success that found no
        // brew to name in it.
        EXPECT_FALSE(fs->contents(zprofile));
    }
}

// A successful script is followed by a search for brew, a backup of the profile and the append.
// With both locations filled, the one below /opt/homebrew is used.
TEST_F(HomebrewInstallerTest, success_appends_the_shellenv_line_of_the_brew_found_first)
{
    struct Case {
        QStringList brews;
        QString expectedBrew;
    };
    for (const Case &c : { Case { { QStringLiteral("/opt/homebrew/bin/brew"),
                                      QStringLiteral("/usr/local/bin/brew") },
                               QStringLiteral("/opt/homebrew/bin/brew") },
             Case { { QStringLiteral("/usr/local/bin/brew") },
                 QStringLiteral("/usr/local/bin/brew") } }) {
        SCOPED_TRACE(c.expectedBrew.toStdString());
        // With the old file system the brew of the first case would still be found in the second.
        // The installer and its executor hold separate pointers, so both are set.
        fs = std::make_shared<FakeFileSystem>();
        fs->addDirectory(tmp);
        installer.fs = fs;
        installer.executor.fs = fs;
        for (const QString &brew : c.brews)
            fs->addFile(brew, "brew", true);
        fs->addFile(zprofile, "alias ll='ls -l'\n");
        process->onStream(FakeProcessRunner::executable(bash), { QStringLiteral("done") }, 0);

        const auto events = collectToEnd(installer.install());

        EXPECT_EQ(events,
            outputs({ "done",
                "Appending brew shellenv to ~/.zprofile (so brew is fully integrated in new "
                "shells).",
                "Appended. Backup at /Users/tester/.zprofile.bak." })
                + QList { StreamEvent::completed(0) });
        const QString written = QString::fromUtf8(fs->contents(zprofile).value_or(""));
        // The old text stays in front, then comes an empty line and the new block. What stands
        // between "# " and the dash is left open; only the start and the end are compared.
        EXPECT_TRUE(written.startsWith(QStringLiteral("alias ll='ls -l'\n\n# ")));
        EXPECT_TRUE(written.endsWith(QStringLiteral(" — Homebrew shellenv\neval \"$(")
            + c.expectedBrew + QStringLiteral(" shellenv)\"\n")))
            << written.toStdString();
        // The backup must hold the text from before the append.
        EXPECT_EQ(fs->contents(QStringLiteral("/Users/tester/.zprofile.bak")),
            QByteArray("alias ll='ls -l'\n"));
    }
}

TEST_F(HomebrewInstallerTest, shellenv_already_present_or_unwritable_still_completes_with_zero)
{
    fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "brew", true);
    // A comment that merely mentions "brew shellenv" counts as present, so the file is left alone
    // and no backup is written.
    fs->addFile(zprofile, "# brew shellenv comes later\n");
    process->onStream(FakeProcessRunner::executable(bash), QStringList {}, 0);

    EXPECT_EQ(collectToEnd(installer.install()),
        (QList<StreamEvent> {
            StreamEvent::output("brew shellenv already in ~/.zprofile — skipping."),
            StreamEvent::completed(0) }));
    EXPECT_EQ(fs->contents(zprofile), QByteArray("# brew shellenv comes later\n"));
    EXPECT_FALSE(fs->contents(QStringLiteral("/Users/tester/.zprofile.bak")));

    // This text does not mention brew shellenv, so the append would go ahead; the injected read
    // failure is what stops it.
    fs->addFile(zprofile, "export X=1\n");
    fs->failOn(FileOperation::readString, zprofile);
    const auto events = collectToEnd(installer.install());
    ASSERT_EQ(events.size(), 2);
    const QString failure = outputText(events[0]);
    EXPECT_TRUE(
        failure.startsWith(QStringLiteral("Couldn't append brew shellenv to ~/.zprofile: ")))
        << ::testing::PrintToString(events[0]);
    EXPECT_TRUE(failure.contains(QStringLiteral("injected failure")));
    // The script itself has succeeded by then, so trouble with the profile is told in a line and
    // does not change the status.
    EXPECT_EQ(events[1], StreamEvent::completed(0));
}

TEST_F(HomebrewInstallerTest,
    the_script_runs_with_the_application_environment_plus_the_private_entries)
{
    // Stays empty unless both private scripts exist while the child runs. It is filled inside the
    // handler because the folder is removed at the end of the run.
    QString askpassDuringRun;
    process->onStream(FakeProcessRunner::executable(bash),
        [&](const ProcessCall &call, FakeProcessRunner::Continuation out,
            std::shared_ptr<FakeCancellation>) {
            const QString askpass = call.environment->value(QStringLiteral("SUDO_ASKPASS"));
            if (fs->contents(askpass)
                && fs->contents(askpass.section(u'/', 0, -2) + QStringLiteral("/sudo")))
                askpassDuringRun = askpass;
            // A failing status keeps the run away from the ~/.zprofile step, which follows only a
            // success.
            out.yield(ProcessStreamEvent::exited(1));
            out.finish();
        });

    collectToEnd(installer.install());

    ASSERT_EQ(process->calls().size(), 1);
    const ProcessCall call = process->calls().first();
    EXPECT_EQ(call.executable, bash);
    EXPECT_EQ(call.arguments, (QStringList { QStringLiteral("-c"), installer.command() }));
    ASSERT_FALSE(askpassDuringRun.isEmpty()) << "the scripts did not exist while the child ran";
    // Drops the file name, which leaves the folder that askpass.sh and sudo share.
    const QString folder = askpassDuringRun.section(u'/', 0, -2);
    EXPECT_TRUE(folder.startsWith(tmp + QStringLiteral("/vlt-priv-")));

    PrivilegedExecutor::Environment expected = environmentWithPrivateFolder(folder);
    // The one variable that the installer adds to the environment a brew run gets. Comparing the
    // whole map would show any other difference.
    expected.insert(QStringLiteral("NONINTERACTIVE"), QStringLiteral("1"));
    ASSERT_TRUE(call.environment.has_value());
    EXPECT_EQ(*call.environment, expected);
    EXPECT_TRUE(privateFoldersGone());
}

TEST_F(HomebrewInstallerTest, the_command_fetches_only_over_https_from_the_configured_address)
{
    EXPECT_EQ(installer.installScriptURL,
        QStringLiteral("https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh"));
    // The script is saved to a file first, not piped into bash, so a transfer that breaks off
    // cannot run half a script. -f makes an HTTP error a failure and --proto =https rules out
    // other protocols. The escaped dollar sign delays the expansion of script until the trap runs.
    const QString start = QStringLiteral(
        "script=\"$(mktemp)\" || exit; trap \"rm -f -- \\\"\\$script\\\"\" EXIT HUP INT TERM; "
        "curl -fsSL --proto =https --tlsv1.2 -o \"$script\" ");
    // The -s test is needed because curl can succeed with an empty body, and an empty script would
    // count as a successful install.
    const QString end = QStringLiteral(" && [ -s \"$script\" ] && /bin/bash \"$script\"");
    EXPECT_EQ(installer.command(),
        start + QStringLiteral("https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh")
            + end);
    // The quote and the $(…) must reach curl as plain text. Between single quotes the shell
    // expands nothing, and a quote inside is written as '\'': close, escaped quote, open again.
    // The default address needs no quoting and stays bare.
    installer.installScriptURL = QStringLiteral("https://example.test/it's/$(reboot)");
    EXPECT_EQ(installer.command(),
        start + QStringLiteral("'https://example.test/it'\\''s/$(reboot)'") + end);
}

// The line shown in the log and on the system check is what a shell reads back as the very
// arguments the run hands to /bin/bash.
TEST_F(HomebrewInstallerTest, the_command_line_shown_reads_back_as_the_arguments_run)
{
    // The list copies both addresses before the body assigns installScriptURL, so the loop does
    // not read what it changes.
    for (const QString &address : { installer.installScriptURL,
             QStringLiteral("https://example.test/it's/$(reboot) \"x\"") }) {
        installer.installScriptURL = address;
        QProcess shell;
        QProcessEnvironment environment;
        // Handing the line over in a variable avoids a further layer of quoting in the test. No
        // PATH is needed, as eval, set and printf are built into bash.
        environment.insert(QStringLiteral("LINE"), installer.commandLine());
        shell.setProcessEnvironment(environment);
        // The eval turns the line into positional parameters without running it. Each is printed
        // with a NUL after it, so words that contain spaces stay whole.
        shell.start(bash,
            { QStringLiteral("-c"),
                QStringLiteral("eval \"set -- $LINE\"; printf '%s\\0' \"$@\"") });
        ASSERT_TRUE(shell.waitForFinished(10000));
        // Three words with a NUL after each split into four pieces, the last one empty.
        const QList<QByteArray> words = shell.readAllStandardOutput().split('\0');
        EXPECT_EQ(words,
            (QList<QByteArray> { "/bin/bash", "-c", installer.command().toUtf8(), QByteArray() }))
            << address.toStdString();
    }
}

TEST_F(HomebrewInstallerTest, setup_and_launch_failures_complete_with_minus_one)
{
    // No handler: /bin/bash cannot be started.
    EXPECT_EQ(collectToEnd(installer.install()),
        (QList<StreamEvent> {
            StreamEvent::output(
                "Failed to start Homebrew installer: The file “/bin/bash” doesn’t exist."),
            StreamEvent::completed(-1) }));
    // The folder is prepared before bash is started, so a failed start has to remove it as well.
    EXPECT_TRUE(privateFoldersGone());

    // Now the run fails one step earlier, at the private folder, and does not get as far as
    // starting bash.
    fs->failOn(FileOperation::createDirectory);
    const auto events = collectToEnd(installer.install());
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(
        outputText(events[0]).startsWith(QStringLiteral("Failed to set up privileged executor: ")))
        << ::testing::PrintToString(events[0]);
    EXPECT_EQ(events[1], StreamEvent::completed(-1));
    EXPECT_EQ(process->calls().size(), 1); // only the first run reached the process runner
}

TEST_F(HomebrewInstallerTest, stopping_the_consumer_terminates_the_script_and_removes_the_folder)
{
    // With brew on disk and status 0, a run that was not stopped would go on to edit the profile.
    // This makes the check on zprofile below meaningful.
    fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "brew", true);
    // A script that still reports success as it is terminated.
    process->onStream(FakeProcessRunner::executable(bash),
        runsUntilTerminated(QStringLiteral("==> Downloading"), {}, 0));
    auto stream = installer.install();
    // Makes sure the script is running before the stream is cancelled.
    EXPECT_EQ(nextEvent(stream), StreamEvent::output("==> Downloading"));

    stream.cancel();

    EXPECT_TRUE(waitUntil([&] { return process->cancellations().first()->isCancelled(); }));
    EXPECT_TRUE(privateFoldersGone());
    EXPECT_FALSE(fs->contents(zprofile)) << "a cancelled run must not edit ~/.zprofile";
    EXPECT_EQ(stream.next(), std::nullopt);
}

// The line the log and the system check show, pasted into a shell of the user's own (no
// SUDO_ASKPASS, no private folder) with curl replaced by a stand-in: the real bash, and zsh as
// Terminal runs it on a Mac.
class HomebrewInstallCommandTest : public ::testing::Test {
protected:
    struct Result {
        int exitCode = -1;
        QString output;
    };

    // Starts from the real environment and takes out two variables that a run by the application
    // would set. Folder dir goes to the front of PATH, so the curl in it is found before the real
    // one. TMPDIR is redirected in either case, so that anything left behind by mktemp can be
    // seen.
    PrivilegedExecutor::Environment pastedInto(bool standInCurl) const
    {
        PrivilegedExecutor::Environment environment = systemEnvironment();
        environment.remove(QStringLiteral("SUDO_ASKPASS"));
        environment.remove(QStringLiteral("NONINTERACTIVE"));
        if (standInCurl)
            environment.insert(QStringLiteral("PATH"),
                dir.path() + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        return environment;
    }

    // The shell under test parses the shown line itself, so its quoting is tested too. Standard
    // error is put after standard output, not mixed in by time.
    Result runShown(const QString &shell, const QString &url, bool standInCurl = true)
    {
        const ProcessResult result = LiveProcessRunner().run(shell,
            { QStringLiteral("-c"), HomebrewInstaller::commandLine(url) }, pastedInto(standInCurl));
        return { result.exitCode, result.standardOutput + result.standardError };
    }

    // curl's stand-in: records its arguments, writes `body` to the -o file, exits with `status`.
    void curlWrites(const QByteArray &body, bool writeFile, int status)
    {
        // Finds its folder through $0. The arguments are written first, one to a line, so they are
        // on record whatever the status.
        QByteArray script
            = "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/curl-args\"\n";
        if (writeFile) {
            // The full name is needed because the parameter writeFile hides the function.
            qora::test::writeFile(dir.filePath(QStringLiteral("body")), body);
            // Walks through the arguments and copies the body to the one that follows -o.
            script += "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then cp \"$(dirname "
                      "\"$0\")/body\" \"$2\"; fi; shift; done\n";
        }
        script += "exit " + QByteArray::number(status) + "\n";
        qora::test::writeFile(dir.filePath(QStringLiteral("curl")), script, true);
    }

    // A file that cannot be opened gives an empty text, so a curl that never ran fails the check
    // on the number of arguments.
    QString fileText(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList leftInTemporaryFolder() const
    {
        return QDir(temporary.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The script's own instructions: notes that it ran and where it was saved, then `tail`.
    QByteArray installScript(const QByteArray &tail) const
    {
        // $0 is the path bash was given, so the file "ran" records which copy of the script was
        // run.
        return "printf '%s' \"$0\" > '" + dir.filePath(QStringLiteral("ran")).toUtf8() + "'\n"
            + tail;
    }

    QTemporaryDir dir;
    QTemporaryDir temporary; // the user's TMPDIR
};

TEST_F(HomebrewInstallCommandTest, the_shown_line_runs_the_script_only_after_a_complete_download)
{
    // Status 5 is used by no other case, so seeing it means that the script's own status came
    // through.
    const QByteArray fullScript = installScript("echo \"installing from $0\"\nexit 5\n");
    struct Case {
        const char *name;
        QByteArray body;
        bool writesFile;
        int curlStatus;
        int expectedStatus;
        bool scriptRuns;
    };
    // A failing curl stops the && chain and its status is kept: 22 for the HTTP error, 18 for the
    // transfer that saved only 12 bytes. The empty download has curl status 0 and is stopped by
    // the -s test, which gives 1. Only the complete one reaches bash and ends with 5.
    for (const QString &shell : { QStringLiteral("/bin/bash"), QStringLiteral("/bin/zsh") }) {
        for (const Case &c : { Case { "HTTP error", {}, false, 22, 22, false },
                 Case { "broken off mid-transfer", fullScript.left(12), true, 18, 18, false },
                 Case { "empty download", {}, true, 0, 1, false },
                 Case { "complete download", fullScript, true, 0, 5, true } }) {
            SCOPED_TRACE(shell.toStdString() + ": " + c.name);
            // The folder is shared by all cases, so a file "ran" from an earlier one would make a
            // script that was not started look as if it had run.
            QFile::remove(dir.filePath(QStringLiteral("ran")));
            QFile::remove(dir.filePath(QStringLiteral("curl-args")));
            curlWrites(c.body, c.writesFile, c.curlStatus);

            const Result result
                = runShown(shell, QStringLiteral("https://example.test/install.sh"));

            EXPECT_EQ(result.exitCode, c.expectedStatus) << result.output.toStdString();
            EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("ran"))), c.scriptRuns);
            const QStringList curlArguments = fileText(QStringLiteral("curl-args")).split(u'\n');
            // Seven arguments with a line break after each split into eight parts, the last one
            // empty.
            ASSERT_EQ(curlArguments.size(), 8) << curlArguments.join(u' ').toStdString();
            EXPECT_EQ(curlArguments.mid(0, 5),
                (QStringList { "-fsSL", "--proto", "=https", "--tlsv1.2", "-o" }));
            // A file of its own in the user's temporary folder, gone once the shell has ended.
            const QString saved = curlArguments[5];
            EXPECT_EQ(QFileInfo(saved).absolutePath(), temporary.path());
            EXPECT_EQ(
                curlArguments.mid(6), (QStringList { "https://example.test/install.sh", "" }));
            // Checked in every case, so the trap has to remove the file after a failed download
            // too.
            EXPECT_TRUE(leftInTemporaryFolder().isEmpty())
                << leftInTemporaryFolder().join(u' ').toStdString();
            if (c.scriptRuns) {
                // The path the script saw as its own is the one curl wrote to, so what ran is the
                // downloaded file.
                EXPECT_EQ(fileText(QStringLiteral("ran")), saved);
                EXPECT_EQ(result.output, QStringLiteral("installing from ") + saved + u'\n');
            }
        }
    }
}

TEST_F(HomebrewInstallCommandTest, a_stopped_install_leaves_no_saved_script_behind)
{
    const QString started = dir.filePath(QStringLiteral("ran"));
    // The script turns into a long sleep, which leaves time to stop it while the outer shell,
    // which set the trap, is waiting for it.
    curlWrites(installScript("exec sleep 60\n"), true, 0);
    std::stop_source stop;
    // run() blocks until the child ends, so it needs a thread of its own. An exception from the
    // stopped run is dropped because only the folder matters here. The future is declared after
    // stop and waits in its destructor, so the captured locals outlive the thread even if an
    // assertion returns early.
    auto running = std::async(std::launch::async, [&] {
        try {
            LiveProcessRunner().run(QStringLiteral("/bin/bash"),
                { QStringLiteral("-c"),
                    HomebrewInstaller::command(QStringLiteral("https://example.test/install.sh")) },
                pastedInto(true), std::nullopt, stop.get_token());
        } catch (const std::exception &) {
        }
    });
    // The file appears once the saved script is running, so the stop hits the script and not the
    // download.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, std::chrono::seconds(20)));
    // Shows that there is a saved script to remove; without it the last check would pass for an
    // empty folder.
    ASSERT_EQ(leftInTemporaryFolder().size(), 1);

    stop.request_stop();

    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Polled, as the shell's trap may finish its work a little after run() has returned.
    EXPECT_TRUE(waitUntil([&] { return leftInTemporaryFolder().isEmpty(); }))
        << leftInTemporaryFolder().join(u' ').toStdString();
}

TEST_F(HomebrewInstallCommandTest, real_curl_refuses_a_plain_http_address)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/curl"))
        && !QFile::exists(QStringLiteral("/bin/curl")))
        GTEST_SKIP() << "curl is not installed";
    // The server would answer with a complete script, so nothing but curl's refusal keeps it from
    // being run.
    LocalHTTPServer server([](const HTTPServerRequest &) {
        return HTTPServerReply { 200, {}, "touch /tmp/should-never-run\n" };
    });

    // Passing false leaves PATH as it is, so the real curl is used.
    const Result result = runShown(
        QStringLiteral("/bin/bash"), server.url(QStringLiteral("/install.sh")).toString(), false);

    EXPECT_NE(result.exitCode, 0) << result.output.toStdString();
    // No request at all may arrive: the protocol is turned down before anything is sent.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
}
