#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Telemetry/JSONValue.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class QPushButton;

namespace qora::test {

/// Apple silicon on the current macOS with nothing a developer would install.
SystemProfile notADevelopersMac();
/// A developer's Mac on the current macOS with Homebrew, the Command Line Tools and Warp: every
/// stage is skipped.
SystemProfile fullySetUpMac();
/// A developer's Mac (an AI tool) without Homebrew or the Command Line Tools.
SystemProfile developersMacWithoutHomebrew();

/// One usage event as "name {compact JSON with sorted keys}", so that whole ordered lists of
/// events compare and print readably.
QString describedEvent(const QString &name, const JSONObject &data = {});
QStringList describedEvents(const RecordedEvents &recorded);

/**
 * The common ground of the audit's screen tests: the events the screen sends, a fixture bundle
 * and the environment built from it. A subclass destroys its screen in its own destructor; the
 * deferred deletions are delivered afterwards.
 */
class AuditScreenTest : public ::testing::Test {
protected:
    ~AuditScreenTest() override;

    /// The services go live (no fixture mode); call before building the screen.
    void useLiveServices();
    /// Stores the score card's "submitted" flag, as an earlier visit did.
    void storeScoreSubmitted(bool submitted = true);
    /// Clicks a visible, enabled button.
    static void click(QPushButton *button);
    /// The events so far, as describedEvent() writes them.
    QStringList sent() const { return describedEvents(recorded); }
    /// The same without the run's own end ("remediation_completed", "…_failed", "…_canceled"),
    /// which a remediation sheet sends when its run is over or left.
    QStringList sentWithoutRunEnds() const;

    RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    FixtureBundle bundle;
    std::unique_ptr<ViewEnvironment> environment
        = std::make_unique<ViewEnvironment>(bundle.services(), nullptr);
};

/// A door that a test opens to let an awaiting coroutine go on.
class Gate : public QObject {
    Q_OBJECT

public:
    void open() { emit opened(); }

signals:
    void opened();
};

/// Counts its start, waits for the gate, then counts its end. Parameters, not captures, so that it
/// outlives the callback that started it.
QCoro::Task<> passThrough(Gate *gate, int *started, int *finished);

} // namespace qora::test
