// How long one system profile takes: first against a runner whose every command takes a fixed
// delay D, then live on this machine next to the slowest probe command timed alone. With its
// probes running at once a profile takes about as long as its slowest command; run one after
// another it would take about nine times as long.
//
// Usage: profile [delay-ms] [runs]     (defaults: 200 ms, 5 runs)

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "benchmarks/common/DelayedRunner.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace qora;
using qora::benchmark::DelayedRunner;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> timeProfiles(const SystemProfiler &profiler, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        profiler.profile();
        times.push_back(millisecondsSince(start));
    }
    return times;
}

void printRuns(const std::vector<double> &times)
{
    std::printf("  runs (ms):");
    for (double t : times)
        std::printf(" %.1f", t);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int delayMs = arguments.size() > 1 ? arguments[1].toInt() : 200;
    const int runs = std::max(1, arguments.size() > 2 ? arguments[2].toInt() : 5);
    const std::chrono::milliseconds delay(std::max(1, delayMs));
    auto fs = std::make_shared<LiveFileSystem>();

    auto delayed = std::make_shared<DelayedRunner>(delay);
    const std::vector<double> delayedTimes
        = timeProfiles(SystemProfiler { ShellRunner(delayed), fs }, runs);
    const double delayedMedian = median(delayedTimes);
    std::printf("Fixed-delay runner\n");
    std::printf("  D = %lld ms; profile wall time (median of %d) = %.1f ms; ratio = %.2f "
                "(goal <= 1.1; one command after another would be about 9)\n",
        static_cast<long long>(delay.count()), runs, delayedMedian,
        delayedMedian / double(delay.count()));
    std::printf("  commands per profile = %d; most commands running at once = %d\n",
        delayed->commands() / runs, delayed->peak());
    printRuns(delayedTimes);

    auto live = std::make_shared<LiveProcessRunner>();
    const SystemProfiler liveProfiler { ShellRunner(live), fs };
    liveProfiler.profile(); // warm the file-system and program caches first
    const std::vector<double> liveTimes = timeProfiles(liveProfiler, runs);
    const double liveMedian = median(liveTimes);

    // The commands of one profile, each timed alone (best of the runs, like a warm profile).
    const QList<std::pair<QString, QStringList>> commands = {
        { "/usr/bin/uname", { "-m" } },
        { "/usr/bin/which", { "java" } },
        { "/usr/libexec/java_home", { "-V" } },
        { "/bin/zsh", loginShellArguments("echo __VLT_JAVA_HOME__:$JAVA_HOME") },
        { "/usr/bin/xcode-select", { "-p" } },
        { "/usr/bin/which", { "mise" } },
        { "/usr/bin/which", { "claude" } },
        { "/usr/bin/which", { "codex" } },
        { "/usr/bin/which", { "aider" } },
    };
    QString slowestCommand;
    double slowest = 0;
    std::printf("Live runner on this machine\n");
    for (const auto &[executable, args] : commands) {
        double best = -1;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            try {
                live->run(executable, args, std::nullopt, defaultProbeCommandTimeLimit);
            } catch (...) {
                // Absent here (a macOS-only tool): it fails at once, as the probe does.
            }
            const double took = millisecondsSince(start);
            best = best < 0 ? took : std::min(best, took);
        }
        const QString command = executable + u' ' + args.join(u' ');
        std::printf("  alone: %-55s %7.1f ms\n", command.toLocal8Bit().constData(), best);
        if (best > slowest) {
            slowest = best;
            slowestCommand = command;
        }
    }
    // The floor for any profile: the nine commands started at once on bare threads.
    std::vector<double> togetherTimes;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (const auto &command : commands)
            threads.emplace_back([&, command] {
                try {
                    live->run(
                        command.first, command.second, std::nullopt, defaultProbeCommandTimeLimit);
                } catch (...) {
                }
            });
        for (std::thread &thread : threads)
            thread.join();
        togetherTimes.push_back(millisecondsSince(start));
    }
    std::printf("  the nine commands started at once on bare threads (median) = %.1f ms\n",
        median(togetherTimes));
    std::printf("  profile wall time (median of %d) = %.1f ms; slowest single command = %.1f ms "
                "(%s); ratio = %.2f (goal <= 1.25)\n",
        runs, liveMedian, slowest, slowestCommand.toLocal8Bit().constData(), liveMedian / slowest);
    printRuns(liveTimes);
    return 0;
}
