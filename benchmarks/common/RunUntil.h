#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace qora::benchmark {

/// Runs the event loop until `done` holds or `seconds` pass; returns whether it held. The loop
/// sleeps while nothing happens, so that the wait takes no processor from what it measures.
inline bool runUntil(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer waited;
    waited.start();
    // A tick now and then ends a sleep in which no event comes.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (waited.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace qora::benchmark
