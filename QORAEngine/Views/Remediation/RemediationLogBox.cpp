/*
 * Collects log lines in a pending list and moves them into the list's model in batches. Both
 * append methods start one single-shot timer, whose timeout calls `flush()`; callers may also
 * flush directly. Readers see the model's rows followed by the pending lines, so a line counts as
 * soon as it is taken.
 */
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"

#include "QORAEngine/Views/Remediation/CodeLineList.h"

#include <algorithm>
#include <utility>

namespace qora {

RemediationLogBox::RemediationLogBox(QWidget *parent)
    : CodeBox(new CodeLineList, parent)
{
    m_list = findChild<CodeLineList *>();
    m_list->setAccessibleName(QStringLiteral("Log"));
    m_list->setFollowsLastRow(true);
    m_list->lineModel()->setIdentifierRule(
        QString::fromUtf16(retryLinePhrase), QStringLiteral("remediation-retry-line"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &RemediationLogBox::flush);
}

void RemediationLogBox::appendLine(const QString &line)
{
    m_pending.append(line);
    scheduleFlush();
}

void RemediationLogBox::appendLines(QStringList lines)
{
    if (lines.isEmpty())
        return;
    if (m_pending.isEmpty())
        m_pending = std::move(lines);
    else
        m_pending.append(std::move(lines));
    scheduleFlush();
}

void RemediationLogBox::scheduleFlush()
{
    if (m_flushTimer.isActive())
        return;
    // Before the first flush nothing is waited for. Later, a flush 5 ms ago leaves a wait of 11
    // ms, and one 40 ms ago a wait of 0.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : framePause;
    m_flushTimer.start(int(std::max<qint64>(0, framePause - since)));
}

void RemediationLogBox::flush()
{
    // A direct call may come before the timeout, which would then have nothing left to show.
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    m_list->lineModel()->append(std::exchange(m_pending, {}));
    m_list->showLastRow();
    m_sinceFlush.start();
    emit linesShown();
}

QStringList RemediationLogBox::lines() const
{
    if (m_pending.isEmpty())
        return m_list->lineModel()->texts();
    return m_list->lineModel()->texts() + m_pending;
}

qsizetype RemediationLogBox::lineCount() const
{
    return m_list->lineModel()->texts().size() + m_pending.size();
}

} // namespace qora
