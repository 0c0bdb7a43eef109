/*
 * Checks the package installer from its smallest rules up to whole runs, with HTTP, files and
 * osascript replaced by fakes. The digest, the osascript statement and the outcome rules are
 * tested as plain functions, then a single installer launch, then install() with its events read
 * to the end by drain. The one real child is /bin/sh, which splits a quoted command into words
 * without running it. The tables for whole runs reuse one fixture, so each row calls SetUp again,
 * clears injected failures and then arranges its own fault.
 */
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "tests/Services/Adoptium/InstallerEvents.h"
#include "tests/Services/Adoptium/ScriptedHTTP.h"
#include "tests/Support/AppleScriptLiteral.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace qora {
namespace {

using test::describe;
using test::drain;
using test::FakeFileSystem;
using test::FakeProcessRunner;
using test::FileOperation;
using test::Latch;
using test::ScriptedHTTP;
using Outcome = PKGInstaller::InstallerOutcome;
using Strings = std::vector<std::string>;

// ---- checksum ----------------------------------------------------------------------------------

TEST(PKGInstallerChecksum, digest_of_bytes_is_lower_case_hex_of_sha256)
{
    // The expected digests are written out rather than computed, so the function is not compared
    // with the same library call it may use. Empty input has a digest as well and is not an error.
    EXPECT_EQ(PKGInstaller::sha256Hex(QByteArray()),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(PKGInstaller::sha256Hex(QByteArray("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(
    PKGInstallerChecksum, verify_reads_through_the_file_system_and_names_both_digests_on_a_mismatch)
{
    FakeFileSystem fs;
    const QUrl file = QUrl::fromLocalFile(
        QStringLiteral("/Users/tester/Library/Caches/Veltrim/temurin-25-x64.pkg"));
    // Large enough that a digest of only part of the bytes would show.
    QByteArray bytes(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    // The first term repeats every 256 bytes; the second shifts the pattern by one every 4099
    // bytes, so equal-sized pieces differ and a lost or repeated piece changes the digest. Byte 3
    // is 393 & 0xff = 137, while byte 4099, in the same place of its block, is 138.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    fs.addFile(file.toLocalFile(), bytes);
    fs.failOn(FileOperation::readData); // the package is digested piece by piece, never held whole
    const QString actual
        = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    // Passes although readData is set to fail, which shows that the digest does not come from a
    // whole-file read.
    EXPECT_NO_THROW(PKGInstaller::verifyChecksum(fs, file, actual));

    const QString expected = QString(64, u'0');
    // The domain is the caller's choice and has to come back in the error, while code 6 and the
    // text stay the same for both.
    for (const QString &domain :
        { QStringLiteral("PKGInstaller"), QStringLiteral("BrewRunner.PKG") }) {
        try {
            PKGInstaller::verifyChecksum(fs, file, expected, domain);
            // Reached when nothing was thrown. It records a failure without throwing, so the
            // handler below does not mistake it for the expected error.
            ADD_FAILURE() << "no mismatch";
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), domain);
            EXPECT_EQ(error.code(), 6);
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("Checksum mismatch (expected %1, got %2)").arg(expected, actual));
        }
    }
    // The comparison is exact: the caller lower-cases the published text.
    EXPECT_THROW(PKGInstaller::verifyChecksum(fs, file, actual.toUpper()), Error);
}

TEST(PKGInstallerChecksum, a_file_that_cannot_be_read_fails_with_the_file_systems_own_error)
{
    FakeFileSystem fs;
    const QUrl missing = QUrl::fromLocalFile(QStringLiteral("/Users/tester/missing.pkg"));
    const QUrl unreadable = QUrl::fromLocalFile(QStringLiteral("/Users/tester/unreadable.pkg"));
    fs.addFile(unreadable.toLocalFile(), "abc");
    // The failure is tied to this one path and to chunked reading, so the missing file still fails
    // for its own reason.
    fs.failOn(FileOperation::readChunks, unreadable.toLocalFile());

    for (const QUrl &file : { missing, unreadable }) {
        SCOPED_TRACE(file.toLocalFile().toStdString());
        std::optional<Error> expected;
        try {
            // Asks the file system directly for its error first. The test then needs no fixed
            // wording and can demand that verifyChecksum passes the same domain, code and text on
            // unwrapped.
            fs.readChunks(file, [](QByteArrayView) {});
        } catch (const Error &error) {
            expected = error;
        }
        ASSERT_TRUE(expected.has_value());
        try {
            // The digest matches the content of the unreadable file, so a checksum mismatch cannot
            // be what makes that call throw.
            PKGInstaller::verifyChecksum(fs, file, PKGInstaller::sha256Hex(QByteArray("abc")));
            ADD_FAILURE() << "no error";
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), expected->domain());
            EXPECT_EQ(error.code(), expected->code());
            EXPECT_EQ(error.localizedDescription(), expected->localizedDescription());
        }
    }
}

// ---- installer statement
// ---------------------------------------------------------------------------

struct ParsedStatement {
    // Both fields hold the text after AppleScript's escapes are undone. The command is still
    // quoted for the shell, and shellWords() takes that layer off.
    QString shellCommand;
    QString prompt;
};

// Accepts exactly one form: the head, a literal, the middle, a literal, and then the end of the
// text. Any deviation gives nullopt, so quoting that breaks out of its literal shows up as a
// failed parse.
std::optional<ParsedStatement> parseStatement(const QString &statement)
{
    const QString head = QStringLiteral("do shell script ");
    const QString middle = QStringLiteral(" with administrator privileges with prompt ");
    if (!statement.startsWith(head))
        return std::nullopt;
    qsizetype pos = head.size();
    // The reader moves pos past the literal it has read, so the fixed text that must follow is
    // compared from there.
    const auto command = test::readAppleScriptLiteral(statement, pos);
    if (!command || statement.mid(pos, middle.size()) != middle)
        return std::nullopt;
    pos += middle.size();
    const auto prompt = test::readAppleScriptLiteral(statement, pos);
    // The second literal has to end the statement; text left over after it means that a quote
    // closed too early.
    if (!prompt || pos != statement.size())
        return std::nullopt;
    return ParsedStatement { *command, *prompt };
}

// The words a real POSIX shell makes of `command`, without running anything but `set`.
QStringList shellWords(const QString &command)
{
    // "sh" becomes $0 and the command $1. eval parses the command as arguments of set, so its
    // words become the positional parameters, and printf ends each with a NUL, which keeps words
    // containing spaces or newlines whole. The command a 'b c' prints a, NUL, b c, NUL.
    const ProcessResult result = LiveProcessRunner().run(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("eval \"set -- $1\" && printf '%s\\0' \"$@\""),
            QStringLiteral("sh"), command });
    // The single made-up word cannot equal the five words the test expects, so a shell error fails
    // the comparison and shows its message there.
    if (result.exitCode != 0)
        return { QStringLiteral("<shell failed: %1>").arg(result.standardError) };
    // Two words, each followed by a NUL, split into three pieces, the last of them empty.
    QStringList words = result.standardOutput.split(u'\0');
    words.removeLast(); // after the last NUL
    return words;
}

TEST(PKGInstallerStatement, plain_path_and_prompt_give_the_expected_statement)
{
    // Spelled out in full to show the nesting: the path sits in single quotes for the shell, and
    // the whole command sits in double quotes for AppleScript.
    EXPECT_EQ(
        PKGInstaller::installerStatement(
            QStringLiteral("/Users/a/Library/Caches/Veltrim/temurin-25-aarch64.pkg"),
            QStringLiteral(
                "Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/")),
        QStringLiteral("do shell script \"/usr/sbin/installer -pkg "
                       "'/Users/a/Library/Caches/Veltrim/temurin-25-aarch64.pkg' -target /\" "
                       "with administrator privileges with prompt \"Enter Mac password to "
                       "install Temurin to /Library/Java/JavaVirtualMachines/\""));
}

TEST(PKGInstallerStatement, hostile_characters_reach_installer_and_dialog_unchanged)
{
    // Characters that mean something to the shell, to AppleScript or to both. The text also has to
    // survive the two layers together, as with a backslash before a quote.
    const QString hostile[] = {
        QStringLiteral("/Users/o'brien/Library/Caches/Veltrim/temurin-25-x64.pkg"),
        QStringLiteral("/tmp/say \"hi\" to $HOME and $(touch /tmp/vlt-pwned) `id`.pkg"),
        QStringLiteral("/tmp/back\\slash\\\"quote\\'single\\\\n.pkg"),
        QStringLiteral("/tmp/'; rm -rf ~; echo '\".pkg"),
        QStringLiteral("/tmp/line\nbreak\ttab ünïcødé.pkg"),
        QStringLiteral("\"\\$'"),
    };
    // Each text is used as path and as prompt, 6 × 6 = 36 pairs, so bad quoting in one literal
    // cannot hide behind a harmless other one.
    for (const QString &path : hostile) {
        for (const QString &prompt : hostile) {
            SCOPED_TRACE(path.toStdString() + " | " + prompt.toStdString());
            const auto parsed = parseStatement(PKGInstaller::installerStatement(path, prompt));
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->prompt, prompt);
            // Five words exactly: a path that was split, expanded or shortened would change the
            // list.
            EXPECT_EQ(shellWords(parsed->shellCommand),
                (QStringList { "/usr/sbin/installer", "-pkg", path, "-target", "/" }));
        }
    }
    // This file would exist if the shell had carried out the command substitution inside one of
    // the paths.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/vlt-pwned")));
}

// The first literal ends right after '/a, so the text at pos begins with b' instead of the fixed
// middle part, and the parse gives nullopt.
TEST(PKGInstallerStatement, the_test_parser_rejects_a_statement_with_an_unescaped_quote)
{
    // Guards the check above: a literal that ends early must not parse.
    EXPECT_FALSE(parseStatement(QStringLiteral(
        "do shell script \"/usr/sbin/installer -pkg '/a\"b' -target /\" with administrator "
        "privileges with prompt \"p\"")));
}

// ---- installer result rules
// ------------------------------------------------------------------------

TEST(PKGInstallerOutcome, result_rules_in_their_order)
{
    // The inputs of installerOutcome. An empty launchFailure means that the child was started; the
    // other fields then decide.
    struct Case {
        const char *name;
        std::optional<QString> launchFailure;
        bool cancelled;
        int status;
        QString output;
        Outcome expected;
    };
    // Several rows satisfy more than one rule, which pins the order: launch failure, cancelled
    // holder, status 0, cancellation text, trimmed output, exit status. The first row is also
    // cancelled and has status 0, yet fails. In the last, " \n\t\n" trims to nothing, so the text
    // falls back to "osascript exited 3".
    const Case cases[] = {
        { "launch failure wins", QStringLiteral("no such file"), true, 0, {},
            Outcome::failed(QStringLiteral("Failed to start osascript: no such file")) },
        { "cancelled holder wins over status 0", std::nullopt, true, 0, {}, Outcome::cancelled() },
        { "status 0", std::nullopt, false, 0, QStringLiteral("installer: error text\n"),
            Outcome::succeeded() },
        { "user-cancelled code", std::nullopt, false, 1,
            QStringLiteral("0:100: execution error: User canceled. (-128)\n"),
            Outcome::cancelled() },
        { "user canceled in any case", std::nullopt, false, 1,
            QStringLiteral("EXECUTION ERROR: USER CANCELED\n"), Outcome::cancelled() },
        { "other output is the message, trimmed", std::nullopt, false, 1,
            QStringLiteral("  installer: Error - the package is damaged\n\n"),
            Outcome::failed(QStringLiteral("installer: Error - the package is damaged")) },
        { "lines are kept together", std::nullopt, false, 1, QStringLiteral("one\ntwo\n"),
            Outcome::failed(QStringLiteral("one\ntwo")) },
        { "no output", std::nullopt, false, 1, {},
            Outcome::failed(QStringLiteral("osascript exited 1")) },
        { "only blanks", std::nullopt, false, 3, QStringLiteral(" \n\t\n"),
            Outcome::failed(QStringLiteral("osascript exited 3")) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PKGInstaller::installerOutcome(c.launchFailure, c.cancelled, c.status, c.output),
            c.expected)
            << c.name;
}

// Tests one launch without the surrounding run. The fake and the holder are new for each test, so
// a cancelled holder does not carry over to the next one.
class PKGInstallerRunInstaller : public ::testing::Test {
protected:
    FakeProcessRunner process;
    CancellableProcess holder;
    const QString pkg = QStringLiteral("/tmp/temurin-21-x64.pkg");
    const QString prompt = QStringLiteral("Enter password");
};

TEST_F(PKGInstallerRunInstaller, streams_osascript_with_the_statement_and_collects_its_output)
{
    process.onStream(FakeProcessRunner::executable(QStringLiteral("/usr/bin/osascript")),
        { QStringLiteral("installer: Error - damaged"), QStringLiteral("second line") }, 1);

    const Outcome outcome = PKGInstaller::runInstaller(process, pkg, prompt, holder);

    // Lines arrive from the stream one by one and are joined with a newline between them, with
    // none after the last.
    EXPECT_EQ(outcome, Outcome::failed(QStringLiteral("installer: Error - damaged\nsecond line")));
    ASSERT_EQ(process.calls().size(), 1);
    const test::ProcessCall call = process.calls().first();
    EXPECT_TRUE(call.streamed);
    EXPECT_EQ(call.executable, QStringLiteral("/usr/bin/osascript"));
    EXPECT_EQ(call.arguments,
        (QStringList { QStringLiteral("-e"), PKGInstaller::installerStatement(pkg, prompt) }));
    // No environment is passed on, which the fake records as an empty optional rather than as an
    // empty environment.
    EXPECT_FALSE(call.environment.has_value());
}

// No handler is registered, so the fake refuses to start the program. The error must come back as
// an outcome with the start-failure prefix and not escape as an exception.
TEST_F(PKGInstallerRunInstaller, a_missing_osascript_is_a_start_failure)
{
    EXPECT_EQ(PKGInstaller::runInstaller(process, pkg, prompt, holder),
        Outcome::failed(QStringLiteral(
            "Failed to start osascript: The file “/usr/bin/osascript” doesn’t exist.")));
}

TEST_F(PKGInstallerRunInstaller,
    a_holder_cancelled_before_the_start_stops_the_child_and_reports_cancellation)
{
    // The child runs until it is told to stop, then ends as a terminated process does.
    process.onStream(FakeProcessRunner::executable(QStringLiteral("/usr/bin/osascript")),
        [](const test::ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<test::FakeCancellation> cancellation) {
            // The exit event is sent from the cancel callback alone, so a cancellation that did
            // not reach the child would leave the stream open and runInstaller waiting.
            cancellation->onFirstCancel = [continuation] {
                continuation.yield(ProcessStreamEvent::exited(15));
                continuation.finish();
            };
        });
    // Cancelled before there is a child to stop. The holder has to remember this and cancel the
    // child as soon as it is handed over. The exit status 15 alone would read as a failure; the
    // holder's state makes it a cancellation.
    holder.cancel();

    EXPECT_EQ(PKGInstaller::runInstaller(process, pkg, prompt, holder), Outcome::cancelled());
    ASSERT_EQ(process.cancellations().size(), 1);
    // Exactly one call, so the child must not be told again when its stream ends.
    EXPECT_EQ(process.cancellations().first()->cancelCount(), 1);
}

// ---- the run, over fakes
// ---------------------------------------------------------------------------

QByteArray assetReply(const QByteArray &link, const QByteArray &checksum)
{
    // Link and checksum go in unescaped, so they must not contain quotes or backslashes.
    return R"([{"binary":{"installer":{"link":")" + link + R"(","checksum":")" + checksum
        + R"(","name":"t.pkg"}},"release_name":"jdk-25+36"}])";
}

// Whole runs without network, disk or children. The defaults lead up to a verified package;
// osascript has no handler, so a test that goes on to install registers its own.
class PKGInstallerRun : public ::testing::Test {
protected:
    // Also called by the table tests between rows, where it puts the default reply and download
    // back after a row has replaced them. It does not touch downloadStatus or injected failures,
    // which those tests reset themselves.
    void SetUp() override
    {
        installer.architecture = QStringLiteral("x64");
        // The digest is taken from the body as it is now. A test that changes body afterwards has
        // to publish a new reply, or the checksum will not match.
        http->reply(assetReply("https://example.net/t.pkg", digest(body)));
        // Like the live fetcher, the body lands in a temporary file that the caller moves.
        http->onDownload([this](const QUrl &url, std::stop_token) {
            // The file is added even when the status is an error, so the run has something to
            // clean up then as well.
            fs->addFile(temporary, body);
            // The status is read when the download happens, not when the handler is set, so a row
            // can change it after SetUp.
            return std::pair { QUrl::fromLocalFile(temporary),
                HTTPResponse { url, downloadStatus, {} } };
        });
    }

    static QByteArray digest(const QByteArray &bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    static constexpr const char home[] = "/nonexistent-vlt-home/tester";
    const QString temporary = QStringLiteral("/tmp/vlt-download-1");
    // Follows from the fake's home folder, Java version 25 and the architecture x64 set in SetUp.
    // A change to one of them has to be repeated here.
    const QString target
        = QString::fromLatin1(home) + QStringLiteral("/Library/Caches/Veltrim/temurin-25-x64.pkg");
    // 1234 bytes, which appear in the expected events as "downloading 1234/1234".
    QByteArray body = QByteArray(1234, 'x');
    int downloadStatus = 200;

    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    std::shared_ptr<FakeFileSystem> fs
        = std::make_shared<FakeFileSystem>(QString::fromLatin1(home));
    PKGInstaller installer { process, http, fs, AdoptiumAPI(http) };
};

TEST_F(PKGInstallerRun, a_whole_run_verifies_the_moved_package_installs_it_and_removes_it)
{
    fs->addFile(target, "stale package");
    std::optional<QByteArray> packageAtInstall;
    process->onStream(FakeProcessRunner::executable(QStringLiteral("/usr/bin/osascript")),
        [&](const test::ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<test::FakeCancellation>) {
            // Taken at launch, while the package still exists. It has to be the new body and not
            // the stale text.
            packageAtInstall = fs->contents(target);
            continuation.yield(ProcessStreamEvent::exited(0));
            continuation.finish();
        });

    const Strings events = drain(installer.install(25, QStringLiteral("p")));

    EXPECT_EQ(events,
        (Strings { "fetching", "downloading 1234/1234", "verifying", "installing", "completed" }));
    EXPECT_EQ(packageAtInstall, std::optional<QByteArray>(body));
    ASSERT_EQ(process->calls().size(), 1);
    EXPECT_EQ(process->calls().first().arguments,
        (QStringList {
            QStringLiteral("-e"), PKGInstaller::installerStatement(target, QStringLiteral("p")) }));
    EXPECT_TRUE(test::waitUntil([&] { return !fs->contents(target); }));

    const QStringList log = fs->log();
    // indexOf finds the first removal. A run that left the old package in place would log its
    // first removal after the installation, behind the move, and fail the order check below.
    const qsizetype oldRemoved = log.indexOf(QStringLiteral("removeFile ") + target);
    const qsizetype moved
        = log.indexOf(QStringLiteral("moveItem ") + temporary + QStringLiteral(" -> ") + target);
    EXPECT_GE(oldRemoved, 0) << log.join(u'\n').toStdString();
    // A move that is missing from the log gives -1 and fails here too, as oldRemoved is at least
    // 0.
    EXPECT_GT(moved, oldRemoved) << log.join(u'\n').toStdString();
    EXPECT_EQ(http->downloads(), QList<QUrl> { QUrl(QStringLiteral("https://example.net/t.pkg")) });
}

TEST_F(PKGInstallerRun, a_folder_where_the_package_goes_is_kept_and_the_run_fails)
{
    // A file below the target path makes the target itself a folder. Clearing the way for the
    // package must not delete it together with its content.
    fs->addFile(target + QStringLiteral("/notes.txt"), "the user's");

    const Strings events = drain(installer.install(25, QStringLiteral("p")));

    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
    // rfind with position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(events.back().rfind("error: ", 0), 0u) << events.back();
    EXPECT_EQ(fs->contents(target + QStringLiteral("/notes.txt")), QByteArray("the user's"));
    EXPECT_TRUE(process->calls().isEmpty());
}

TEST_F(PKGInstallerRun, a_package_that_fails_its_checksum_is_never_installed_and_is_removed)
{
    // 64 hex digits, so the reply passes the format check and the fault is found when the digests
    // are compared.
    const QByteArray published(64, 'a');
    // By this stage the package is in its place, so the error names its path instead of "n/a".
    const std::string pkg = " (pkg: " + target.toStdString() + ")";
    struct Case {
        const char *name;
        // Runs after SetUp, because SetUp would overwrite the reply that the mismatch row sets.
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        { "mismatch", [&] { http->reply(assetReply("https://example.net/t.pkg", published)); },
            "error: Checksum mismatch (expected " + published.toStdString() + ", got "
                + digest(body).toStdString() + ")" + pkg },
        { "unreadable package", [&] { fs->failOn(FileOperation::readChunks, target); },
            "error: The file “" + target.toStdString() + "” couldn’t be accessed: injected failure"
                + pkg },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fs->clearFailures();
        c.arrange();

        EXPECT_EQ(drain(installer.install(25, QStringLiteral("p"))),
            (Strings { "fetching", "downloading 1234/1234", "verifying", c.error }));
        fs->clearFailures();
        EXPECT_TRUE(test::waitUntil([&] { return !fs->contents(target); }));
        // Neither a wrong digest nor a failed read may lead to a launch of osascript.
        EXPECT_TRUE(process->calls().isEmpty());
    }
}

TEST_F(PKGInstallerRun, failures_before_the_checksum_end_the_run_with_their_message)
{
    const std::string timeout = "error: " + PKGInstaller::timeoutMessage().toStdString();
    // Replaces the reply with a thrown URLError, whose kind decides how the run ends: a time-out
    // gives the fixed text, a cancellation the canceled event, and being offline the error's own
    // message.
    const auto failLookup = [this](URLError::Kind kind) {
        http->onData(
            [kind](const HTTPRequest &, std::stop_token) -> std::pair<QByteArray, HTTPResponse> {
                throw URLError(kind, QStringLiteral("lookup failed"));
            });
    };
    const auto failDownload = [this](URLError::Kind kind) {
        http->onDownload([kind](const QUrl &, std::stop_token) -> std::pair<QUrl, HTTPResponse> {
            throw URLError(kind, QStringLiteral("download failed"));
        });
    };
    const std::string caches = std::string(home) + "/Library/Caches";
    struct Case {
        const char *name;
        std::function<void()> arrange;
        Strings expected;
    };
    // In the order of the run: lookup, folders, download, move. Each expected list stops after
    // "fetching", so no download event may come before the package has been moved. File errors
    // name the path that failed, which for the move is the temporary file.
    const Case cases[] = {
        { "no asset", [&] { http->reply("[]"); },
            { "fetching", "error: No installer asset for Java 25 on x64 (pkg: n/a)" } },
        { "lookup status", [&] { http->reply("[]", 500); },
            { "fetching",
                "error: The Adoptium release service answered with HTTP status 500. (pkg: n/a)" } },
        { "lookup timed out", [&] { failLookup(URLError::Kind::timedOut); },
            { "fetching", timeout } },
        { "lookup cancelled", [&] { failLookup(URLError::Kind::cancelled); },
            { "fetching", "canceled" } },
        { "lookup offline", [&] { failLookup(URLError::Kind::notConnectedToInternet); },
            { "fetching", "error: lookup failed (pkg: n/a)" } },
        { "caches folder", [&] { fs->failOn(FileOperation::url); },
            { "fetching",
                "error: The file “" + caches
                    + "” couldn’t be accessed: injected failure (pkg: n/a)" } },
        { "download folder", [&] { fs->failOn(FileOperation::createDirectory); },
            { "fetching",
                "error: The file “" + caches
                    + "/Veltrim” couldn’t be accessed: injected failure (pkg: n/a)" } },
        { "download status", [&] { downloadStatus = 404; },
            { "fetching", "error: Adoptium download HTTP error (pkg: n/a)" } },
        { "download timed out", [&] { failDownload(URLError::Kind::timedOut); },
            { "fetching", timeout } },
        { "download cancelled", [&] { failDownload(URLError::Kind::cancelled); },
            { "fetching", "canceled" } },
        { "move", [&] { fs->failOn(FileOperation::moveItem); },
            { "fetching",
                "error: The file “" + temporary.toStdString()
                    + "” couldn’t be accessed: injected failure (pkg: n/a)" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fs->clearFailures();
        // The "download status" row leaves 404 behind, and SetUp does not reset it. Without this
        // line the rows after it would fail for the wrong reason.
        downloadStatus = 200;
        c.arrange();

        EXPECT_EQ(drain(installer.install(25, QStringLiteral("p"))), c.expected);
        EXPECT_FALSE(fs->contents(target).has_value());
        fs->clearFailures();
        // The rows for the status and the move have already stored the temporary file when they
        // fail, so the run has to delete it. In the other rows it was not created.
        EXPECT_TRUE(test::waitUntil([&] { return !fs->contents(temporary); }))
            << "the temporary download was left behind";
        EXPECT_TRUE(process->calls().isEmpty());
    }
}

TEST_F(PKGInstallerRun, a_slow_lookup_and_a_slow_download_each_raise_one_slow_response)
{
    // One millisecond is enough because the fakes below hold each step until its warning has been
    // seen, so the result does not depend on timing.
    installer.lookupWatchdog = std::chrono::milliseconds(1);
    installer.downloadWatchdog = std::chrono::milliseconds(1);
    Latch firstSlow, secondSlow;
    int slowSeen = 0;
    // Each step holds on until the consumer has seen its watchdog's event.
    http->onData([&](const HTTPRequest &request, std::stop_token) {
        EXPECT_TRUE(firstSlow.wait());
        // The checksum does not match the body, so the run ends after "verifying" and needs no
        // osascript. This test looks at the warnings and the four events at the start.
        return std::pair { assetReply("https://example.net/t.pkg", QByteArray(64, 'a')),
            HTTPResponse { request.url, 200, {} } };
    });
    http->onDownload([&](const QUrl &url, std::stop_token) {
        EXPECT_TRUE(secondSlow.wait());
        fs->addFile(temporary, body);
        return std::pair { QUrl::fromLocalFile(temporary), HTTPResponse { url, 200, {} } };
    });

    const Strings events
        = drain(installer.install(25, QStringLiteral("p")), [&](const PKGInstaller::Event &event) {
              // The first warning frees the lookup and the second the download. Later ones would
              // open the second latch again without effect, but slowSeen still counts them.
              if (std::holds_alternative<PKGInstaller::Event::SlowResponse>(event.value))
                  (++slowSeen == 1 ? firstSlow : secondSlow).open();
              return true;
          });

    // Fatal, since begin() + 4 is valid only when there are at least four events.
    ASSERT_GE(events.size(), 4u) << ::testing::PrintToString(events);
    EXPECT_EQ(Strings(events.begin(), events.begin() + 4),
        (Strings { "fetching", "slowResponse", "slowResponse", "downloading 1234/1234" }));
    // Checks the total, so a third warning after the compared start would be noticed.
    EXPECT_EQ(slowSeen, 2);
}

TEST_F(PKGInstallerRun, stopping_the_consumer_during_the_lookup_stops_the_request)
{
    Latch requestStarted, requestEnded;
    http->onData(
        [&](const HTTPRequest &, std::stop_token stop) -> std::pair<QByteArray, HTTPResponse> {
            requestStarted.open();
            Latch stopped;
            // Opens the latch when the stop is requested, or at once if that has already happened.
            // Declared after the latch, it is destroyed first, so the callback cannot touch a
            // latch that is gone.
            std::stop_callback onStop(stop, [&] { stopped.open(); });
            const bool wasStopped = stopped.wait();
            // Opened whether the stop came or the wait ran out, so the test's last wait ends
            // either way and the expectation below tells the two apart.
            requestEnded.open();
            EXPECT_TRUE(wasStopped) << "the request was never told to stop";
            throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
        });

    // Holds the consumer at "fetching" until the request is running, then stops listening. Leaving
    // earlier could end the run before there was a request to stop.
    const Strings events = drain(installer.install(25, QStringLiteral("p")),
        [&](const PKGInstaller::Event &) { return !requestStarted.wait(); });

    EXPECT_EQ(events, Strings { "fetching" });
    EXPECT_TRUE(requestEnded.wait());
    // A stopped lookup must not be followed by a download.
    EXPECT_TRUE(http->downloads().isEmpty());
}

} // namespace
} // namespace qora
