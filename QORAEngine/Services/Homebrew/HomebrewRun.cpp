#include "QORAEngine/Services/Homebrew/HomebrewRun.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Error.h"

#include <memory>
#include <thread>

namespace qora {

AsyncStream<StreamEvent> HomebrewRun::start(std::function<void(HomebrewRun &)> work)
{
    auto [stream, continuation] = AsyncStream<StreamEvent>::makeStream();
    auto run = std::make_shared<HomebrewRun>();
    run->out = continuation;
    // The holder first, so the child is terminated before the rest of the run stops.
    continuation.setOnTermination([run = std::weak_ptr<HomebrewRun>(run)](StreamTermination how) {
        if (how != StreamTermination::cancelled)
            return;
        if (const auto live = run.lock()) {
            live->holder.cancel();
            live->stop.request_stop();
        }
    });
    std::thread([work = std::move(work), run] { work(*run); }).detach();
    return stream;
}

std::optional<PrivilegedExecutor::Prepared> HomebrewRun::prepare(
    const PrivilegedExecutor &executor, const QString &prompt) const
{
    try {
        return executor.prepare(prompt);
    } catch (const std::exception &error) {
        line(QStringLiteral("Failed to set up privileged executor: ") + errorDescription(error));
        send(StreamEvent::completed(-1));
        out.finish();
        return std::nullopt;
    }
}

HomebrewRun::Child HomebrewRun::runChild(ProcessRunning &process, const QString &executable,
    const QStringList &arguments, const PrivilegedExecutor::Environment &environment,
    const QString &launchFailurePrefix)
{
    auto [events, handle] = process.stream(executable, arguments, environment);
    holder.attach(handle);

    Child child;
    while (const auto event = events.next(stop.get_token())) {
        std::visit(
            Overloaded {
                [&](const ProcessStreamEvent::Line &output) {
                    child.loweredOutput += output.text.toLower() + u'\n';
                    line(output.text);
                },
                [&](const ProcessStreamEvent::Exited &exited) { child.exitCode = exited.code; },
                [&](const ProcessStreamEvent::FailedToStart &failed) {
                    line(launchFailurePrefix + failed.message);
                    child.launchFailed = true;
                },
            },
            event->value);
    }
    return child;
}

QString errorDescription(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->localizedDescription();
    return QString::fromUtf8(error.what());
}

bool containsAnyOf(const QString &loweredOutput, const QStringList &patterns)
{
    for (const QString &pattern : patterns)
        if (loweredOutput.contains(pattern))
            return true;
    return false;
}

} // namespace qora
