/*
 * Checks the zsh script that adds a JDK to jenv and makes it global, and the lines offered for a
 * user's .zshrc. The script tests feed canned output through a fake process runner, collect the
 * event stream and compare the recorded script with the expected text. The .zshrc tests put file
 * contents into a fake file system and compare the lines returned. Fixture and runner share both
 * fakes by pointer, so a test that replaces one must also hand it to the runner.
 */
#include "QORAEngine/Services/Writers/JEnvRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qora;
using qora::test::FakeFileSystem;
using qora::test::FakeProcessRunner;
using qora::test::FileOperation;

namespace {

const QString home = QStringLiteral("/Users/tester");
// Here $HOME stays literal for the user's shell to expand, whereas the script built for zsh
// carries the expanded, quoted path '/Users/tester/.jenv/bin'.
const QString pathLine = QStringLiteral("export PATH=\"$HOME/.jenv/bin:$PATH\"");
const QString initLine = QStringLiteral("eval \"$(jenv init -)\"");

class JEnvRunnerTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so both fakes must stand before the
    // runner that is built from them.
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>(home);
    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
    JEnvRunner runner { QUrl::fromLocalFile(home + QStringLiteral("/.jenv")), ShellRunner(process),
        fs };
};

TEST_F(JEnvRunnerTest, loads_jenvs_shell_set_up_before_the_plugin_and_adds_the_quoted_home)
{
    // What each step does with real shells is VersionManagerShellTest's and the simulated Mac's;
    // here: the order of the steps and the one word the JDK's path becomes.
    struct Case {
        const char *name;
        QString jdkHome;
        QString addLine;
    };
    // The first case also shows that the trailing slash of a folder URL is dropped. In the second,
    // the quote in Bob's becomes '\'', which closes the quoted word, adds an escaped quote and
    // opens it again, so the shell still sees one argument.
    const Case cases[] = {
        { "temurin 21", "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/",
            "jenv add '/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home' </dev/null "
            "|| true" },
        { "quote in the path", "/Users/tester/Bob's JDKs/jdk-17",
            "jenv add '/Users/tester/Bob'\\''s JDKs/jdk-17' </dev/null || true" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        process = std::make_shared<FakeProcessRunner>();
        // The old ShellRunner still holds the previous fake. Without a new one the calls would be
        // recorded there, and the count of one below would fail.
        runner.shell = ShellRunner(process);
        process->onStream(FakeProcessRunner::executable("/bin/zsh"), { "21.0.2 added" }, 0);

        const auto events
            = qora::test::collect(runner.addAndSetGlobal(QUrl::fromLocalFile(c.jdkHome), 21));

        ASSERT_EQ(process->calls().size(), 1);
        // The script is the second argument. QList::value gives an empty string if it is missing,
        // so a wrong call fails the comparison instead of reading out of range.
        const QStringList script = process->calls().first().arguments.value(1).split(u'\n');
        // Only the first six lines and the last are fixed here; the lines between them, which come
        // before $name is used, may change without breaking this test.
        EXPECT_EQ(script.mid(0, 6),
            (QStringList { "set -e", "export PATH='/Users/tester/.jenv/bin':\"$PATH\"",
                "eval \"$(jenv init -)\"", "jenv enable-plugin export", c.addLine,
                "jenv rehash" }));
        EXPECT_EQ(script.last(), QStringLiteral("jenv global \"$name\""));
        EXPECT_EQ(events,
            (QList<StreamEvent> {
                StreamEvent::output("21.0.2 added"), StreamEvent::completed(0) }));
    }
}

TEST_F(JEnvRunnerTest, a_zsh_that_cannot_start_gives_the_failure_line_and_minus_one)
{
    // No handler: the fake fails to launch, as a missing /bin/zsh would.
    const auto events = qora::test::collect(
        runner.addAndSetGlobal(QUrl::fromLocalFile("/Library/Java/x/Contents/Home"), 21));
    // An assertion that stops the test, because the at() calls below need both events to exist.
    ASSERT_EQ(events.size(), 2);
    const auto *line = std::get_if<StreamEvent::Output>(&events.at(0).value);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text.startsWith(QStringLiteral("Failed to start /bin/zsh: ")))
        << line->text.toStdString();
    EXPECT_EQ(events.at(1), StreamEvent::completed(-1));
}

TEST_F(JEnvRunnerTest, activation_lines_are_the_ones_zshrc_lacks)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> zshrc; // none: missing
        QStringList expected;
    };
    // A match does not need the exact text: the "path only" line is indented and has no quotes,
    // yet counts as present. A line whose first non-blank character is # does not count. One
    // invalid byte makes the whole file count as unread, so both lines are offered although the
    // jenv init text is there.
    const Case cases[] = {
        { "missing zshrc", std::nullopt, { pathLine, initLine } },
        { "empty zshrc", QByteArray(""), { pathLine, initLine } },
        { "both present",
            QByteArray("export PATH=\"$HOME/.jenv/bin:$PATH\"\neval \"$(jenv init -)\"\n"), {} },
        { "init only", QByteArray("eval \"$(jenv init -)\"\n"), { pathLine } },
        { "path only", QByteArray("  export PATH=$HOME/.jenv/bin:$PATH\n"), { initLine } },
        { "init commented out", QByteArray("# eval \"$(jenv init -)\"\n"), { pathLine, initLine } },
        { "both commented out",
            QByteArray("#export PATH=\"$HOME/.jenv/bin:$PATH\"\n\t# eval \"$(jenv init -)\"\n"),
            { pathLine, initLine } },
        { "not valid UTF-8", QByteArray("eval \"$(jenv init -)\" \xff\n"), { pathLine, initLine } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        runner.fs = fs;
        if (c.zshrc)
            fs->addFile(home + QStringLiteral("/.zshrc"), *c.zshrc);
        EXPECT_EQ(runner.zshrcActivationLines(), c.expected);
        EXPECT_TRUE(fs->log().isEmpty()) << "reading only";
    }
}

TEST_F(JEnvRunnerTest, activation_lines_read_the_zshrc_of_the_file_systems_home)
{
    // The runner keeps the jenv folder under /Users/tester and only its file system changes. The
    // empty .zshrc in the old home is a decoy: reading it would give both lines, not just
    // pathLine.
    fs = std::make_shared<FakeFileSystem>(QStringLiteral("/Users/other"));
    runner.fs = fs;
    fs->addFile(QStringLiteral("/Users/other/.zshrc"), "eval \"$(jenv init -)\"\n");
    fs->addFile(home + QStringLiteral("/.zshrc"), "");
    EXPECT_EQ(runner.zshrcActivationLines(), QStringList { pathLine });

    // A file that exists but cannot be read is treated like a missing one, so initLine is offered
    // again although the file contains it.
    fs->failOn(FileOperation::readString);
    EXPECT_EQ(runner.zshrcActivationLines(), (QStringList { pathLine, initLine }));
}

} // namespace
