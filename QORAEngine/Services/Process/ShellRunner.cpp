#include "QORAEngine/Services/Process/ShellRunner.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/DetachedWork.h"

#include <vector>

namespace qora {

ProcessResult ShellRunner::run(const QString &executable, const QStringList &arguments,
    std::optional<std::chrono::milliseconds> timeLimit, std::stop_token stop) const
{
    // The nullopt fills the environment slot, so the child gets the application's own environment.
    return process->run(executable, arguments, std::nullopt, timeLimit, std::move(stop));
}

AsyncStream<StreamEvent> ShellRunner::stream(
    const QString &executable, const QStringList &arguments) const
{
    // Plain variables, not structured bindings: clang 14 cannot capture those in a lambda.
    auto started = process->stream(executable, arguments, std::nullopt);
    AsyncStream<ProcessStreamEvent> events = std::move(started.first);
    std::shared_ptr<ProcessCancellation> handle = std::move(started.second);
    auto made = AsyncStream<StreamEvent>::makeStream();
    AsyncStream<StreamEvent> mapped = std::move(made.first);
    AsyncStream<StreamEvent>::Continuation continuation = std::move(made.second);

    // Whatever ends the outgoing stream stops the child and the mapping thread below.
    continuation.setOnTermination([handle, events](StreamTermination) {
        handle->cancel();
        events.cancel();
    });

    DetachedWork::start([events, continuation, executable] {
        // Batches in, batches out: a flood of lines costs one hand-over per batch, not per line.
        std::vector<ProcessStreamEvent> batch;
        std::vector<StreamEvent> mapped;
        bool done = false;
        while (!done) {
            if (!events.nextBatch(batch))
                break;
            mapped.clear();
            mapped.reserve(batch.size());
            for (ProcessStreamEvent &event : batch) {
                done = std::visit(
                    Overloaded {
                        [&](ProcessStreamEvent::Line &line) {
                            mapped.push_back(StreamEvent::output(std::move(line.text)));
                            return false;
                        },
                        [&](ProcessStreamEvent::Exited &exited) {
                            mapped.push_back(StreamEvent::completed(exited.code));
                            return true;
                        },
                        [&](ProcessStreamEvent::FailedToStart &failure) {
                            mapped.push_back(
                                StreamEvent::output(QStringLiteral("Failed to start %1: %2")
                                                        .arg(executable, failure.message)));
                            mapped.push_back(StreamEvent::completed(-1));
                            return true;
                        },
                    },
                    event.value);
                if (done)
                    break;
            }
            continuation.yieldAll(mapped);
        }
        continuation.finish();
    });

    return mapped;
}

} // namespace qora
