// The diagnose screen's road from the "Diagnose Java" click to its verdict, offscreen, through the
// application's root view, the live file system and a process runner whose every command takes a
// fixed delay D (the stand-ins of benchmarks/profile). Prints, from one run:
//   (a) the median time from the click to the verdict panel's first paint, and its ratio to the
//       median of SystemProfiler::profile() alone with the same stand-ins (goal <= 1.1);
//   (b) the longest gap between the ticks of a 5 ms main-thread timer during those runs
//       (goal <= 50 ms).
//
// Usage: diagnose [delay-ms] [runs]     (defaults: 200 ms, 7 runs)
//   Settings go to a temporary file; usage events stay in this process.

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "QORAEngine/Views/Diagnose/DiagnoseView.h"
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "benchmarks/common/DelayedRunner.h"
#include "benchmarks/common/RunUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace qora;
using qora::benchmark::DelayedRunner;
using qora::benchmark::runUntil;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Notes when the first verdict panel of a diagnose screen is painted.
class VerdictPaintWatch : public QObject {
public:
    VerdictPaintWatch(DiagnoseView *screen, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        screen->installEventFilter(this);
        // In fixture mode the verdict is there as soon as the click has returned.
        if (qobject_cast<DiagnosisDetailView *>(screen->display()))
            screen->display()->installEventFilter(this);
        QObject::connect(screen->viewModel(), &DiagnoseViewModel::stateChanged, this,
            [this, screen = QPointer<DiagnoseView>(screen)] {
                if (screen && qobject_cast<DiagnosisDetailView *>(screen->display()))
                    screen->display()->installEventFilter(this);
            });
    }

    std::optional<qint64> paintedNs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !paintedNs
            && qobject_cast<DiagnosisDetailView *>(watched))
            paintedNs = m_clock.nsecsElapsed();
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// The longest wait between two ticks of a 5 ms timer while it runs.
class TickGaps : public QObject {
public:
    TickGaps()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        // The wait since the last tick counts too.
        m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastNs);
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// Clicks "Diagnose Java" on a fresh root `runs` times and returns the times from each click to the
// verdict's first paint, in ms; goes back to the welcome screen between the runs.
std::optional<std::vector<double>> clickToVerdict(
    const AppServices &services, const SystemProfile &startUpProfile, int runs, TickGaps *gaps)
{
    QORARootView root(services, startUpProfile);
    root.resize(720, 720);
    root.show();
    runUntil([&] { return root.welcomeView() && root.welcomeView()->isVisible(); }, 10);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        if (gaps)
            gaps->start();
        clock.start();
        root.welcomeView()->diagnoseButton()->click();
        auto *diagnose = qobject_cast<DiagnoseView *>(root.navigationStack()->topScreen());
        if (!diagnose) {
            std::fprintf(stderr, "diagnose: the button did not open the diagnose screen\n");
            return std::nullopt;
        }
        VerdictPaintWatch watch(diagnose, clock);
        if (!runUntil([&] { return watch.paintedNs.has_value(); }, 60)) {
            std::fprintf(stderr, "diagnose: no verdict within 60 s\n");
            return std::nullopt;
        }
        if (gaps)
            gaps->stop();
        times.push_back(double(*watch.paintedNs) / 1e6);
        root.navigationStack()->goBack();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    const int delayMs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::chrono::milliseconds delay(delayMs);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    silencePlatformNoise();
    QApplication application(argc, argv);
    ProductConfig::setCurrent(ProductConfig::java());
    TelemetryEvents::ScopedRecorder recorder([](const QString &, const JSONObject &) {});
    QTemporaryDir settings;
    if (!settings.isValid()) {
        std::fprintf(stderr, "diagnose: no temporary folder\n");
        return 1;
    }

    auto standIns = std::make_shared<DelayedRunner>(delay);
    auto fs = std::make_shared<LiveFileSystem>();
    auto store = std::make_shared<LiveKeyValueStore>(settings.filePath(QStringLiteral("s.conf")));
    store->set(
        QVariant(true), ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented"));
    const AppServices services {
        .processRunner = standIns,
        .http = std::make_shared<LiveHTTPFetcher>(),
        .fs = fs,
        .store = store,
        .isFixtureMode = false,
    };

    // The profile alone, with the same stand-ins.
    const SystemProfiler profiler { ShellRunner(standIns), fs };
    profiler.profile(); // warm the file-system caches first
    std::vector<double> alone;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        profiler.profile();
        alone.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    // The whole screen. The root is given a start-up profile, so that it does not profile
    // alongside the screen.
    const SystemProfile startUpProfile = profiler.profile();
    TickGaps gaps;
    const std::optional<std::vector<double>> screen
        = clickToVerdict(services, startUpProfile, runs, &gaps);
    if (!screen)
        return 1;
    // Fixture mode: the screen takes the start-up profile, so the click costs only the screen.
    AppServices fixture = services;
    fixture.isFixtureMode = true;
    const std::optional<std::vector<double>> fixtureScreen
        = clickToVerdict(fixture, startUpProfile, runs, nullptr);
    if (!fixtureScreen)
        return 1;

    const double aloneMedian = median(alone);
    const double screenMedian = median(*screen);
    const auto printRuns = [](const char *what, const std::vector<double> &values) {
        std::printf("  runs, %s (ms):", what);
        for (const double t : values)
            std::printf(" %.1f", t);
        std::printf("\n");
    };
    std::printf("D = %d ms, %d runs each; %d commands per profile\n", delayMs, runs,
        standIns->commands() / (2 * runs + 2));
    std::printf("  SystemProfiler::profile() alone (median) = %.1f ms\n", aloneMedian);
    std::printf(
        "  click on \"Diagnose Java\" to the verdict painted (median) = %.1f ms\n", screenMedian);
    std::printf("ratio = %.2f\n", screenMedian / aloneMedian);
    std::printf("  longest gap between 5 ms main-thread timer ticks = %.1f ms (goal <= 50 ms)\n",
        gaps.longestMs());
    std::printf("fixture click to painted = %.1f ms\n", median(*fixtureScreen));
    std::printf("  goals: ratio <= 1.1, fixture click to painted <= 5 ms\n");
    printRuns("screen", *screen);
    printRuns("profile alone", alone);
    printRuns("fixture mode", *fixtureScreen);
    return 0;
}
