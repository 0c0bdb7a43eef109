#pragma once

#include <QObject>

class QSocketNotifier;

namespace qora {

/**
 * Turns SIGTERM and SIGINT into the same orderly quit as closing the window: every window closes,
 * the event loop ends and main() returns 0, so the screens stop their work, the children they
 * started end and the telemetry queue is written before the process goes. A second signal while
 * the application is still quitting ends it at once, as signals normally do.
 *
 * One per process, made on the main thread once the application object exists; the signal
 * handler only writes a byte to a socket that the main thread reads.
 */
class QuitOnSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

private:
    void quitRequested();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace qora
