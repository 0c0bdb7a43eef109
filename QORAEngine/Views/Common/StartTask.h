#pragma once

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <stop_token>

class QWidget;

namespace qora {

/**
 * The cancellation mark of one run of a start task. Copies share the mark; the run checks it, with
 * its QPointer guard, after every co_await and returns once it is set. Blocking work the run hands
 * to another thread takes `stopToken()`, so that cancelling the run also stops that work (a profile
 * stops its commands). Thread-safe.
 */
class TaskToken {
public:
    bool isCancelled() const { return m_source.stop_requested(); }
    void cancel() { m_source.request_stop(); }
    std::stop_token stopToken() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
};

/**
 * A screen's start task: begun each time the screen is shown and marked cancelled when it is no
 * longer shown (a navigation push hides the screen underneath, the back control shows it again) or
 * when the screen goes away. Shows and hides that the window system causes (minimising) are not
 * appearances and are ignored.
 *
 * The body is called on the main thread with a fresh token per run. Make it a member coroutine of
 * the screen (`[this](TaskToken t) { return startUp(t); }`): the captures of a coroutine lambda
 * die with the lambda, while a member coroutine keeps its arguments in its own frame.
 */
class StartTask : public QObject {
    Q_OBJECT

public:
    using Body = std::function<QCoro::Task<>(TaskToken)>;

    /// Watches `screen`, which owns this object.
    StartTask(QWidget *screen, Body body);
    ~StartTask() override;

    /// How many runs have begun, and whether the latest one is still marked current.
    int runCount() const { return m_runCount; }
    bool isActive() const { return m_active; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void cancel();

    Body m_body;
    TaskToken m_token;
    bool m_active = false;
    int m_runCount = 0;
};

} // namespace qora
