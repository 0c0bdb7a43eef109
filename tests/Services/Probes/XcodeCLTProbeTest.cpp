/*
 * Feeds XcodeCLTProbe one scripted xcode-select result at a time and checks the folder it reports.
 * A path comes back only when the command exits with zero and prints something besides white
 * space; each other outcome, including a failed start, gives an empty optional.
 */
#include "QORAEngine/Services/Probes/XcodeCLTProbe.h"

#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

using namespace std::chrono_literals;
using test::FakeProcessRunner;

TEST(XcodeCLTProbe, gives_the_active_developer_folder_only_for_exit_code_zero_and_some_output)
{
    const struct {
        const char *name;
        std::optional<ProcessResult> result; // nothing: xcode-select cannot be started
        std::optional<QString> expected;
    } cases[] = {
        { "Command Line Tools", ProcessResult { 0, "/Library/Developer/CommandLineTools\n", "" },
            "/Library/Developer/CommandLineTools" },
        { "a full Xcode, surrounded by white space",
            ProcessResult { 0, "  /Applications/Xcode.app/Contents/Developer \n", "" },
            "/Applications/Xcode.app/Contents/Developer" },
        { "no developer tools",
            ProcessResult { 2, "",
                "xcode-select: error: unable to get active developer directory, use "
                "`sudo xcode-select --switch path/to/Xcode.app` to set one\n" },
            std::nullopt },
        { "a path printed with a non-zero exit code",
            ProcessResult { 1, "/Library/Developer/CommandLineTools\n", "" }, std::nullopt },
        { "no output", ProcessResult { 0, " \n", "" }, std::nullopt },
        { "xcode-select missing or out of time", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        // A new runner for each case keeps earlier answers and recorded time limits out of the
        // checks below.
        auto runner = std::make_shared<FakeProcessRunner>();
        if (c.result)
            runner->onRun(
                QStringLiteral("/usr/bin/xcode-select"), { QStringLiteral("-p") }, *c.result);
        const XcodeCLTProbe probe { ShellRunner(runner), 750ms };

        std::optional<QUrl> expected;
        if (c.expected)
            expected = QUrl::fromLocalFile(*c.expected);
        EXPECT_EQ(probe.path(), expected) << c.name;
        // Expects exactly one run with the probe's own limit, even where the command cannot start,
        // so a second attempt after a failure would break this.
        EXPECT_EQ(runner->timeLimits(), (QList<std::optional<std::chrono::milliseconds>> { 750ms }))
            << c.name;
    }
}

} // namespace
} // namespace qora
