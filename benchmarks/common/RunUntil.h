#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace qora::benchmark {

/// Runs the event loop until `done` holds or `seconds` pass; returns whether it held.
inline bool runUntil(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace qora::benchmark
