#pragma once

#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"
#include "QORAEngine/Services/Process/StreamEvent.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/StreamTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace qora::test {

/// The fakes a Homebrew run works on, and the per-user temporary folder that receives the run's
/// private folder.
class HomebrewRunFixture : public ::testing::Test {
protected:
    HomebrewRunFixture() { fs->addDirectory(tmp); }

    /// The run removes its private folder after its final event, so this waits for that.
    bool privateFoldersGone() const
    {
        return waitUntil([&] { return fs->contentsOfDirectory(tmp).isEmpty(); });
    }

    const QString tmp = QStringLiteral("/private/tmp/user");
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>();
    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
};

inline PrivilegedExecutor::Environment systemEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    PrivilegedExecutor::Environment environment;
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

/// What a child under the private `sudo` wrapper in `folder` should get: the application's own
/// environment with the folder leading PATH and its askpass script as SUDO_ASKPASS.
inline PrivilegedExecutor::Environment environmentWithPrivateFolder(const QString &folder)
{
    PrivilegedExecutor::Environment environment = systemEnvironment();
    environment.insert(
        QStringLiteral("PATH"), folder + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("SUDO_ASKPASS"), folder + QStringLiteral("/askpass.sh"));
    return environment;
}

/// A child that prints `firstLine` and runs until it is terminated; then it still prints
/// `lastWords` and exits with `exitCode`, the way a child's late output arrives after a stop.
inline FakeProcessRunner::StreamHandler runsUntilTerminated(
    const QString &firstLine, const QStringList &lastWords, int exitCode)
{
    return [=](const ProcessCall &, FakeProcessRunner::Continuation out,
               std::shared_ptr<FakeCancellation> cancellation) {
        out.yield(ProcessStreamEvent::line(firstLine));
        cancellation->onFirstCancel = [=] {
            for (const QString &line : lastWords)
                out.yield(ProcessStreamEvent::line(line));
            out.yield(ProcessStreamEvent::exited(exitCode));
            out.finish();
        };
    };
}

/// The output events of `lines`, in order.
inline QList<StreamEvent> outputs(std::initializer_list<const char *> lines)
{
    QList<StreamEvent> events;
    for (const char *line : lines)
        events.append(StreamEvent::output(QString::fromUtf8(line)));
    return events;
}

inline QList<StreamEvent> outputs(const QStringList &lines)
{
    QList<StreamEvent> events;
    for (const QString &line : lines)
        events.append(StreamEvent::output(line));
    return events;
}

/// The text of an output event; empty for the final events.
inline QString outputText(const StreamEvent &event)
{
    const auto *output = std::get_if<StreamEvent::Output>(&event.value);
    return output ? output->text : QString();
}

} // namespace qora::test
