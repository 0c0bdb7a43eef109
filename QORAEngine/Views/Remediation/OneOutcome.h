#pragma once

#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <utility>

namespace qora {

/**
 * The one outcome a remediation screen reports: the owner's callback is called at most once, and
 * never after the screen was abandoned. Main thread only.
 */
class OneOutcome {
public:
    explicit OneOutcome(RemediationProgressView::OnFinish onFinish)
        : m_onFinish(std::move(onFinish))
    {
    }

    bool isReported() const { return m_reported; }

    void report(const RemediationProgressView::Outcome &outcome)
    {
        if (m_reported)
            return;
        m_reported = true;
        // A copy: the owner may close the sheet from inside its callback.
        const RemediationProgressView::OnFinish onFinish = m_onFinish;
        if (onFinish)
            onFinish(outcome);
    }

    /// Nothing is reported any more.
    void drop()
    {
        m_onFinish = {};
        m_reported = true;
    }

private:
    RemediationProgressView::OnFinish m_onFinish;
    bool m_reported = false;
};

} // namespace qora
