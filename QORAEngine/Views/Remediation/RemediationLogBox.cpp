#include "QORAEngine/Views/Remediation/RemediationLogBox.h"

#include "QORAEngine/Views/Remediation/CodeLineList.h"

#include <QStringMatcher>

#include <algorithm>

namespace qora {

RemediationLogBox::RemediationLogBox(QWidget *parent)
    : CodeBox(new CodeLineList, parent)
{
    m_list = findChild<CodeLineList *>();
    m_list->setAccessibleName(QStringLiteral("Log"));
    m_list->lineModel()->setIdentifierRule([](const QString &text) {
        return text.contains(QStringView(retryLinePhrase))
            ? QStringLiteral("remediation-retry-line")
            : QString();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &RemediationLogBox::flush);
}

void RemediationLogBox::appendLine(const QString &line)
{
    m_pending.append(line);
    scheduleFlush();
}

void RemediationLogBox::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_pending += lines;
    scheduleFlush();
}

void RemediationLogBox::scheduleFlush()
{
    if (m_flushTimer.isActive())
        return;
    // Each batch costs a layout of every row, which grows with the log; the batches are spaced
    // so that laying out takes at most half of the main thread, however long the log gets.
    const qint64 sinceLast = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : maximumPause;
    const qint64 pause = std::min<qint64>(m_lastFlushMs, maximumPause);
    m_flushTimer.start(int(std::max<qint64>(0, pause - sinceLast)));
}

void RemediationLogBox::flush()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    QElapsedTimer cost;
    cost.start();
    m_list->lineModel()->append(m_pending);
    m_pending.clear();
    m_list->scrollToBottom();
    m_lastFlushMs = cost.elapsed();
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
