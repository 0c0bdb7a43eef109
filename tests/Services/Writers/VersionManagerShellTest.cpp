// The runners' real scripts through a real interactive login zsh, with jenv, mise and sdk replaced
// by stand-ins that record their arguments. The stand-ins are reachable only through the temporary
// home's ~/.zshrc, the way a usual jEnv install is, so these tests also show that the scripts run
// in a shell that reads it.

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/JEnvRunner.h"
#include "QORAEngine/Services/Writers/MiseRunner.h"
#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qora;
using qora::test::writeFile;

namespace {

using test::TemporaryHomeRunner;

class VersionManagerShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists("/bin/zsh")) << "the real-shell tests need zsh";
        ASSERT_TRUE(root.isValid());
        home = root.path() + QStringLiteral("/home");
        calls = root.path() + QStringLiteral("/calls");
        QDir().mkpath(home);

        // Each stand-in appends its name, its argument count and its arguments, NUL-separated, and
        // exits with the code found in "exit-<tool>-<first argument>" (0 when there is none). mise
        // records MISE_OFFLINE as one more argument; jEnv's "add" names the JDK (whose folder it
        // makes) with each name in ~/names, links in ~/.jenv/versions as jEnv makes them, so that
        // the script finds a version to use.
        const struct {
            const char *tool;
            // Relative to the temporary home, and has to be one of the folders that the .zshrc
            // below puts on the PATH.
            const char *folder;
            // Shell words that follow the tool's name in the record: the number of arguments, then
            // the arguments. recordedCalls() relies on that number, so mise, which adds a field of
            // its own, counts one more: "mise use -g java@21" has three arguments and is recorded
            // with 4.
            const char *record;
            // Reached when no exit-code file has ended the script first, so a failing "jenv add"
            // links no name.
            const char *after;
        } tools[] = {
            { "jenv", "/.jenv/bin/", R"rec("$#" "$@")rec",
                "if [ \"$1\" = add ]; then mkdir -p \"$2\" \"$HOME/.jenv/versions\" && "
                "for name in $(cat \"$HOME/names\"); do "
                "ln -sfn \"$2\" \"$HOME/.jenv/versions/$name\"; done; fi\n" },
            { "mise", "/.local/bin/", R"rec("$(($# + 1))" "$@" "MISE_OFFLINE=${MISE_OFFLINE-}")rec",
                "" },
        };
        for (const auto &t : tools) {
            // The record is written before the exit code is looked up, so a failing call is
            // recorded too. %3 is a quoted prefix that runs on into "$1": for "jenv add" they make
            // one word ending in exit-jenv-add. A single arg() call fills all markers in one pass,
            // so a percent sign in a value is not taken for another marker.
            const QString record = QStringLiteral("#!/bin/bash\n"
                                                  "printf '%s\\0' %1 %4 >> %2\n"
                                                  "code=%3\"$1\"\n"
                                                  "[ -f \"$code\" ] && exit \"$(cat \"$code\")\"\n"
                                                  "%5"
                                                  "exit 0\n")
                                       .arg(QLatin1String(t.tool), shellSingleQuoted(calls),
                                           shellSingleQuoted(root.path() + "/exit-" + t.tool + "-"),
                                           QLatin1String(t.record), QLatin1String(t.after));
            writeFile(
                home + QLatin1String(t.folder) + QLatin1String(t.tool), record.toUtf8(), true);
        }
        // With this default, adding a JDK links the name 21, which is the major that the hostile
        // path test asks for.
        writeFile(home + QStringLiteral("/names"), "21");
        writeFile(home + QStringLiteral("/.zshrc"),
            "export PATH=\"$HOME/.jenv/bin:$HOME/.local/bin:$PATH\"\n");
    }

    // The SDKMAN folder `name` under the temporary root, with an init script defining a recording
    // sdk.
    QUrl makeSdkman(const QString &name)
    {
        const QString sdkman = root.path() + QStringLiteral("/") + name;
        // Here sdk is a shell function and no program on the PATH, so it exists just in a shell
        // that has sourced this script.
        const QString init = QStringLiteral("sdk() { printf '%s\\0' sdk \"$#\" \"$@\" >> %1; }\n")
                                 .arg(shellSingleQuoted(calls));
        writeFile(sdkman + QStringLiteral("/bin/sdkman-init.sh"), init.toUtf8());
        return QUrl::fromLocalFile(sdkman);
    }

    // The code stays in force for later calls of that subcommand until its file is removed or
    // written again.
    void failWith(const char *tool, const char *subcommand, int code)
    {
        writeFile(root.path() + "/exit-" + tool + "-" + subcommand, QByteArray::number(code));
    }

    // The recorded calls in order, each as the tool's name followed by its arguments.
    QList<QStringList> recordedCalls() const
    {
        QFile file(calls);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> fields = file.readAll().split('\0');
        fields.removeLast(); // after the last separator
        QList<QStringList> result;
        // Goes by the recorded count and not by any mark between calls, because an argument may be
        // empty or hold line feeds. The fields "jenv", "1", "rehash" give one call: the count 1
        // takes "rehash", and the index ends at 3. The inner bound stops at the end of a record
        // that was cut short.
        for (qsizetype i = 0; i + 1 < fields.size();) {
            QStringList call { QString::fromUtf8(fields.at(i)) };
            const int count = fields.at(i + 1).toInt();
            i += 2;
            for (int n = 0; n < count && i < fields.size(); ++n, ++i)
                call.append(QString::fromUtf8(fields.at(i)));
            result.append(call);
        }
        return result;
    }

    ShellRunner shell() const { return ShellRunner(std::make_shared<TemporaryHomeRunner>(home)); }
    // Handed to the runners only. The scripts run in a real zsh and work on the real folders under
    // root.
    std::shared_ptr<qora::test::FakeFileSystem> fs = std::make_shared<qora::test::FakeFileSystem>();

    // Removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir root;
    QString home;
    QString calls;
};

// Holds no output event, so a comparison with it also demands that the script printed nothing.
QList<StreamEvent> completedWith(int code)
{
    return { StreamEvent::completed(code) };
}

// Without this, the tests below could not tell the runners' shell from one that skips ~/.zshrc.
TEST_F(VersionManagerShellTest, stand_ins_are_found_only_by_a_shell_that_reads_zshrc)
{
    const auto events = qora::test::collect(shell().stream(
        QStringLiteral("/bin/zsh"), { QStringLiteral("-lc"), QStringLiteral("jenv rehash") }));
    ASSERT_FALSE(events.isEmpty());
    // Compares the last event alone, since the shell's own message about the unknown command may
    // come before it.
    EXPECT_EQ(events.last(), StreamEvent::completed(127));
    EXPECT_TRUE(recordedCalls().isEmpty());
}

TEST_F(VersionManagerShellTest, jenv_receives_every_hostile_jdk_path_unchanged)
{
    const JEnvRunner runner(QUrl::fromLocalFile(home + "/.jenv"), shell(), fs);
    for (const auto &[name, value] : qora::test::hostileValues()) {
        SCOPED_TRACE(name);
        QFile::remove(calls);
        const QUrl jdkHome = QUrl::fromLocalFile(root.path() + "/jdks/" + value + "/Contents/Home");
        const QString path = plainPath(jdkHome);
        // Checks the test's own input: the trip through QUrl must keep the value as it is, "%41"
        // included, or the comparison below would prove less than it seems to.
        ASSERT_TRUE(path.contains(value));

        const auto events = qora::test::collect(runner.addAndSetGlobal(jdkHome, 21));

        EXPECT_EQ(events,
            (QList<StreamEvent> {
                StreamEvent::output("Running: jenv global 21"), StreamEvent::completed(0) }));
        EXPECT_EQ(recordedCalls(),
            (QList<QStringList> { { "jenv", "init", "-" }, { "jenv", "enable-plugin", "export" },
                { "jenv", "add", path }, { "jenv", "rehash" }, { "jenv", "global", "21" } }));
    }
}

// The major is chosen when its link leads to this JDK. Otherwise the longest plain version is
// expected: of "openjdk64-21.0.2 21.0.2 21.0" that is 21.0.2, although the vendor's name is
// longer. A vendor's name is taken when there is nothing else.
TEST_F(VersionManagerShellTest, jenv_global_is_the_major_else_the_longest_version_name_of_the_jdk)
{
    const JEnvRunner runner(QUrl::fromLocalFile(home + "/.jenv"), shell(), fs);
    const QUrl jdkHome = QUrl::fromLocalFile(root.path() + "/jdks/temurin-21.jdk/Contents/Home");
    const QString other = root.path() + "/jdks/zulu-21.jdk/Contents/Home";
    QDir().mkpath(other);
    const struct {
        const char *name;
        QByteArray names; // what `jenv add` links to this JDK
        bool majorTaken; // jEnv kept "21", a link to another JDK
        QString global;
    } cases[] = {
        { "jEnv 0.5.3 and later add the major", "temurin64-21.0.2 21.0.2 21.0 21", false, "21" },
        { "an older jEnv adds no major", "openjdk64-21.0.2 21.0.2 21.0", false, "21.0.2" },
        { "the major names another JDK", "temurin64-21.0.2 21.0.2 21.0", true, "21.0.2" },
        { "only a vendor's name", "temurin64-21.0.2", false, "temurin64-21.0.2" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(calls);
        // Without this, the link 21 made in the first case would still name the JDK in the second,
        // which is about its absence.
        QDir(home + "/.jenv/versions").removeRecursively();
        writeFile(home + QStringLiteral("/names"), c.names);
        if (c.majorTaken) {
            QDir().mkpath(home + "/.jenv/versions");
            ASSERT_TRUE(QFile::link(other, home + "/.jenv/versions/21"));
        }

        EXPECT_EQ(qora::test::collect(runner.addAndSetGlobal(jdkHome, 21)),
            (QList<StreamEvent> { StreamEvent::output("Running: jenv global " + c.global),
                StreamEvent::completed(0) }));
        // Calling last() on an empty list is not allowed, so the test has to stop here if nothing
        // was recorded.
        ASSERT_FALSE(recordedCalls().isEmpty());
        EXPECT_EQ(recordedCalls().last(), (QStringList { "jenv", "global", c.global }));
    }
}

TEST_F(VersionManagerShellTest, mise_receives_every_hostile_version_unchanged)
{
    const MiseRunner runner(QUrl::fromLocalFile("/usr/bin/env"), shell(), fs);
    for (const auto &[name, value] : qora::test::hostileValues()) {
        SCOPED_TRACE(name);
        QFile::remove(calls);
        // The value is used twice, as the version and as the folder's name, so "mise link" gets
        // two hostile arguments in one call.
        const QString jdkHome = root.path() + "/jdks/" + value;
        EXPECT_EQ(qora::test::collect(runner.installAndUse(value)), completedWith(0));
        EXPECT_EQ(qora::test::collect(runner.use(value)), completedWith(0));
        EXPECT_EQ(qora::test::collect(runner.linkAndUse(value, QUrl::fromLocalFile(jdkHome))),
            completedWith(0));
        // For the blank value this is just "java@", which still has to arrive as one argument.
        const QString java = QStringLiteral("java@") + value;
        const QString online = QStringLiteral("MISE_OFFLINE=");
        // Only the selection after a link is kept offline: it must not download what it lacks.
        EXPECT_EQ(recordedCalls(),
            (QList<QStringList> { { "mise", "install", java, online },
                { "mise", "use", "-g", java, online }, { "mise", "use", "-g", java, online },
                { "mise", "link", java, plainPath(QUrl::fromLocalFile(jdkHome)), online },
                { "mise", "use", "-g", java, "MISE_OFFLINE=1" } }));
    }
}

TEST_F(VersionManagerShellTest, sdk_receives_every_hostile_value_and_its_root_may_hold_one_too)
{
    for (const auto &[name, value] : qora::test::hostileValues()) {
        SCOPED_TRACE(name);
        QFile::remove(calls);
        // The value is also part of the folder's name, so the path of the init script needs
        // quoting as well. Each value gets a folder of its own.
        const SDKMANRunner runner(makeSdkman(QStringLiteral("sdkman ") + value), shell(), fs);

        // sdk() takes shell text, not a list of arguments, so the caller quotes the value.
        const auto events
            = qora::test::collect(runner.sdk("default java " + shellSingleQuoted(value)));

        EXPECT_EQ(events, completedWith(0));
        EXPECT_EQ(recordedCalls(), (QList<QStringList> { { "sdk", "default", "java", value } }));
    }
}

TEST_F(VersionManagerShellTest, jenv_script_stops_at_a_failing_step_and_at_a_jdk_left_unnamed)
{
    const JEnvRunner runner(QUrl::fromLocalFile(home + "/.jenv"), shell(), fs);
    const QUrl jdkHome
        = QUrl::fromLocalFile("/Library/Java/JavaVirtualMachines/jdk-17.jdk/Contents/Home");
    writeFile(home + QStringLiteral("/names"), "17");
    const QStringList init { "jenv", "init", "-" };
    const QStringList plugin { "jenv", "enable-plugin", "export" };
    const QStringList add { "jenv", "add", plainPath(jdkHome) };
    const QStringList rehash { "jenv", "rehash" };
    const QStringList global { "jenv", "global", "17" };
    const QString unnamed = "jEnv registered no version for " + plainPath(jdkHome) + ".";
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, int>> failures; // subcommand, exit code
        QList<QStringList> calls;
        QStringList lines;
        int exitCode;
    };
    // A failing plugin or rehash ends the script with that step's code. A failing add does not:
    // rehash still runs, then no name is found for the JDK, so the result is the message and 1,
    // not add's 4. The "Running" line comes before "jenv global", so it is there even when that
    // fails with 6.
    const Case cases[] = {
        { "all goes well", {}, { init, plugin, add, rehash, global }, { "Running: jenv global 17" },
            0 },
        { "the plugin cannot be enabled", { { "enable-plugin", 3 } }, { init, plugin }, {}, 3 },
        { "add fails: no name to make global", { { "add", 4 } }, { init, plugin, add, rehash },
            { unnamed }, 1 },
        { "rehash fails", { { "rehash", 5 } }, { init, plugin, add, rehash }, {}, 5 },
        { "global fails", { { "global", 6 } }, { init, plugin, add, rehash, global },
            { "Running: jenv global 17" }, 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(calls);
        // A link 17 left by the first case would give the script a name to use even when add
        // fails.
        QDir(home + "/.jenv/versions").removeRecursively();
        // Codes outlive a case: the 3 for enable-plugin would otherwise end each later case at its
        // second call.
        for (const char *subcommand : { "init", "enable-plugin", "add", "rehash", "global" })
            QFile::remove(root.path() + "/exit-jenv-" + subcommand);
        for (const auto &[subcommand, code] : c.failures)
            failWith("jenv", subcommand, code);

        QList<StreamEvent> expected;
        for (const QString &line : c.lines)
            expected.append(StreamEvent::output(line));
        expected.append(StreamEvent::completed(c.exitCode));
        EXPECT_EQ(qora::test::collect(runner.addAndSetGlobal(jdkHome, 17)), expected);
        EXPECT_EQ(recordedCalls(), c.calls);
    }
}

// The tool's own code is passed on, and the missing "use" calls show that neither failure goes on
// to the selection.
TEST_F(VersionManagerShellTest, mise_selects_nothing_when_the_install_or_the_link_fails)
{
    failWith("mise", "install", 7);
    failWith("mise", "link", 8);
    const MiseRunner runner(QUrl::fromLocalFile("/usr/bin/env"), shell(), fs);
    EXPECT_EQ(qora::test::collect(runner.installAndUse("temurin-25")), completedWith(7));
    EXPECT_EQ(qora::test::collect(runner.linkAndUse("temurin-21.0.2", QUrl::fromLocalFile("/j"))),
        completedWith(8));
    EXPECT_EQ(recordedCalls(),
        (QList<QStringList> { { "mise", "install", "java@temurin-25", "MISE_OFFLINE=" },
            { "mise", "link", "java@temurin-21.0.2", "/j", "MISE_OFFLINE=" } }));
}

TEST_F(VersionManagerShellTest, sdk_does_not_run_when_the_init_script_is_missing)
{
    const SDKMANRunner runner(QUrl::fromLocalFile(root.path() + "/no-sdkman"), shell(), fs);
    const auto events = qora::test::collect(runner.sdk("install java '21.0.3-tem'"));
    ASSERT_FALSE(events.isEmpty());
    // The exact code is left open; the test asks that the stream end with a completion that is not
    // a success. get_if gives null for any other kind of event, hence the assertion before the
    // code is read.
    const auto *completed = std::get_if<StreamEvent::Completed>(&events.last().value);
    ASSERT_NE(completed, nullptr);
    EXPECT_NE(completed->exitCode, 0);
    EXPECT_TRUE(recordedCalls().isEmpty());
}

} // namespace
