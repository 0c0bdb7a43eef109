// Preloaded into a program by benchmarks/startup: once the program's first frame has been painted,
// writes the time (CLOCK_MONOTONIC, in nanoseconds) and the resident memory (bytes) to the file
// descriptor named by STARTUP_PROBE_FD, and ends the process at once. The program itself is not
// changed. Linux only, like the benchmark.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long residentBytes()
{
    long long size = 0;
    long long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The first paint event starts a zero timer, which fires only after the whole window has been
// painted and flushed.
class FirstFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, &FirstFrame::report);
        }
        return false;
    }

private:
    static void report()
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
        if (const char *fd = std::getenv("STARTUP_PROBE_FD"))
            dprintf(std::atoi(fd), "%lld %lld\n", ns, residentBytes());
        // What the program does after its first frame is not measured.
        _exit(0);
    }

    bool m_seen = false;
};

void installProbe()
{
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new FirstFrame(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
