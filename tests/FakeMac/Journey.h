#pragma once

#include "QORAEngine/Services/Telemetry/JSONValue.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Services/Telemetry/TelemetryService.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "tests/FakeMac/FakeMacScenario.h"
#include "tests/Support/LocalHTTPServer.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QAbstractButton;
class QWidget;

namespace qora::fakemac {

/**
 * Where the journeys' screenshots go: build/screenshots/<journey>/NN-<screen>.png in the source
 * tree, which lies outside the throw-away root. The folder is opened before the process enters
 * that root and written through its descriptor afterwards. Main thread only.
 */
namespace JourneyScreenshots {
/// Opens (and creates) `folder`; call before enterFakeMacRoot(). Without it nothing is saved.
void openFolder(const QString &folder);
/// Empties the journey's subfolder, creating it when missing.
void startJourney(const QString &journey);
/// Writes `image` as <journey>/<name>.png; returns whether it was written.
bool save(const QString &journey, const QString &name, const QImage &image);
} // namespace JourneyScreenshots

/// One event as the receiver got it.
struct ReceivedEvent {
    QString name;
    JSONObject data;
};

/**
 * The hosted records endpoint of the telemetry service, played by a real HTTP server on
 * 127.0.0.1: it takes every upload with 201 and keeps the events in the order they arrived.
 * Thread-safe.
 */
class TelemetryReceiver {
public:
    TelemetryReceiver();

    QUrl endpoint() const;
    QList<ReceivedEvent> events() const;
    QList<test::HTTPServerRequest> requests() const { return m_server.requests(); }

private:
    test::LocalHTTPServer m_server;
};

/// A screen of a journey as the user meets it: what marks it (an object name on it, or the
/// screen's class where it carries none) and its title.
struct ScreenMark {
    QString identifier;
    QString title;
};

/// The screens of the journeys, as the user meets them.
namespace Screens {
inline const ScreenMark consent { QStringLiteral("consent-continue"),
    QStringLiteral("Welcome to Veltrim for Java") };
inline const ScreenMark welcome { QStringLiteral("welcome-diagnose-button"),
    QStringLiteral("Veltrim for Java") };
inline const ScreenMark diagnosing { QStringLiteral("qora::ProgressScaffold"),
    QStringLiteral("Diagnosing Java…") };
inline const ScreenMark noJava { QStringLiteral("diagnosis-d1-install-chosen"),
    QStringLiteral("Java is not installed") };
inline const ScreenMark homeUnset { QStringLiteral("remediation-primary-button"),
    QStringLiteral("JAVA_HOME isn't set") };
inline const ScreenMark legacyOnly { QStringLiteral("diagnosis-d3-keep-legacy"),
    QStringLiteral("Java is installed, but it's too old") };
inline const ScreenMark allSet { QStringLiteral("diagnose-headline"),
    QStringLiteral("Java is set up correctly") };
inline const ScreenMark zprofileDiff { QStringLiteral("qora::ZprofileDiffSheet"),
    QStringLiteral("Set JAVA_HOME in ~/.zprofile") };
inline const ScreenMark verifying { QStringLiteral("qora::VerifyScaffold"),
    QStringLiteral("Verifying…") };
inline const ScreenMark somethingWentWrong { QStringLiteral("qora::ErrorScaffold"),
    QStringLiteral("Something went wrong") };
inline const ScreenMark javaIsWorking { QStringLiteral("completion-build-intent-prompt"),
    QStringLiteral("Java is working") };
inline const ScreenMark systemCheck { QStringLiteral("audit-stage-foundations"),
    QStringLiteral("System check") };
inline const ScreenMark tryWarp { QStringLiteral("audit-stage-terminal"),
    QStringLiteral("Try Warp — the AI-assisted terminal") };
inline const ScreenMark finalReport { QStringLiteral("audit-final-report"),
    QStringLiteral("Your Mac at a glance") };
/// The streaming remediation sheet with its title.
inline ScreenMark remediation(const QString &title)
{
    return { QStringLiteral("remediation-progress"), title };
}
/// The verification result whose check passed (or not), with its title.
inline ScreenMark verified(bool passed, const QString &title)
{
    return { passed ? QStringLiteral("verify-result-pass") : QStringLiteral("verify-result-fail"),
        title };
}
} // namespace Screens

/**
 * One journey on the simulated Mac: the application's own root view over the live service bundle
 * (real processes, shells and files; the release lookup sent to the Adoptium stand-in), the
 * telemetry service configured for tests and uploading to a TelemetryReceiver, and the user's
 * hands: clicks and key presses on the widgets found by their identifiers, a screenshot of every
 * step. Skipped, with the reason, where the simulated Mac cannot be made.
 */
class Journey : public FakeMacScenario {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Names the journey (its screenshot folder) and empties that folder.
    void start(const QString &journey);
    /// Quits, and makes the Mac a Mac with nothing again for another run of the application,
    /// whose events go to the same receiver. Returns how many events the receiver got so far.
    qsizetype startAgainOnAFreshMac();
    /// Stores the consent flag, as an earlier run did.
    void storeConsent();
    /// The application's window: the root view over the journey's bundle, 720 by 720 points.
    QORARootView *launch();
    /// Closes the window; runs still going stop with it.
    void quit();
    /// The live adapters, the release lookup sent to the Adoptium stand-in.
    AppServices services() const;

    /// The open remediation sheet, or null.
    RemediationProgressView *sheet() const;
    /// What the user looks at: the open sheet, else the window.
    QWidget *surface() const;
    /// The visible widget with this object name on the surface, or null.
    QWidget *find(const QString &identifier) const;
    /// The title of what the surface shows: its screen frame's headline, or (a sheet without a
    /// frame) its first text.
    QString shownTitle() const;

    /// The log of the open sheet's run, as its log box lists it; empty without one.
    QStringList logLines() const;
    /// Waits until the open sheet's log holds `line`.
    [[nodiscard]] bool logShows(const QString &line);

    /// Waits until the surface shows `screen`, then saves the step's screenshot as `shot`. Fails
    /// (with what is shown instead) when it does not come.
    [[nodiscard]] bool reach(const ScreenMark &screen, const QString &shot);
    /// From the welcome screen, once the window has started up: "Diagnose Java", the progress
    /// screen and then the panel of `verdict`, with a screenshot of each.
    [[nodiscard]] bool diagnoseFromWelcome(const ScreenMark &verdict, const QString &shot);
    /// Launches the window and walks from the welcome screen to the panel of `verdict`.
    [[nodiscard]] bool launchAndDiagnose(const ScreenMark &verdict, const QString &shot);
    /// Waits until the window has profiled the Mac at start-up and reported the launch.
    [[nodiscard]] bool startedUp();
    /// Waits until the audit on show has taken its own profile of the Mac and reported that it was
    /// reached. Its screens come only with that profile, so a screen of the audit reached means
    /// this has happened already.
    [[nodiscard]] bool auditProfiled();
    /// Waits until a button without an identifier, with this label, is shown and enabled.
    [[nodiscard]] bool showsButton(const QString &label);
    /// Waits until the widget with this object name is shown and enabled, and clicks it.
    [[nodiscard]] bool click(const QString &identifier);
    /// The same for a button that carries no identifier, found by its label.
    [[nodiscard]] bool clickButton(const QString &label);
    /// Presses Return where the focus is, as the keyboard does.
    void pressReturn();
    /// Types `text` into the widget with this object name.
    [[nodiscard]] bool type(const QString &identifier, const QString &text);
    /// Saves a screenshot of the surface as the next step.
    void shot(const QString &name);

    /// The events the receiver got, in order, once every event sent so far has arrived.
    QList<ReceivedEvent> deliveredEvents();
    QStringList deliveredNames();
    /// Fails when a child process of the application is left.
    void expectNoChildLeft();

    QString journeyName() const { return m_journey; }

    TelemetryReceiver receiver;
    std::optional<TelemetryService> telemetry;
    std::optional<TelemetryEvents::ScopedRecorder> recorder;
    std::unique_ptr<QORARootView> root;

private:
    void startTelemetry();
    QString visibleTexts() const;
    QAbstractButton *unnamedButton(const QString &label) const;

    QString m_journey;
    int m_step = 0;
    int m_checkpoints = 0;
};

/// A journey of a user who gave consent in an earlier run: the window opens on the welcome screen.
class ConsentedJourney : public Journey {
protected:
    void SetUp() override
    {
        Journey::SetUp();
        if (!IsSkipped())
            storeConsent();
    }
};

/// The name of every event, in order.
QStringList namesOf(const QList<ReceivedEvent> &events);
/// The first event of that name, or null.
const ReceivedEvent *firstEvent(const QList<ReceivedEvent> &events, const QString &name);

} // namespace qora::fakemac
