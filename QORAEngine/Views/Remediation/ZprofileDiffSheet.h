#pragma once

#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"
#include "QORAEngine/Views/Common/StartTask.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Remediation/OneOutcome.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace qora {

class ProgressSpinner;
class CodeLineList;
namespace Accessibility {
class StatusText;
}
class FormattedLabel;
class SegmentedControl;
class ViewEnvironment;

/**
 * What the remediation sheet shows for the two ~/.zprofile remediations: the JAVA_HOME block that
 * would be appended, as the added lines or the whole proposed file, written only when the user
 * presses Apply (after a backup). It sends at most one terminal usage event and reports one
 * outcome. A file that changed on disk after it was read is never overwritten: the change is read
 * again and shown anew. No process runs here. Main thread only.
 */
class ZprofileDiffSheet : public QWidget {
    Q_OBJECT

public:
    using Outcome = RemediationProgressView::Outcome;
    using OnFinish = RemediationProgressView::OnFinish;

    /// One row of the diff box.
    struct Row {
        QString text;
        bool added = false;
        bool operator==(const Row &) const = default;
    };

    ZprofileDiffSheet(ViewEnvironment *environment, Remediation remediation, OnFinish onFinish,
        QWidget *parent = nullptr);
    ~ZprofileDiffSheet() override;

    /// The sheet's title as it is read (the screen shows its names as code).
    static QString title();

    /// The rows of "Show only changes" and of "Show full file".
    static QList<Row> changedRows(const FileAppendWriter::DiffPreview &preview);
    static QList<Row> fullFileRows(const FileAppendWriter::DiffPreview &preview);

    const std::optional<FileAppendWriter::DiffPreview> &preview() const { return m_preview; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<QString> &applyError() const { return m_applyError; }
    bool didApply() const { return m_didApply; }
    bool showFullFile() const { return m_showFullFile; }
    /// Whether the file is being read.
    bool isLoading() const { return m_loading; }
    void setShowFullFile(bool full);

    // The buttons' actions.
    void apply();
    void finishAlreadySet();
    void cancel();
    void continueAfterApply();
    void closeAfterFailure();

    /// Escape or the window's close button: Cancel, when it is shown, or the one way out when the
    /// sheet shows only one ("Close", "Continue to verify").
    void cancelFromWindow();
    /// The sheet goes away without an outcome: `onFinish` is never called, and no event is sent.
    void abandon();

    CodeLineList *diffList() const { return m_diffList; }
    SegmentedControl *modeControl() const { return m_mode; }
    /// What the sheet last said about the change (applied, failed), for assistive technology.
    QString status() const;

signals:
    /// The preview, an error, the mode or the applied state changed.
    void stateChanged();

private:
    QCoro::Task<> loadPreview(TaskToken token);
    /// Reads the file again after it changed behind our back.
    void reload();
    FileAppendWriter writer() const;
    void sendOnce(const std::function<void()> &send);
    void refresh();

    Remediation m_remediation;
    OneOutcome m_outcome;
    AppServices m_services;

    std::optional<FileAppendWriter::DiffPreview> m_preview;
    std::optional<QString> m_loadError;
    std::optional<QString> m_applyError;
    std::optional<QString> m_changedNote; // why the change is shown again
    bool m_didApply = false;
    bool m_showFullFile = false;
    bool m_didEmitTerminalEvent = false;
    bool m_loading = false;

    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_loadErrorLabel = nullptr;
    QWidget *m_alreadySet = nullptr;
    QWidget *m_diff = nullptr;
    FormattedLabel *m_createdNote = nullptr;
    SegmentedControl *m_mode = nullptr;
    CodeLineList *m_diffList = nullptr;
    FormattedLabel *m_backup = nullptr;
    QLabel *m_changedLabel = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_applyErrorLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_cancelButton = nullptr; // beside Apply or Continue to verify
    QPushButton *m_waitCancelButton = nullptr; // while loading, or after a load error
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_continueButton = nullptr;
    Accessibility::StatusText *m_status = nullptr;
    StartTask *m_startTask = nullptr;
};

} // namespace qora
