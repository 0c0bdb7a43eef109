/*
 * Hands each run to the live runner and fills in an environment where the caller gives none. That
 * environment is copied once, in the constructor, so later changes to the process's own variables
 * do not reach the children.
 */
#include "tests/Support/TemporaryHomeRunner.h"

#include <QProcessEnvironment>

namespace qora::test {

TemporaryHomeRunner::TemporaryHomeRunner(const QString &home)
{
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    inherited.insert(QStringLiteral("HOME"), home);
    inherited.insert(QStringLiteral("ZDOTDIR"), home);
    for (const QString &name : inherited.keys())
        m_environment.insert(name, inherited.value(name));
}

ProcessResult TemporaryHomeRunner::run(const QString &executable, const QStringList &arguments,
    const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
    std::stop_token stop)
{
    // An environment from the caller is passed on as it is, with no home swapped in.
    return m_live.run(executable, arguments, environment ? environment : m_environment, timeLimit,
        std::move(stop));
}

std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>>
TemporaryHomeRunner::stream(
    const QString &executable, const QStringList &arguments, const ProcessEnvironment &environment)
{
    return m_live.stream(executable, arguments, environment ? environment : m_environment);
}

} // namespace qora::test
