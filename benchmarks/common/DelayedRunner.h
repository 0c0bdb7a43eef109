#pragma once

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>

namespace qora::benchmark {

/**
 * A stand-in for every command of a profile: each one-shot run takes a fixed delay and then reports
 * that it found nothing; a stop request ends the wait at once, as it stops a live child. Counts the
 * commands and the most that ran at once. Thread-safe.
 */
class DelayedRunner : public ProcessRunning {
public:
    explicit DelayedRunner(std::chrono::milliseconds delay)
        : m_delay(delay)
    {
    }

    ProcessResult run(const QString &executable, const QStringList &, const ProcessEnvironment &,
        std::optional<std::chrono::milliseconds>, std::stop_token stop) override
    {
        const int now = ++m_running;
        int peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) { }
        {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait_for(lock, stop, m_delay, [] { return false; });
        }
        --m_running;
        ++m_commands;
        if (stop.stop_requested())
            throw Error(QStringLiteral("ProcessRunning"), stoppedErrorCode,
                QStringLiteral("“%1” was stopped before it finished.").arg(executable));
        return { 1, QString(), QString() };
    }

    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &, const QStringList &, const ProcessEnvironment &) override
    {
        std::abort(); // the profiler never streams
    }

    int peak() const { return m_peak.load(); }
    int commands() const { return m_commands.load(); }

private:
    std::chrono::milliseconds m_delay;
    std::atomic<int> m_running { 0 };
    std::atomic<int> m_peak { 0 };
    std::atomic<int> m_commands { 0 };
};

} // namespace qora::benchmark
