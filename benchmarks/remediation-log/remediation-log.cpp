// The remediation log under a flood: a real child prints 200,000 lines of 100 characters, which go
// through the live process runner, the stream, the consumer and the streaming screen's log box
// (offscreen). Prints, from one run:
//   (a) the time from the first line shown to the last, and its ratio to handing the same lines to
//       the same kind of log box in one call (goal <= 2.0);
//   (b) the longest gap between the ticks of a 5 ms main-thread timer during the run (goal <= 50
//   ms); (c) the growth of resident memory over the run (goal <= 100 MB).
//
// Usage: remediation-log [lines]
//   The child is a login zsh in a temporary home whose SDKMAN stand-in prints the lines; nothing
//   outside that home is read or written.

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "QORAEngine/Services/Process/ShellRunner.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "benchmarks/common/RunUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace qora;
using qora::benchmark::runUntil;

namespace {

// Resident memory of this process in MB (10^6 bytes).
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : -1;
}

// Notes the time of the first paint of the list that shows at least `rows` rows with its last row
// in view: what the user sees, not what the model holds.
class ShownWatch : public QObject {
public:
    ShownWatch(CodeLineList *list, const QElapsedTimer &clock)
        : m_list(list)
        , m_clock(clock)
    {
        list->viewport()->installEventFilter(this);
    }

    void expect(int firstRows, int lastRows)
    {
        m_firstRows = firstRows;
        m_lastRows = lastRows;
    }

    std::optional<qint64> firstShownNs;
    std::optional<qint64> lastShownNs;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const int rows = m_list->lineModel()->rowCount();
        if (!firstShownNs && rows >= m_firstRows)
            firstShownNs = m_clock.nsecsElapsed();
        const QScrollBar *bar = m_list->verticalScrollBar();
        if (!lastShownNs && rows >= m_lastRows && bar->value() == bar->maximum())
            lastShownNs = m_clock.nsecsElapsed();
        return false;
    }

private:
    CodeLineList *m_list;
    const QElapsedTimer &m_clock;
    int m_firstRows = 1;
    int m_lastRows = 1;
};

QString lineText()
{
    // 100 characters.
    return QStringLiteral("veltrim-log-line ").leftJustified(100, u'x');
}

} // namespace

int main(int argc, char *argv[])
{
    const int lineCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200'000;

    // The child reads its login files from a home of its own; set before any thread starts.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "remediation-log: no temporary folder\n");
        return 1;
    }
    qputenv("HOME", home.path().toUtf8());
    qputenv("ZDOTDIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    ProductConfig::setCurrent(ProductConfig::java());
    // Usage events stay in this process.
    TelemetryEvents::ScopedRecorder recorder([](const QString &, const JSONObject &) {});

    const QString text = lineText();
    QDir().mkpath(home.filePath(QStringLiteral(".sdkman/bin")));
    QFile init(home.filePath(QStringLiteral(".sdkman/bin/sdkman-init.sh")));
    if (!init.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "remediation-log: cannot write the SDKMAN stand-in\n");
        return 1;
    }
    init.write(QStringLiteral("sdk() { /usr/bin/yes '%1' | /usr/bin/head -n %2; }\n")
                   .arg(text)
                   .arg(lineCount)
                   .toUtf8());
    init.close();

    const AppServices services {
        .processRunner = std::make_shared<LiveProcessRunner>(),
        .http = std::make_shared<LiveHTTPFetcher>(),
        .fs = std::make_shared<LiveFileSystem>(),
        .store = std::make_shared<LiveKeyValueStore>(home.filePath(QStringLiteral("settings.ini"))),
        .isFixtureMode = true,
    };
    ViewEnvironment environment(services, nullptr);

    // (a), (b), (c): the streamed run.
    QElapsedTimer clock;
    clock.start();
    StreamingRemediationView view(
        &environment, Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("25-tem") }, {});
    view.resize(620, 460);
    ShownWatch streamed(view.logBox()->list(), clock);
    // The screen's own "Running: sdk default java …" line comes first.
    streamed.expect(2, lineCount + 1);

    qint64 lastTickNs = -1;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Only the stretch in which the lines arrive counts.
        if (streamed.firstShownNs && !streamed.lastShownNs && lastTickNs >= 0)
            longestGapNs = std::max(longestGapNs, now - lastTickNs);
        lastTickNs = now;
    });
    ticker.start();

    const double residentBefore = residentMB();
    double residentPeak = residentBefore;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
        [&] { residentPeak = std::max(residentPeak, residentMB()); });
    sampler.start();

    view.show();
    if (!runUntil([&] { return streamed.lastShownNs && view.isRunOver(); }, 300)) {
        std::fprintf(stderr, "remediation-log: the run did not show its %d lines (%lld shown)\n",
            lineCount, static_cast<long long>(view.logBox()->lineCount()));
        return 1;
    }
    const double residentAfter = residentMB();
    residentPeak = std::max(residentPeak, residentAfter);
    sampler.stop();
    ticker.stop();
    if (view.exitCode() != 0 || view.logBox()->lineCount() != lineCount + 1) {
        std::fprintf(stderr, "remediation-log: the run ended with %d and %lld lines\n",
            view.exitCode().value_or(-999), static_cast<long long>(view.logBox()->lineCount()));
        return 1;
    }
    const double streamedMs = double(*streamed.lastShownNs - *streamed.firstShownNs) / 1e6;

    // The same lines handed to a log box of the same size in one call.
    QStringList lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i)
        lines.append(QString(text.constData(), text.size())); // a copy of its own, as streamed
    RemediationLogBox box;
    box.resize(view.logBox()->size());
    box.show();
    runUntil([] { return true; }, 1);
    ShownWatch once(box.list(), clock);
    once.expect(1, lineCount);
    const qint64 handedAt = clock.nsecsElapsed();
    box.appendLines(lines);
    if (!runUntil([&] { return once.lastShownNs.has_value(); }, 60)) {
        std::fprintf(stderr, "remediation-log: the one-call log box never showed its last line\n");
        return 1;
    }
    const double oneCallMs = double(*once.lastShownNs - handedAt) / 1e6;

    // For scale: the same child through the runner and the shell runner alone, read on a plain
    // thread with nothing shown.
    double engineMs = -1;
    {
        const ShellRunner shell(services.processRunner);
        const AsyncStream<StreamEvent> stream = shell.stream(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("/usr/bin/yes '%1' | /usr/bin/head -n %2")
                    .arg(text)
                    .arg(lineCount) });
        std::optional<qint64> first;
        qint64 last = 0;
        while (const std::optional<StreamEvent> event = stream.next()) {
            if (!std::holds_alternative<StreamEvent::Output>(event->value))
                continue;
            last = clock.nsecsElapsed();
            if (!first)
                first = last;
        }
        if (first)
            engineMs = double(last - *first) / 1e6;
    }

    std::printf("remediation-log: %d lines of %lld characters\n", lineCount,
        static_cast<long long>(text.size()));
    std::printf("(a) first line to last line shown: %.1f ms streamed, %.1f ms handed over in one "
                "call; ratio %.2f (goal <= 2.0)\n",
        streamedMs, oneCallMs, streamedMs / std::max(oneCallMs, 0.001));
    std::printf(
        "    for scale: the runner and the shell runner alone deliver the lines in %.1f ms\n",
        engineMs);
    std::printf("(b) longest gap between ticks of the 5 ms timer while the lines arrived: %.1f ms "
                "(goal <= 50 ms)\n",
        double(longestGapNs) / 1e6);
    std::printf("(c) resident memory: %.1f MB before, %.1f MB after the last line, peak %.1f MB; "
                "growth %.1f MB (peak %.1f MB) (goal <= 100 MB)\n",
        residentBefore, residentAfter, residentPeak, residentAfter - residentBefore,
        residentPeak - residentBefore);
    return 0;
}
