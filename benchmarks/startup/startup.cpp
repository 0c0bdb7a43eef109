// Start-up cost of the window: from the construction of the root view over the live services to
// its first painted frame, and the resident memory right after that frame. Goals on this machine:
// at most 250 ms and 60 MB.
//
// Usage: startup [--consented]
//   Without the option the root shows the consent screen (a first run); with it the consent flag
//   is stored first, so the root shows the welcome screen and starts its start-up profile. The
//   settings are Qt's test-mode ones, never the user's, and the flag is removed again afterwards.

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Shell/QORARootView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace qora;

namespace {

// Resident memory of this process in MB (10^6 bytes); the peak where the current figure cannot be
// read.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1)
            return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return double(usage.ru_maxrss) / 1e6;
#else
    return double(usage.ru_maxrss) * 1024.0 / 1e6;
#endif
}

// Stops the clock once the first frame has been painted: the first paint event starts a zero
// timer, which fires only after the whole window has been painted and flushed.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QElapsedTimer &clock)
        : m_clock(clock)
    {
    }

    qint64 elapsedMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                elapsedMs = m_clock.elapsed();
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer &m_clock;
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    ProductConfig::setCurrent(ProductConfig::java());

    const bool consented = QCoreApplication::arguments().contains(QStringLiteral("--consented"));
    const QString consentKey
        = ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented");
    if (consented)
        AppServices::live().store->set(QVariant(true), consentKey);

    const double residentBefore = residentMB();
    QElapsedTimer clock;
    FirstFrame firstFrame(clock);
    application.installEventFilter(&firstFrame);
    QTimer::singleShot(10'000, &application, [] { QCoreApplication::exit(1); });

    clock.start();
    auto root = std::make_unique<QORARootView>();
    root->resize(720, 720);
    root->show();
    const int status = QApplication::exec();
    const double residentAfter = residentMB();

    if (consented)
        AppServices::live().store->set(std::nullopt, consentKey);
    if (status != 0 || firstFrame.elapsedMs < 0) {
        std::fprintf(stderr, "startup: no frame was painted within 10 s\n");
        return 1;
    }

    std::printf("startup (%s): root view to first painted frame: %lld ms (goal <= 250 ms)\n",
        root->hasConsented() ? "welcome screen" : "consent screen",
        static_cast<long long>(firstFrame.elapsedMs));
    std::printf("startup: resident memory after the first frame: %.1f MB (goal <= 60 MB); "
                "%.1f MB before the root view was built\n",
        residentAfter, residentBefore);
    return 0;
}
