#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Process/StreamEvent.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"
#include "QORAEngine/Services/Writers/JEnvRunner.h"
#include "QORAEngine/Services/Writers/MiseRunner.h"
#include "QORAEngine/Services/Writers/SDKMANRunner.h"
#include "QORAEngine/Views/Common/StartTask.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Remediation/OneOutcome.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qora {

class ProgressSpinner;
class CodeLineList;
class FormattedLabel;
class LinkButton;
class RemediationLogBox;
class ViewEnvironment;
namespace Accessibility {
class StatusText;
}

/**
 * What the remediation sheet shows for the remediations that run tools: the fix's title, the log of
 * the run as it streams in, the ~/.zshrc change a mise or jEnv step may leave to apply, and the
 * buttons of the run's state. It starts the run when first shown, sends one terminal usage event
 * when the run is over and reports one outcome: `success` when the user confirms a run that ended
 * with exit code 0, `failure` when the user closes any other run, `canceled` by itself once a
 * cancelled run has stopped.
 *
 * Main thread only. The run lives as long as the screen: destroying the screen stops it, and no
 * callback follows.
 */
class StreamingRemediationView : public QWidget {
    Q_OBJECT

public:
    using Outcome = RemediationProgressView::Outcome;
    using OnFinish = RemediationProgressView::OnFinish;

    /// The Temurin password prompt, for the Temurin casks and the installer package.
    static constexpr char16_t temurinPrompt[]
        = u"Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/";

    StreamingRemediationView(ViewEnvironment *environment, Remediation remediation,
        OnFinish onFinish, QWidget *parent = nullptr);
    ~StreamingRemediationView() override;

    static QString title(const Remediation &remediation);
    static QString subtitle(const Remediation &remediation);
    static QString successMessage(const Remediation &remediation);
    /// "Continue" for the tooling remediations, "Continue to verify" for the others.
    static QString confirmLabel(const Remediation &remediation);
    /// The failure text for a run that ended with `exitCode` (none: without an exit code), and
    /// below it the run's own last error line, shown as it stands, when there is one.
    static QString failureMessage(
        std::optional<std::int32_t> exitCode, const QString &errorLine = {});
    /// The line of the log that says what went wrong: the last one that speaks of an error, else
    /// the last line that is not the run's echo of a command; cut to a length a screen can show.
    static QString lastErrorLine(const QStringList &lines);

    /// The JDK that the installer package has just put in place, to register with jEnv: the first
    /// whose version is of `major` or whose folder names it, else the first one listed.
    static std::optional<JDKInfo> jdkToRegister(const QList<JDKInfo> &jdks, int major);

    const Remediation &remediation() const { return m_remediation; }

    // The run state.
    QStringList lines() const;
    std::optional<std::int32_t> exitCode() const { return m_exitCode; }
    bool canceledByUser() const { return m_canceledByUser; }
    const std::optional<FileAppendWriter::DiffPreview> &zshrcPreview() const
    {
        return m_zshrcPreview;
    }
    bool zshrcApplied() const { return m_zshrcApplied; }
    const std::optional<QString> &zshrcError() const { return m_zshrcError; }
    /// Whether the run's last step has returned.
    bool isRunOver() const { return m_runOver; }

    // The driver. Each call runs on the main thread and waits for its consumer without blocking.

    /// Runs the remediation's steps; returns when they are over. Called once, by the start task.
    QCoro::Task<> run();
    /// Consumes a stream of output lines, `completed` and `canceled` into the run state.
    QCoro::Task<> consume(AsyncStream<StreamEvent> stream);
    /// Consumes an installer-package run; returns its exit code (-1 when it stopped before its
    /// final event).
    QCoro::Task<std::int32_t> consumePKG(AsyncStream<PKGInstaller::Event> stream, int major);
    /// Prepares the ~/.zshrc change that adds `lines` under `label`; nothing when none are given
    /// or the file cannot be read.
    void prepareZshrcFollowUp(const QStringList &lines, const QString &label);

    // The buttons' actions.
    void cancel();
    void applyZshrcChange();
    void skipZshrcChange();
    void finishWithSuccess();
    void finishWithFailure();

    /// Escape or the window's close button: Cancel, when it is shown and enabled.
    void cancelFromWindow();
    /// The screen goes away without an outcome: a run still going is cancelled (and reported as
    /// cancelled), and `onFinish` is never called.
    void abandon();

    /// Runs whose coroutines have not returned yet; a run winds down shortly after its screen has
    /// gone.
    static int unfinishedRuns();

    RemediationLogBox *logBox() const { return m_log; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    /// What the screen last said about the run (running, its end), for assistive technology.
    QString runStatus() const;

signals:
    /// The exit code, the cancellation, the ~/.zshrc change or the end of the run changed.
    void runStateChanged();

private:
    enum class ButtonRow {
        running,
        offeringZshrcChange,
        confirm,
        failed,
    };

    QCoro::Task<> start(TaskToken token);
    void emitTerminalEvent();
    ButtonRow buttonRow() const;
    void refresh();
    void appendLine(const QString &line);
    void setExitCode(std::int32_t code);
    void handle(StreamEvent event);
    bool stopped() const { return m_canceledByUser; }

    // The steps.
    QCoro::Task<> installCask(QString cask, QString prompt);
    QCoro::Task<> homebrewThenCask(QString cask, QString prompt, QString phaseText);
    QCoro::Task<> sdkInstall(QString candidate);
    QCoro::Task<> sdkDefault(QString candidate, QUrl jdkPath);
    QCoro::Task<> miseInstall(QString version);
    QCoro::Task<> miseUse(QString version, QUrl jdkPath);
    QCoro::Task<> registerWithJEnv(QUrl jdkPath, int major);
    QCoro::Task<> installPKG(int major);
    QCoro::Task<> installPKGThenRegisterWithJEnv(int major);
    QCoro::Task<> runHomebrewInstaller();
    QCoro::Task<> nothingToRun();
    std::optional<SDKMANRunner> sdkmanRunner();
    QCoro::Task<> addToJEnv(QUrl jdkPath, int major);
    QCoro::Task<std::int32_t> runPackageInstaller(int major);
    MiseRunner miseRunner() const;
    /// Whether `name` in the version manager's folder below the home (Probes' folders) is the JDK
    /// at `jdkPath` already: the same real folder.
    bool holds(const char16_t *folder, const QString &name, const QUrl &jdkPath) const;
    JEnvRunner jenvRunner() const;
    /// Consumes a mise or jEnv step, then prepares the ~/.zshrc change of the lines still missing.
    QCoro::Task<> consumeThenOfferZshrc(
        AsyncStream<StreamEvent> stream, std::function<QStringList()> missingLines, QString label);
    /// Builds the change again from the file as it is now, after it changed behind our back.
    void refreshZshrcFollowUp();
    /// Waits for `gather()` of the probes, or until the run is cancelled (nothing then).
    QCoro::Task<std::optional<ProbeBundle>> gatherJavaFacts();

    Remediation m_remediation;
    OneOutcome m_outcome;
    AppServices m_services;

    // Run state.
    std::optional<std::int32_t> m_exitCode;
    bool m_canceledByUser = false;
    QPointer<QObject> m_streamTask; // the current consumer's context; deleting it stops it
    bool m_didEmitTerminalEvent = false;
    std::optional<FileAppendWriter::DiffPreview> m_zshrcPreview;
    bool m_zshrcApplied = false;
    std::optional<QString> m_zshrcError;
    QString m_zshrcLabel;
    std::function<QStringList()> m_zshrcMissingLines;
    bool m_started = false;
    bool m_runOver = false;
    std::function<void()> m_stopWaiting; // ends a wait that is no stream (the probes)

    // Widgets.
    RemediationLogBox *m_log = nullptr;
    QWidget *m_zshrcPanel = nullptr;
    FormattedLabel *m_zshrcIntro = nullptr;
    CodeLineList *m_zshrcLines = nullptr;
    FormattedLabel *m_zshrcBackup = nullptr;
    QLabel *m_zshrcErrorLabel = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    Accessibility::StatusText *m_status = nullptr; // "Running…", "Canceling…"
    Accessibility::StatusText *m_endStatus = nullptr; // how the run ended
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    LinkButton *m_articleLink = nullptr;
    QPushButton *m_closeButton = nullptr;
    StartTask *m_startTask = nullptr;
};

} // namespace qora
