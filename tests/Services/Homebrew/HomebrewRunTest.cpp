// What both Homebrew runs share: after a cancel, the private folder outlives the terminated child.

#include "QORAEngine/Services/Homebrew/BrewRunner.h"
#include "QORAEngine/Services/Homebrew/HomebrewInstaller.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "tests/Services/Adoptium/ScriptedHTTP.h"
#include "tests/Services/Homebrew/HomebrewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <signal.h>

using namespace qora;
using namespace qora::test;

namespace {

// Runs `script` through the live runner in place of every streamed child, with the run's own
// environment, so the stand-in finds the private folder as the real tools would.
class StandInRunner : public ProcessRunning {
public:
    explicit StandInRunner(QString script)
        : m_script(std::move(script))
    {
        // Only the run's own limit may end its wait in these tests, never the runner's SIGKILL.
        m_live.terminationGrace = std::chrono::minutes(5);
    }

    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
        std::stop_token stop) override
    {
        return m_live.run(executable, arguments, environment, timeLimit, std::move(stop));
    }
    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &, const QStringList &, const ProcessEnvironment &environment) override
    {
        return m_live.stream(m_script, {}, environment);
    }

private:
    QString m_script;
    LiveProcessRunner m_live;
};

// A child that shrugs off the stop signals and lives on until the test releases it; as it ends it
// notes whether its askpass script was still there.
const QByteArray lingeringChild = R"(#!/bin/bash
here="${0%/*}"
echo $$ > "$here/pid"
trap 'touch "$here/terminated"' TERM HUP
echo started
until [ -e "$here/release" ]; do sleep 0.02; done
[ -e "$SUDO_ASKPASS" ] && touch "$here/askpass-there-at-exit"
exit 0
)";

// The two runs, each with the live executor and fakes for everything else.
struct Installer {
    const char *name;
    std::function<AsyncStream<StreamEvent>(
        std::shared_ptr<ProcessRunning>, PrivilegedExecutor, std::chrono::milliseconds)>
        start;
};

void PrintTo(const Installer &installer, std::ostream *out)
{
    *out << installer.name;
}

const Installer installers[] = {
    { "HomebrewInstaller",
        [](std::shared_ptr<ProcessRunning> process, PrivilegedExecutor executor,
            std::chrono::milliseconds limit) {
            HomebrewInstaller installer(process, std::make_shared<FakeFileSystem>(), executor);
            installer.childEndLimit = limit;
            return installer.install();
        } },
    { "BrewRunner",
        [](std::shared_ptr<ProcessRunning> process, PrivilegedExecutor executor,
            std::chrono::milliseconds limit) {
            auto http = std::make_shared<ScriptedHTTP>();
            BrewRunner runner(QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew")),
                process, http, std::make_shared<FakeFileSystem>(), executor, AdoptiumAPI(http));
            runner.childEndLimit = limit;
            return runner.install(QStringLiteral("temurin@21"), QStringLiteral("p"));
        } },
};

} // namespace

class HomebrewRunCancel : public ::testing::TestWithParam<Installer> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(tmp));
        writeFile(dir.filePath(QStringLiteral("child")), lingeringChild, true);
        executor.temporaryDirectory = tmp;
    }

    void TearDown() override
    {
        // Never leave the stand-in running, whatever failed.
        writeFile(dir.filePath(QStringLiteral("release")), "");
        EXPECT_TRUE(waitUntil([&] { return !childAlive(); }));
    }

    QStringList privateFolders() const
    {
        return QDir(tmp).entryList(
            { QStringLiteral("vlt-priv-*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    bool exists(const char *name) const { return QFile::exists(dir.filePath(QLatin1String(name))); }
    bool childAlive() const
    {
        QFile file(dir.filePath(QStringLiteral("pid")));
        const pid_t pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return pid > 0 && ::kill(pid, 0) == 0;
    }

    // Starts a run whose child is the stand-in, waits until it runs, then stops listening.
    AsyncStream<StreamEvent> startAndCancel(std::chrono::milliseconds limit)
    {
        AsyncStream<StreamEvent> stream = GetParam().start(
            std::make_shared<StandInRunner>(dir.filePath(QStringLiteral("child"))), executor,
            limit);
        EXPECT_EQ(nextEvent(stream), StreamEvent::output("started"));
        EXPECT_EQ(privateFolders().size(), 1);
        stream.cancel();
        EXPECT_TRUE(waitUntil([&] { return exists("terminated"); }))
            << "the child was never sent SIGTERM";
        return stream;
    }

    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    PrivilegedExecutor executor { std::make_shared<LiveFileSystem>() };
};

TEST_P(HomebrewRunCancel, the_private_folder_stays_until_the_terminated_child_has_ended)
{
    const AsyncStream<StreamEvent> stream = startAndCancel(std::chrono::minutes(5));
    const QStringList folders = privateFolders();

    // The consumer is done at once, while the child lives on past its SIGTERM with its folder.
    EXPECT_EQ(stream.next(), std::nullopt);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(tmp + u'/' + folders.first() + QStringLiteral("/askpass.sh")));
    EXPECT_TRUE(QFileInfo::exists(tmp + u'/' + folders.first() + QStringLiteral("/sudo")));

    writeFile(dir.filePath(QStringLiteral("release")), "");

    EXPECT_TRUE(waitUntil([&] { return privateFolders().isEmpty(); }));
    EXPECT_TRUE(exists("askpass-there-at-exit")) << "the folder went before the child had ended";
}

TEST_P(HomebrewRunCancel, a_child_that_outlives_the_limit_no_longer_holds_back_the_clean_up)
{
    startAndCancel(std::chrono::milliseconds(100));

    EXPECT_TRUE(waitUntil([&] { return privateFolders().isEmpty(); }));
    EXPECT_TRUE(childAlive()) << "the child ended by itself; the limit was not what ended the wait";
}

INSTANTIATE_TEST_SUITE_P(BothRuns, HomebrewRunCancel, ::testing::ValuesIn(installers),
    [](const ::testing::TestParamInfo<Installer> &info) { return std::string(info.param.name); });
