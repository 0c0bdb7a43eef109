// The remediation log under a flood: a real child prints 200,000 lines of 100 characters, which go
// through the live process runner, the stream, the consumer and the streaming screen's log box
// (offscreen). The same run measures its own floor: a plain program that reads the same child
// through a pipe on one thread, splits the bytes at line feeds with memchr and appends each line
// as a QString to a QStringList. Prints, on lines of their own:
//   streamed / floor             first line shown to last line shown, over the floor's first line
//                                read to last line kept (goal <= 1.3)
//   whole wait / floor           the screen shown to its last line shown, over the floor's child
//                                started to last line kept: the first paint's lag counts too
//   one call / floor             the same lines handed to a log box in one call, to the last line
//                                shown, over the floor (goal <= 0.5)
//   longest gap                  between the ticks of a 5 ms main-thread timer while the lines
//                                arrive (goal <= 50 ms)
//   resident growth / text size  over the streamed run, to the lines' UTF-16 size (goal <= 2)
// and, for scale, the runner and the shell runner alone, read on a plain thread that keeps every
// line as the screen does. Each time is the median of the rounds and each ratio the median of the
// rounds' own ratios, each over the floor of its round, measured beside it (the resident growth is
// the first round's, from a fresh process).
//
// Usage: remediation-log [lines] [rounds]      (defaults: 200000 lines, 3 rounds)
//   The child is a login zsh in a temporary home whose SDKMAN stand-in prints the lines; nothing
//   outside that home is read or written.

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "QORAEngine/Services/Process/ShellRunner.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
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

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

using namespace qora;
using qora::benchmark::runUntil;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Resident memory of this process in bytes.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : -1;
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

// Hands the memory that earlier rounds freed back to the system, so that every measurement starts
// as a fresh process does, paying for the memory it touches.
void releaseFreedMemory()
{
    malloc_trim(0);
}

// The floor: the child through a pipe (both outputs, as the runner merges them), read on this one
// thread, split with memchr, each line a QString in a QStringList. Nothing when the child could not
// be run.
struct FloorTimes {
    double firstToLastMs = 0; // first line kept to last line kept
    double wholeMs = 0; // the child started to last line kept
};
std::optional<FloorTimes> plainReader(
    const QString &executable, const QStringList &arguments, qsizetype expectedLines)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> words { executable.toStdString() };
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }

    QStringList lines;
    std::vector<char> buffer(64 * 1024);
    std::string partial;
    std::optional<qint64> first;
    qint64 last = 0;
    // The clock is read once per read, not per line: the floor does nothing it need not do.
    const auto keep = [&](const char *data, std::size_t size) {
        if (size == 0)
            return;
        lines.append(QString::fromUtf8(data, qsizetype(size)));
        if (!first)
            first = clock.nsecsElapsed();
    };
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const char *data = buffer.data();
        const char *const end = data + got;
        while (data < end) {
            const auto *feed
                = static_cast<const char *>(std::memchr(data, '\n', std::size_t(end - data)));
            if (!feed) {
                partial.append(data, std::size_t(end - data));
                break;
            }
            if (partial.empty()) {
                keep(data, std::size_t(feed - data));
            } else {
                partial.append(data, std::size_t(feed - data));
                keep(partial.data(), partial.size());
                partial.clear();
            }
            data = feed + 1;
        }
        last = clock.nsecsElapsed();
    }
    keep(partial.data(), partial.size());
    if (!partial.empty())
        last = clock.nsecsElapsed();
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!first || lines.size() < expectedLines)
        return std::nullopt;
    return FloorTimes { double(last - *first) / 1e6, double(last) / 1e6 };
}

// For scale: the runner and the shell runner alone, read on a plain thread that keeps every line
// as the screen does (no line is freed before the end).
double runnerAlone(
    const AppServices &services, const QString &executable, const QStringList &arguments)
{
    const ShellRunner shell(services.processRunner);
    const AsyncStream<StreamEvent> stream = shell.stream(executable, arguments);
    QStringList kept;
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> first;
    qint64 last = 0;
    std::vector<StreamEvent> batch;
    while (stream.nextBatch(batch)) {
        const qint64 arrived = clock.nsecsElapsed();
        const qsizetype before = kept.size();
        for (StreamEvent &event : batch) {
            if (auto *output = std::get_if<StreamEvent::Output>(&event.value))
                kept.append(std::move(output->text));
        }
        if (kept.size() == before)
            continue;
        last = clock.nsecsElapsed();
        if (!first)
            first = arrived;
    }
    return first ? double(last - *first) / 1e6 : -1;
}

struct Round {
    double streamedMs = 0;
    double streamedWholeMs = 0;
    double oneCallMs = 0;
    double floorMs = 0;
    double floorWholeMs = 0;
    double engineMs = 0;
    double longestGapMs = 0;
    double residentGrowth = 0; // bytes
};

} // namespace

int main(int argc, char *argv[])
{
    const int lineCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200'000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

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
    silencePlatformNoise();
    QApplication application(argc, argv);
    ProductConfig::setCurrent(ProductConfig::java());
    // Usage events stay in this process.
    TelemetryEvents::ScopedRecorder recorder([](const QString &, const JSONObject &) {});

    const QString text = lineText();
    QDir().mkpath(home.filePath(QStringLiteral(".sdkman/bin")));
    const QString initPath = home.filePath(QStringLiteral(".sdkman/bin/sdkman-init.sh"));
    QFile init(initPath);
    if (!init.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "remediation-log: cannot write the SDKMAN stand-in\n");
        return 1;
    }
    init.write(QStringLiteral("sdk() { /usr/bin/yes '%1' | /usr/bin/head -n %2; }\n")
                   .arg(text)
                   .arg(lineCount)
                   .toUtf8());
    init.close();
    // The child the screen starts for this fix, for the floor and the runner alone.
    const QString zsh = QStringLiteral("/bin/zsh");
    const QStringList zshArguments { QStringLiteral("-ilc"),
        QStringLiteral("source ") + shellSingleQuoted(initPath)
            + QStringLiteral(" && sdk default java ")
            + shellSingleQuoted(QStringLiteral("25-tem")) };

    const AppServices services {
        .processRunner = std::make_shared<LiveProcessRunner>(),
        .http = std::make_shared<LiveHTTPFetcher>(),
        .fs = std::make_shared<LiveFileSystem>(),
        .store = std::make_shared<LiveKeyValueStore>(home.filePath(QStringLiteral("settings.ini"))),
        .isFixtureMode = true,
    };
    ViewEnvironment environment(services, nullptr);

    std::vector<Round> results;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        QElapsedTimer clock;
        clock.start();

        // The streamed run.
        {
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

            releaseFreedMemory();
            const double residentBefore = residentBytes();
            const qint64 shownAt = clock.nsecsElapsed();
            view.show();
            if (!runUntil([&] { return streamed.lastShownNs && view.isRunOver(); }, 300)) {
                std::fprintf(stderr,
                    "remediation-log: the run did not show its %d lines (%lld shown)\n", lineCount,
                    static_cast<long long>(view.logBox()->lineCount()));
                return 1;
            }
            round.residentGrowth = residentBytes() - residentBefore;
            ticker.stop();
            if (view.exitCode() != 0 || view.logBox()->lineCount() != lineCount + 1) {
                std::fprintf(stderr, "remediation-log: the run ended with %d and %lld lines\n",
                    view.exitCode().value_or(-999),
                    static_cast<long long>(view.logBox()->lineCount()));
                return 1;
            }
            round.streamedMs = double(*streamed.lastShownNs - *streamed.firstShownNs) / 1e6;
            round.streamedWholeMs = double(*streamed.lastShownNs - shownAt) / 1e6;
            round.longestGapMs = double(longestGapNs) / 1e6;

            // The same lines handed to a log box of the same size in one call.
            QStringList lines;
            lines.reserve(lineCount);
            for (int i = 0; i < lineCount; ++i)
                lines.append(QString(text.constData(), text.size())); // its own copy, as streamed
            RemediationLogBox box;
            box.resize(view.logBox()->size());
            box.show();
            runUntil([] { return true; }, 1);
            ShownWatch once(box.list(), clock);
            once.expect(1, lineCount);
            releaseFreedMemory();
            const qint64 handedAt = clock.nsecsElapsed();
            box.appendLines(lines);
            if (!runUntil([&] { return once.lastShownNs.has_value(); }, 60)) {
                std::fprintf(
                    stderr, "remediation-log: the one-call log box never showed its last line\n");
                return 1;
            }
            round.oneCallMs = double(*once.lastShownNs - handedAt) / 1e6;
        }

        releaseFreedMemory();
        const std::optional<FloorTimes> floor = plainReader(zsh, zshArguments, lineCount);
        if (!floor) {
            std::fprintf(stderr, "remediation-log: the plain reader could not read the child\n");
            return 1;
        }
        round.floorMs = floor->firstToLastMs;
        round.floorWholeMs = floor->wholeMs;
        releaseFreedMemory();
        round.engineMs = runnerAlone(services, zsh, zshArguments);
        results.push_back(round);
    }

    const auto medianOf = [&](double Round::*field) {
        std::vector<double> values;
        for (const Round &round : results)
            values.push_back(round.*field);
        return median(values);
    };
    const auto medianRatio = [&](double Round::*field, double Round::*floorField) {
        std::vector<double> values;
        for (const Round &round : results)
            values.push_back(round.*field / (round.*floorField));
        return median(values);
    };
    const auto spread = [&](double Round::*field) {
        std::vector<double> values;
        for (const Round &round : results)
            values.push_back(round.*field);
        std::sort(values.begin(), values.end());
        return QStringLiteral("%1 to %2")
            .arg(values.front(), 0, 'f', 1)
            .arg(values.back(), 0, 'f', 1);
    };
    const double floorMs = medianOf(&Round::floorMs);
    const double textBytes = double(lineCount) * double(text.size()) * double(sizeof(char16_t));

    std::printf("remediation-log: %d lines of %lld characters, %d rounds, medians (spread)\n",
        lineCount, static_cast<long long>(text.size()), rounds);
    std::printf("  floor, a plain reader of the same child on one thread: %.1f ms (%s)\n", floorMs,
        qPrintable(spread(&Round::floorMs)));
    std::printf("  streamed, first line shown to last line shown: %.1f ms (%s)\n",
        medianOf(&Round::streamedMs), qPrintable(spread(&Round::streamedMs)));
    std::printf("  whole wait, screen shown to last line shown: %.1f ms (%s); the floor's, child "
                "started to last line kept: %.1f ms (%s)\n",
        medianOf(&Round::streamedWholeMs), qPrintable(spread(&Round::streamedWholeMs)),
        medianOf(&Round::floorWholeMs), qPrintable(spread(&Round::floorWholeMs)));
    std::printf("  handed over in one call, to the last line shown: %.1f ms (%s)\n",
        medianOf(&Round::oneCallMs), qPrintable(spread(&Round::oneCallMs)));
    std::printf("  for scale, the runner and the shell runner alone, keeping every line: %.1f ms "
                "(%s), %.2f x the floor\n",
        medianOf(&Round::engineMs), qPrintable(spread(&Round::engineMs)),
        medianRatio(&Round::engineMs, &Round::floorMs));
    std::printf("  resident growth over the first streamed run: %.1f MB for %.1f MB of text\n",
        results.front().residentGrowth / 1e6, textBytes / 1e6);
    std::printf("streamed / floor = %.2f\n", medianRatio(&Round::streamedMs, &Round::floorMs));
    std::printf(
        "whole wait / floor = %.2f\n", medianRatio(&Round::streamedWholeMs, &Round::floorWholeMs));
    std::printf("one call / floor = %.2f\n", medianRatio(&Round::oneCallMs, &Round::floorMs));
    std::printf("longest gap = %.1f ms\n", medianOf(&Round::longestGapMs));
    std::printf("resident growth / text size = %.2f\n", results.front().residentGrowth / textBytes);
    std::printf("  goals: streamed / floor <= 1.3, one call / floor <= 0.5, longest gap <= 50 ms, "
                "resident growth / text size <= 2\n");
    return 0;
}
