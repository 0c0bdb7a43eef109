#pragma once

#include "QORAEngine/Services/Process/LiveProcessRunner.h"

#include <QMap>

namespace qora::test {

/**
 * The live runner, giving every child that would inherit the application's environment that
 * environment with HOME and ZDOTDIR pointing at a temporary home. The engine passes no environment
 * of its own, exactly as in the application; the home is swapped here rather than in the test
 * process's environment, which other threads may be reading.
 */
class TemporaryHomeRunner : public ProcessRunning {
public:
    explicit TemporaryHomeRunner(const QString &home);

    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
        std::stop_token stop = {}) override;
    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment) override;

    const QMap<QString, QString> &environment() const { return m_environment; }
    /// The runner underneath, for its grace period.
    qora::LiveProcessRunner &live() { return m_live; }

private:
    LiveProcessRunner m_live;
    QMap<QString, QString> m_environment;
};

} // namespace qora::test
