#pragma once

#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <memory>
#include <mutex>

namespace qora {

/**
 * The holder through which a long installer is cancelled before, while or after its child starts.
 * Thread-safe. The only nested locking in the engine is this holder's lock first, then the
 * handle's.
 */
class CancellableProcess {
public:
    /// Marks the holder cancelled and cancels the current handle, if any (outside the holder's
    /// lock).
    void cancel();
    /// Makes `handle` current; cancels it at once when the holder was cancelled earlier.
    void attach(std::shared_ptr<ProcessCancellation> handle);
    bool isCanceled() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ProcessCancellation> m_current;
    bool m_canceled = false;
};

} // namespace qora
