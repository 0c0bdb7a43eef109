/*
 * Checks the mise command lines run through a login zsh, and when the activation line for .zshrc
 * is offered. Both tests are tables: each case gets a new fake, which is handed to the runner
 * before the call, so nothing recorded or stored by one case reaches the next.
 */
#include "QORAEngine/Services/Writers/MiseRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qora;
using qora::test::FakeFileSystem;
using qora::test::FakeProcessRunner;

namespace {

const QString home = QStringLiteral("/Users/tester");
const QString miseLine = QStringLiteral("eval \"$(mise activate zsh)\"");

class MiseRunnerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>(home);
    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
    // The executable's path given here appears in none of the expected scripts, which call mise by
    // its bare name.
    MiseRunner runner { QUrl::fromLocalFile("/usr/bin/env"), ShellRunner(process), fs };
};

TEST_F(MiseRunnerTest, each_operation_runs_its_one_line_script_in_an_interactive_login_zsh)
{
    struct Case {
        const char *name;
        // The runner is passed in at call time, so the operation uses the shell that the loop has
        // just put in place.
        std::function<AsyncStream<StreamEvent>(const MiseRunner &)> start;
        QString script;
    };
    // In the quote case the version 21'; mise implode; ' becomes '21'\''; mise implode; '\''', a
    // single word, so the semicolons do not start a second command. In the link case
    // MISE_OFFLINE=1 stands after the &&, so it applies to "mise use" and not to "mise link".
    const Case cases[] = {
        { "install and use", [](const MiseRunner &r) { return r.installAndUse("temurin-25"); },
            "mise install java@'temurin-25' && mise use -g java@'temurin-25'" },
        { "use", [](const MiseRunner &r) { return r.use("temurin-21.0.3+9"); },
            "mise use -g java@'temurin-21.0.3+9'" },
        { "quote in the version", [](const MiseRunner &r) { return r.use("21'; mise implode; '"); },
            "mise use -g java@'21'\\''; mise implode; '\\'''" },
        { "link, then use offline",
            [](const MiseRunner &r) {
                return r.linkAndUse("temurin-21.0.2",
                    QUrl::fromLocalFile("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/"
                                        "Home/"));
            },
            "mise link java@'temurin-21.0.2' "
            "'/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home' && MISE_OFFLINE=1 "
            "mise use -g java@'temurin-21.0.2'" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        process = std::make_shared<FakeProcessRunner>();
        runner.shell = ShellRunner(process);
        // No output and a non-zero status: the one event expected below shows that the status is
        // passed on as it is, with no line added.
        process->onStream(FakeProcessRunner::executable("/bin/zsh"), {}, 3);

        const auto events = qora::test::collect(c.start(runner));

        qora::test::expectOneLoginZshScript(*process, c.script);
        EXPECT_EQ(events, QList<StreamEvent> { StreamEvent::completed(3) });
    }
}

TEST_F(MiseRunnerTest, activation_line_is_offered_unless_an_active_line_activates_mise)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> zshrc; // none: missing
        QStringList expected;
    };
    // The shims case shows that neither a path before mise nor an option after "activate zsh"
    // hides the activation. An eval line for another tool does not count as one.
    const Case cases[] = {
        { "missing zshrc", std::nullopt, { miseLine } },
        { "active line", QByteArray("eval \"$(mise activate zsh)\"\n"), {} },
        { "with the shims option",
            QByteArray("eval \"$(~/.local/bin/mise activate zsh --shims)\"\n"), {} },
        { "commented out", QByteArray("# eval \"$(mise activate zsh)\"\n"), { miseLine } },
        { "other tool", QByteArray("eval \"$(jenv init -)\"\n"), { miseLine } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs = std::make_shared<FakeFileSystem>(home);
        // The runner has its own shared pointer, so replacing the fixture's alone would leave it
        // reading the previous case's file.
        runner.fs = fs;
        // Without a value no file is created, which keeps a missing .zshrc distinct from one with
        // contents.
        if (c.zshrc)
            fs->addFile(home + QStringLiteral("/.zshrc"), *c.zshrc);
        EXPECT_EQ(runner.zshrcActivationLines(), c.expected);
    }
}

} // namespace
