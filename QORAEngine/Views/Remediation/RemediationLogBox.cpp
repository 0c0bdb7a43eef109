#include "QORAEngine/Views/Remediation/RemediationLogBox.h"

#include "QORAEngine/Views/Remediation/CodeLineList.h"

namespace qora {

RemediationLogBox::RemediationLogBox(QWidget *parent)
    : CodeBox(new CodeLineList, parent)
{
    m_list = findChild<CodeLineList *>();
    m_list->lineModel()->setIdentifierRule([](const QString &text) {
        return text.contains(QStringView(retryLinePhrase))
            ? QStringLiteral("remediation-retry-line")
            : QString();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &RemediationLogBox::flush);
}

void RemediationLogBox::appendLine(const QString &line)
{
    m_pending.append(line);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void RemediationLogBox::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_pending += lines;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void RemediationLogBox::flush()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    m_list->lineModel()->append(m_pending);
    m_pending.clear();
    m_list->scrollToBottom();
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
