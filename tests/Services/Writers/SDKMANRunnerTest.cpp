/*
 * Checks how sdk commands are run through a login zsh, how the newest Temurin is picked from the
 * listing, how a name for a local JDK is chosen, and how listing and installing are chained. The
 * first three are tables of independent cases. The chained tests use a fixture that answers
 * scripts by their exact text: the runner streams the listing, picks an identifier from it and
 * only then starts the install. Its recorded scripts show which steps ran and in what order.
 */
#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qora;
using qora::test::FakeFileSystem;
using qora::test::FakeProcessRunner;

namespace {

TEST(SDKMANRunnerTest, sources_the_quoted_init_script_then_runs_the_command_unchanged)
{
    struct Case {
        const char *name;
        QString root;
        QString command;
        QString script;
    };
    // The root is quoted by the runner, while the command is inserted as given, so its own
    // arguments must already be quoted by the caller. A trailing slash on the root does not lead
    // to a double slash before bin.
    const Case cases[] = {
        { "folder URL of ~/.sdkman", "/Users/tester/.sdkman/", "install java '21.0.3-tem'",
            "source '/Users/tester/.sdkman/bin/sdkman-init.sh' && sdk install java '21.0.3-tem'" },
        { "quote and blank in the root", "/Users/O'Brien/my sdkman", "default java '17.0.11-tem'",
            "source '/Users/O'\\''Brien/my sdkman/bin/sdkman-init.sh' && sdk default java "
            "'17.0.11-tem'" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto process = std::make_shared<FakeProcessRunner>();
        process->onStream(FakeProcessRunner::executable("/bin/zsh"), { "Done installing!" }, 0);
        const SDKMANRunner runner(
            QUrl::fromLocalFile(c.root), ShellRunner(process), std::make_shared<FakeFileSystem>());

        const auto events = qora::test::collect(runner.sdk(c.command));

        qora::test::expectOneLoginZshScript(*process, c.script);
        EXPECT_EQ(events,
            (QList<StreamEvent> {
                StreamEvent::output("Done installing!"), StreamEvent::completed(0) }));
    }
}

// `sdk list java` on an Apple Silicon Mac (an excerpt, with the table's trailing blanks).
const QStringList listing {
    "================================================================================",
    "Available Java Versions for macOS ARM 64bit",
    "================================================================================",
    " Vendor        | Use | Version      | Dist    | Status     | Identifier",
    "--------------------------------------------------------------------------------",
    " Corretto      |     | 25.0.1       | amzn    |            | 25.0.1-amzn         ",
    " Temurin       |     | 25.0.1       | tem     |            | 25.0.1-tem          ",
    "               |     | 25           | tem     |            | 25-tem              ",
    "               |     | 21.0.10      | tem     |            | 21.0.10-tem         ",
    "               | >>> | 21.0.9       | tem     | installed  | 21.0.9-tem          ",
    "               |     | 21.0.11      | tem     | local only | 21.0.11-tem         ",
    "               |     | 17.0.17      | tem     |            | 17.0.17-tem         ",
    " Zulu          |     | 25.0.1       | zulu    |            | 25.0.1-zulu         ",
    "================================================================================",
    "Omit Identifier to install default version 21.0.9-tem:",
    "    $ sdk install java 21.0.9-tem",
};

TEST(SDKMANRunnerTest, the_newest_temurin_of_a_major_is_read_from_the_listing_table)
{
    // Only the first Temurin row names its vendor, and the rows below leave that cell blank, so
    // 21.0.10-tem cannot be found by vendor. For major 21 the tem rows are 21.0.10, 21.0.9 and
    // 21.0.11; the last is "local only" and drops out, and 10 beats 9. A row must split into
    // exactly six cells: the one with a trailing "x" has seven and is ignored, although its
    // identifier looks right. No match gives an empty optional, not an error.
    const struct {
        const char *name;
        QStringList listing;
        int major;
        std::optional<QString> identifier;
    } cases[] = {
        { "25.0.1 is newer than 25", listing, 25, "25.0.1-tem" },
        // Numbers, not text: 21.0.10 after 21.0.9; a version only this Mac has is no offer.
        { "21.0.10 is newer than 21.0.9", listing, 21, "21.0.10-tem" },
        { "17", listing, 17, "17.0.17-tem" },
        { "a major nobody lists", listing, 11, std::nullopt },
        { "2 is not 25", listing, 2, std::nullopt },
        { "offline list of installed versions",
            { "--------------------------------------------------------------------------------",
                "Offline: only showing installed java versions", " > 25.0.1-tem", " * 21.0.9-tem" },
            25, std::nullopt },
        { "an error instead of a table", { "This command is not available while offline." }, 25,
            std::nullopt },
        { "a cell too many", { " Temurin | | 25.0.2 | tem | | 25.0.2-tem | x" }, 25, std::nullopt },
        { "nothing", {}, 25, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SDKMANRunner::newestTemurin(c.listing, c.major), c.identifier) << c.name;
}

TEST(SDKMANRunnerTest, a_local_version_is_the_name_of_the_jdk_or_the_first_that_nothing_has)
{
    const QString java = QStringLiteral("/Users/tester/.sdkman/candidates/java/");
    const QString jdk
        = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    const QString other = QStringLiteral("/opt/zulu-21");
    using Local = SDKMANRunner::LocalVersion;
    // The flag in Local is true when the name already links to this JDK, so no new link is needed.
    // Otherwise the name is free, with -2, -3 and so on tried in turn. A link to the missing
    // "/gone" still occupies its name. In the last case "1.8.0_392-local" has exactly 15
    // characters, so the suffix "-2" leaves room for 13: "1.8.0_392-loc" and then "-2".
    const struct {
        const char *name;
        QString version;
        QList<QPair<QString, QString>> links; // name in candidates/java, target
        std::optional<Local> local;
    } cases[] = {
        { "no candidates folder yet", "21.0.2-local", {}, Local { "21.0.2-local", false } },
        { "the name is free", "21.0.2-local", { { "21.0.5-tem", other } },
            Local { "21.0.2-local", false } },
        { "the name is the JDK's", "21.0.2-local", { { "21.0.2-local", jdk } },
            Local { "21.0.2-local", true } },
        { "the name is another JDK's", "21.0.2-local", { { "21.0.2-local", other } },
            Local { "21.0.2-local-2", false } },
        { "the next one too", "21.0.2-local",
            { { "21.0.2-local", other }, { "21.0.2-local-2", "/gone" } },
            Local { "21.0.2-local-3", false } },
        { "a later one is the JDK's", "21.0.2-local",
            { { "21.0.2-local", other }, { "21.0.2-local-2", other }, { "21.0.2-local-3", jdk } },
            Local { "21.0.2-local-3", true } },
        // SDKMAN takes at most 15 characters.
        { "cut to 15 characters", "1.8.0_392-local", { { "1.8.0_392-local", other } },
            Local { "1.8.0_392-loc-2", false } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto fs = std::make_shared<FakeFileSystem>();
        // Both JDK folders must exist in the fake, so that a link to either is a live one and
        // differs from the dangling link to "/gone".
        fs->addDirectory(jdk);
        fs->addDirectory(other);
        // A case without links adds nothing below candidates, which is what makes the folder
        // missing in the first case.
        for (const auto &[name, target] : c.links)
            fs->addSymbolicLink(java + name, target);
        const SDKMANRunner runner(QUrl::fromLocalFile("/Users/tester/.sdkman"),
            ShellRunner(std::make_shared<FakeProcessRunner>()), fs);

        const std::optional<Local> local = runner.localVersion(c.version, QUrl::fromLocalFile(jdk));

        EXPECT_EQ(local, c.local);
    }
}

// A Mac's login zsh that answers `sdk list java` with `listing` and the install with `installed`.
struct SDKMANInstall : ::testing::Test {
    // Declared before the runner, whose initialiser copies this pointer.
    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
    SDKMANRunner runner { QUrl::fromLocalFile("/Users/tester/.sdkman"), ShellRunner(process),
        std::make_shared<FakeFileSystem>() };
    // The prefix every script of this runner starts with; it must match the runner's root above,
    // or no answer would fit.
    const QString source = "source '/Users/tester/.sdkman/bin/sdkman-init.sh' && sdk ";

    // Registers the reply for one exact script. A script that differs by a single character finds
    // no reply here, so the tests also pin down the text of the commands.
    void answer(const QString &command, QStringList lines, std::int32_t code)
    {
        // The command is captured by value because the fake keeps the matcher after this function
        // has returned.
        process->onStream(
            [command, this](const qora::test::ProcessCall &call) {
                return call.arguments.value(1) == source + command;
            },
            std::move(lines), code);
    }
    // The scripts in the order they were started, so a comparison shows both a missing step and
    // one too many.
    QStringList scripts() const
    {
        QStringList all;
        for (const auto &call : process->calls())
            all.append(call.arguments.value(1));
        return all;
    }
};

QList<StreamEvent> outputs(const QStringList &lines)
{
    QList<StreamEvent> events;
    for (const QString &line : lines)
        events.append(StreamEvent::output(line));
    return events;
}

TEST_F(SDKMANInstall, lists_then_installs_and_defaults_the_newest_identifier)
{
    // With input from /dev/null, a question asked by the install reads end of file instead of
    // waiting for an answer. The && keeps the default unchanged if the install fails.
    const QString install = "install java '25.0.1-tem' </dev/null && sdk default java '25.0.1-tem'";
    answer("list java", listing, 0);
    answer(install,
        { "Done installing!", "setting java 25.0.1-tem as the default version for all shells." },
        0);

    const auto events = qora::test::collect(runner.installNewestTemurin(25));

    // Both steps appear as one stream: the listing's lines, a readable "Running:" line without the
    // quotes and the redirection, then the install's lines. The listing's own completion is not
    // passed on, so a single completed event ends the stream.
    EXPECT_EQ(events,
        outputs(listing
            + QStringList { "Running: sdk install java 25.0.1-tem && sdk default java 25.0.1-tem",
                "Done installing!",
                "setting java 25.0.1-tem as the default version for all shells." })
            + QList<StreamEvent> { StreamEvent::completed(0) });
    EXPECT_EQ(scripts(), (QStringList { source + "list java", source + install }));
}

TEST_F(SDKMANInstall, ends_with_the_failing_steps_status_or_1_when_nothing_is_offered)
{
    // The listing succeeds here but has no table, so the runner adds a line naming the major and
    // ends with 1 of its own. The three runs in this test share one fake, and each new answer to
    // "list java" has to take the place of the one before.
    answer("list java", { "This command is not available while offline." }, 0);
    EXPECT_EQ(qora::test::collect(runner.installNewestTemurin(25)),
        outputs({ "This command is not available while offline.",
            "SDKMAN offers no Temurin 25 for this Mac in `sdk list java`." })
            + QList<StreamEvent> { StreamEvent::completed(1) });

    // When the listing itself fails, its status 6 is passed on and the "offers no Temurin" line is
    // left out, since nothing is known about what is offered.
    answer("list java", { "curl: (6) Could not resolve host" }, 6);
    EXPECT_EQ(qora::test::collect(runner.installNewestTemurin(25)),
        outputs({ "curl: (6) Could not resolve host" })
            + QList<StreamEvent> { StreamEvent::completed(6) });

    answer("list java", listing, 0);
    answer("install java '21.0.10-tem' </dev/null && sdk default java '21.0.10-tem'",
        { "Stop! java 21.0.10-tem is not available. Possible causes:" }, 1);
    const auto events = qora::test::collect(runner.installNewestTemurin(21));
    // Calling last() on an empty list is not allowed, so the test stops here if no event arrived.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(1));
    // One listing in each of the first two runs, then a listing and an install in the third: 1 + 1
    // + 2 = 4.
    EXPECT_EQ(scripts().size(), 4) << "no install after a list that offered nothing";
}

TEST_F(SDKMANInstall, cancelling_stops_the_step_that_runs_and_starts_no_other)
{
    // The listing never ends on its own: it stops only when cancelled.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // This handler drives the stream by hand, so the listing stays open after its first line until
    // the cancellation reaches it.
    process->onStream(
        [this](const qora::test::ProcessCall &call) {
            return call.arguments.value(1) == source + "list java";
        },
        [cancelled](const qora::test::ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<qora::test::FakeCancellation> handle) {
            // The continuation is copied into the callback because it is used after the handler
            // has returned. Finishing it ends the listing without an exit status.
            handle->onFirstCancel = [cancelled, continuation] {
                cancelled->store(true);
                continuation.finish();
            };
            // A complete six-cell row that would be a valid offer for 25. If the runner took the
            // cancelled listing for a finished one, it would have an identifier to install and the
            // last check would fail.
            continuation.yield(
                ProcessStreamEvent::line(" Temurin | | 25.0.1 | tem | | 25.0.1-tem"));
        });

    const AsyncStream<StreamEvent> stream = runner.installNewestTemurin(25);
    // Receiving an event proves that the listing is running; cancelling earlier could pass without
    // any step having started.
    const std::optional<StreamEvent> first = qora::test::nextEvent(stream);
    ASSERT_TRUE(first.has_value());
    stream.cancel();

    // The cancellation may arrive after cancel() has returned, so the flag is polled. It is atomic
    // because it may be set on another thread.
    EXPECT_TRUE(qora::test::waitUntil([&] { return cancelled->load(); }));
    EXPECT_EQ(scripts(), QStringList { source + "list java" });
}

} // namespace
