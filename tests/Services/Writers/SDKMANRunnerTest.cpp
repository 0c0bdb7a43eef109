/*
 * Checks the script that SDKMANRunner hands to the shell without starting one: a fake process
 * runner answers for /bin/zsh and keeps the call. Each case collects the stream, then compares the
 * single recorded call and the events that came back.
 */
#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include <gtest/gtest.h>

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
    // The first root ends in a slash, yet the expected path has just one slash before bin. In the
    // second, the quote in the root is spliced as '\'' while the quotes in the command stay as the
    // caller wrote them.
    const Case cases[] = {
        { "folder URL of ~/.sdkman", "/Users/tester/.sdkman/", "install java '21.0.3-tem' y",
            "source '/Users/tester/.sdkman/bin/sdkman-init.sh' && sdk install java '21.0.3-tem' "
            "y" },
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

} // namespace
