#include "QORAEngine/Services/Process/CancellableProcess.h"

namespace qora {

void CancellableProcess::cancel()
{
    std::shared_ptr<ProcessCancellation> current;
    {
        std::lock_guard lock(m_lock);
        if (m_canceled)
            return;
        m_canceled = true;
        current = m_current;
    }
    if (current)
        current->cancel();
}

void CancellableProcess::attach(std::shared_ptr<ProcessCancellation> handle)
{
    std::lock_guard lock(m_lock);
    m_current = std::move(handle);
    // Under the holder's lock, so a cancel() racing with this attach cannot miss the new child.
    if (m_canceled && m_current)
        m_current->cancel();
}

bool CancellableProcess::isCanceled() const
{
    std::lock_guard lock(m_lock);
    return m_canceled;
}

} // namespace qora
