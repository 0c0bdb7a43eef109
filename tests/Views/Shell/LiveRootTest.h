#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "tests/Support/TemporaryHomeRunner.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace qora::test {

/**
 * The application's root view against real child processes: the live runner and the real file
 * system in a temporary home, whose login shells find the stand-in tools of `bin` first. Skips
 * where /bin/zsh is missing.
 */
class LiveRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A stand-in tool in `bin`: a /bin/sh script.
    void standIn(const QString &name, const QByteArray &script);
    /// Makes every login shell note its id (also its process group) in `$HOME/shells`, then wait
    /// for good; the first `letThrough` of them go on.
    void holdLoginShells(int letThrough = 0);
    /// The ids noted so far; `forgetLoginShells()` starts the list again.
    QList<pid_t> loginShells() const;
    void forgetLoginShells();

    /// The root over the live services with this start-up profile, consent given, shown in the
    /// active window.
    QORARootView *showRoot(const std::optional<SystemProfile> &startUp, bool fixtureMode);
    /// Clicks the stack's back control.
    void goBack();
    /// Whether every noted login shell has ended and nothing runs on the thread pool any more.
    ::testing::AssertionResult everythingWoundDown() const;
    /// The names of the events recorded after the first `from`.
    QStringList eventNamesSince(qsizetype from) const;

    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString bin = folder.filePath(QStringLiteral("bin"));
    std::shared_ptr<TemporaryHomeRunner> runner = std::make_shared<TemporaryHomeRunner>(home);
    RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    std::unique_ptr<QORARootView> root;
};

} // namespace qora::test
