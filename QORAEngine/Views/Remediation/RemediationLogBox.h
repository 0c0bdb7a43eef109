#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace qora {

class CodeLineList;

/**
 * The log of a remediation run in its code box: every line of the run, one row each, with no
 * limit. Lines are taken one at a time and shown in batches, at most once per turn of the event
 * loop and further apart as the log grows, so that a flood of output costs one layout per batch
 * instead of one per line; after each batch the last row is scrolled into view. The row of the
 * Homebrew reinstall retry line carries the identifier "remediation-retry-line". Main thread only.
 */
class RemediationLogBox : public CodeBox {
    Q_OBJECT

public:
    explicit RemediationLogBox(QWidget *parent = nullptr);

    void appendLine(const QString &line);
    void appendLines(const QStringList &lines);
    /// Shows the lines that are waiting for the next batch now.
    void flush();

    /// Every line taken so far, shown or waiting.
    QStringList lines() const;
    qsizetype lineCount() const;

    CodeLineList *list() const { return m_list; }

    static constexpr char16_t retryLinePhrase[] = u"Retrying with `brew reinstall";

signals:
    /// A batch of lines has been shown.
    void linesShown();

private:
    void scheduleFlush();

    static constexpr qint64 maximumPause = 100; // ms between batches, at most

    CodeLineList *m_list = nullptr;
    QStringList m_pending;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    qint64 m_lastFlushMs = 0;
};

} // namespace qora
