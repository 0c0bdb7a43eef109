#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace qora {

class CodeLineList;

/**
 * The log of a remediation run in its code box: every line of the run, one row each, with no
 * limit. Lines are taken one at a time or in batches and shown together at the next turn of the
 * event loop, at most once a frame (or at once, by `flush()`); after each batch the last row is
 * scrolled into view. Showing a batch costs what the batch holds, however long the log is. The row
 * of the Homebrew reinstall retry line carries the identifier "remediation-retry-line". Main
 * thread only.
 */
class RemediationLogBox : public CodeBox {
    Q_OBJECT

public:
    explicit RemediationLogBox(QWidget *parent = nullptr);

    void appendLine(const QString &line);
    void appendLines(QStringList lines);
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

    /// A flood of lines is drawn once a frame: more often, repainting the rows in view would take
    /// the main thread from the lines themselves.
    static constexpr qint64 framePause = 16; // ms

    CodeLineList *m_list = nullptr;
    QStringList m_pending;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
};

} // namespace qora
