// Start-up of the whole application process, against the floor of a minimal Qt Widgets program run
// in the same way in the same run: from the moment each process is started to its first painted
// frame, and its resident memory at that frame. Both run offscreen with the same environment and a
// home folder of their own, and the same first-frame probe preloaded; they take turns, so that the
// load of the machine weighs on both alike. Prints the medians with their spread and, on lines of
// their own, the ratios to the floor, each the median of the ratios of the pairs run back to back
// (goals: start-up at most 1.5 times, memory at most 1.3 times).
//
// Usage: startup [--consented] [runs]      (default: 21 runs of each, after one warm-up of each)
//   Without the option the application shows the consent screen (a first run); with it the home
//   folder's settings hold the consent flag, so it shows the welcome screen and starts its
//   start-up profile. Nothing outside the temporary home is read or written by the settings.

#include "QORAEngine/Model/ProductConfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Frame {
    double milliseconds = 0; // from the start of the process to its first frame
    double residentMiB = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The environment of both programs: this one's, offscreen, with the temporary home and the probe.
std::vector<std::string> childEnvironment(const QString &home, int probeFd)
{
    const std::vector<std::pair<std::string, std::string>> replaced {
        { "QT_QPA_PLATFORM", "offscreen" },
        { "HOME", home.toStdString() },
        { "XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toStdString() },
        { "XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toStdString() },
        { "XDG_RUNTIME_DIR", QDir(home).filePath(QStringLiteral("runtime")).toStdString() },
        { "LD_PRELOAD", VLT_STARTUP_PROBE },
        { "STARTUP_PROBE_FD", std::to_string(probeFd) },
    };
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const bool isReplaced = std::any_of(replaced.begin(), replaced.end(), [&](const auto &r) {
            return variable.compare(0, r.first.size() + 1, r.first + "=") == 0;
        });
        if (!isReplaced)
            environment.push_back(variable);
    }
    for (const auto &[name, value] : replaced)
        environment.push_back(name + "=" + value);
    return environment;
}

// Starts `program`, waits for the probe's report and for the process to end.
std::optional<Frame> firstFrame(const char *program, const QString &home)
{
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> environment = childEnvironment(home, report[1]);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *argv[] = { const_cast<char *>(program), nullptr };

    // What the programs print (the platform's notes) would only drown the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // A group of its own, so that what it started (the welcome screen's login shell) goes with it
    // rather than running on into the next measurement.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    const auto started = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program, &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(report[1]);
    if (spawned != 0) {
        ::close(report[0]);
        std::fprintf(stderr, "startup: cannot start %s: %s\n", program, std::strerror(spawned));
        return std::nullopt;
    }
    // The report is one line; the program's own children may hold the pipe open after it.
    std::string text;
    char buffer[128];
    while (text.find('\n') == std::string::npos) {
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    ::close(report[0]);
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    long long frameNs = 0;
    long long resident = 0;
    if (std::sscanf(text.c_str(), "%lld %lld", &frameNs, &resident) != 2) {
        std::fprintf(stderr,
            "startup: %s painted no frame (status %d); run it by itself to see why\n", program,
            status);
        return std::nullopt;
    }
    const long long startedNs
        = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
    return Frame { double(frameNs - startedNs) / 1e6, double(resident) / (1024.0 * 1024.0) };
}

void printLine(const char *what, const std::vector<Frame> &frames)
{
    std::vector<double> times;
    std::vector<double> memory;
    for (const Frame &frame : frames) {
        times.push_back(frame.milliseconds);
        memory.push_back(frame.residentMiB);
    }
    std::printf("  %s: %.1f ms (%.1f to %.1f), %.1f MiB resident (%.1f to %.1f)\n", what,
        median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), median(memory),
        *std::min_element(memory.begin(), memory.end()),
        *std::max_element(memory.begin(), memory.end()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool consented = arguments.contains(QStringLiteral("--consented"));
    int runs = 21;
    for (const QString &argument : arguments)
        if (argument.toInt() > 0)
            runs = argument.toInt();

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "startup: no temporary folder\n");
        return 1;
    }
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (consented) {
        // Where the application's settings live on Linux, in the format it reads.
        QSettings settings(home.filePath(QStringLiteral(".config/Corbelle/Veltrim for Java.conf")),
            QSettings::IniFormat);
        settings.setValue(
            qora::ProductConfig::java().userDefaultsPrefix + QStringLiteral(".consented"), true);
    }

    std::vector<Frame> app;
    std::vector<Frame> floor;
    for (int i = -1; i < runs; ++i) {
        // Each goes first in every other pair, so that neither always meets a warmer machine.
        std::optional<Frame> f;
        std::optional<Frame> a;
        if (i % 2 == 0) {
            f = firstFrame(VLT_STARTUP_FLOOR, home.path());
            a = firstFrame(VLT_STARTUP_APPLICATION, home.path());
        } else {
            a = firstFrame(VLT_STARTUP_APPLICATION, home.path());
            f = firstFrame(VLT_STARTUP_FLOOR, home.path());
        }
        if (!f || !a)
            return 1;
        if (i < 0)
            continue; // the warm-up fills the page cache for both
        floor.push_back(*f);
        app.push_back(*a);
    }

    const auto pairRatio = [&](double Frame::*field) {
        std::vector<double> ratios;
        for (size_t i = 0; i < app.size(); ++i)
            ratios.push_back(app[i].*field / floor[i].*field);
        return median(ratios);
    };
    std::printf("startup (%s): start of the process to its first painted frame, %d runs each, "
                "medians (spread)\n",
        consented ? "welcome screen" : "consent screen", runs);
    printLine("the application", app);
    printLine("a minimal Qt Widgets window with one label", floor);
    std::printf("start-up / floor = %.2f\n", pairRatio(&Frame::milliseconds));
    std::printf("memory / floor = %.2f\n", pairRatio(&Frame::residentMiB));
    std::printf("  goals: start-up / floor <= 1.5, memory / floor <= 1.3\n");
    return 0;
}
