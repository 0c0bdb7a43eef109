#include "QORAEngine/Views/Common/StartTask.h"

#include <QEvent>
#include <QWidget>

namespace qora {

StartTask::StartTask(QWidget *screen, Body body)
    : QObject(screen)
    , m_body(std::move(body))
{
    screen->installEventFilter(this);
    // A screen that is already on screen has had its appearance.
    if (screen->isVisible())
        start();
}

StartTask::~StartTask()
{
    cancel();
}

bool StartTask::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            start();
        else if (event->type() == QEvent::Hide)
            cancel();
    }
    return QObject::eventFilter(watched, event);
}

void StartTask::start()
{
    cancel();
    m_token = TaskToken();
    m_active = true;
    ++m_runCount;
    // Fire and forget: the run keeps its own frame alive and checks the token after each await.
    m_body(m_token);
}

void StartTask::cancel()
{
    if (!m_active)
        return;
    m_token.cancel();
    m_active = false;
}

} // namespace qora
