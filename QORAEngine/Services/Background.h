#pragma once

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace qora {

/**
 * Runs a blocking engine operation on Qt's global thread pool; `co_await background(...)` inside a
 * QCoro::Task resumes the calling coroutine on its own thread with the result. `work` runs on a
 * copy of its captures and must not throw: engine operations turn their failures into values before
 * they return. Returns the QFuture itself, which QCoro awaits directly.
 */
template <typename Work> auto background(Work work)
{
    return QtConcurrent::run(std::move(work));
}

} // namespace qora
