/*
 * Runs one remediation on screen: it streams the tool's output into a log, offers a follow-up edit
 * of ~/.zshrc where one was prepared, and reports success, failure or cancellation to its owner.
 * The constructor builds the widgets and schedules start(), which awaits run() and then marks the
 * run as over. The buttons shown are never stored: buttonRow() derives them from the run flags,
 * the last exit code and the ~/.zshrc preview, and refresh() copies that state to the widgets.
 * Code that changes one of those fields therefore has to call refresh() afterwards. Success and
 * failure are reported only when the user leaves the screen, cancellation as soon as the run has
 * returned.
 */
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/FormattedTextLiteral.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Homebrew/HomebrewRun.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Services/Writers/SDKMANRunner.h"
#include "QORAEngine/Services/Writers/VersionManagerShell.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationControls.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace qora {

namespace {

// Shared by all views of the process and not synchronised, so runs have to start and return on one
// thread.
int g_unfinishedRuns = 0;

// Counts a run from its start until its coroutine returns.
struct UnfinishedRun {
    UnfinishedRun() { ++g_unfinishedRuns; }
    ~UnfinishedRun() { --g_unfinishedRuns; }
    // A copy would count down on destruction without ever having counted up, leaving the total too
    // low.
    UnfinishedRun(const UnfinishedRun &) = delete;
    UnfinishedRun &operator=(const UnfinishedRun &) = delete;
};

// The fixed wording of one remediation case, kept together so that the three texts are written
// side by side. Cases without a streaming screen leave all three empty.
struct CaseTexts {
    QString title;
    QString subtitle;
    QString successMessage;
};

// Picks the texts by the alternative held in the remediation. There is one handler per case and no
// generic one, so a new case does not compile until it has been given its texts here.
CaseTexts textsFor(const Remediation &remediation)
{
    using R = Remediation;
    return std::visit(
        Overloaded {
            [](const R::InstallTemurinViaBrew &) -> CaseTexts {
                return { QStringLiteral("Installing Temurin via Homebrew"),
                    QStringLiteral("macOS will ask for your password so brew can install Temurin "
                                   "to /Library/Java/JavaVirtualMachines/."),
                    QStringLiteral("Temurin installed.") };
            },
            [](const R::InstallViaSDKMAN &) -> CaseTexts {
                return { QStringLiteral("Installing Temurin via SDKMAN"),
                    QStringLiteral("Running `sdk install java <X>-tem` via your login zsh."),
                    QStringLiteral("Installed Temurin via SDKMAN.") };
            },
            [](const R::InstallViaMise &) -> CaseTexts {
                return { QStringLiteral("Installing Temurin via Mise"),
                    QStringLiteral("Running `mise install java@temurin-<X>` and `mise use -g`."),
                    QStringLiteral("Installed Temurin via Mise.") };
            },
            [](const R::InstallViaPKG &c) -> CaseTexts {
                // The version becomes part of the title: 21 gives "Installing Temurin 21 (direct
                // PKG)".
                return { QStringLiteral("Installing Temurin ") + QString::number(c.version)
                        + QStringLiteral(" (direct PKG)"),
                    QStringLiteral("We'll download the Temurin installer from Adoptium, verify its "
                                   "checksum, and ask macOS for permission to install."),
                    QStringLiteral("Temurin installed.") };
            },
            [](const R::InstallViaPKGThenJEnv &c) -> CaseTexts {
                return { QStringLiteral("Installing Temurin ") + QString::number(c.version)
                        + QStringLiteral(" and registering with jEnv"),
                    QStringLiteral("PKG install first, then `jenv add` and `jenv global`. macOS "
                                   "will ask for your password for the installer step."),
                    QStringLiteral("Temurin installed.") };
            },
            [](const R::SetJavaHomeViaSDKMAN &) -> CaseTexts {
                return { QStringLiteral("Setting JAVA_HOME via SDKMAN"),
                    QStringLiteral("Running `sdk default java <X>`."),
                    QStringLiteral("Set the SDKMAN default Java.") };
            },
            [](const R::SetJavaHomeViaMise &) -> CaseTexts {
                return { QStringLiteral("Setting JAVA_HOME via Mise"),
                    QStringLiteral("Running `mise use -g java@temurin-<X>` and ensuring "
                                   "`~/.zshrc` activates Mise."),
                    QStringLiteral("Configured Mise to set JAVA_HOME.") };
            },
            [](const R::SetJavaHomeViaJenv &) -> CaseTexts {
                return { QStringLiteral("Setting JAVA_HOME via jEnv"),
                    QStringLiteral("Enabling jEnv's export plugin and registering your Java "
                                   "installation."),
                    QStringLiteral("Configured jEnv to set JAVA_HOME.") };
            },
            [](const R::InstallHomebrewThenTemurin &) -> CaseTexts {
                return { QStringLiteral("Installing Homebrew + Temurin"),
                    QStringLiteral("Two phases: install Homebrew first (with Xcode Command Line "
                                   "Tools as a side-effect if needed), then install Temurin via "
                                   "Homebrew."),
                    QStringLiteral("Homebrew + Temurin installed.") };
            },
            [](const R::InstallWarpViaBrew &) -> CaseTexts {
                return { QStringLiteral("Installing Warp via Homebrew"),
                    QStringLiteral("Homebrew will install Warp to /Applications/."),
                    QStringLiteral("Warp installed.") };
            },
            [](const R::InstallHomebrewThenWarp &) -> CaseTexts {
                return { QStringLiteral("Installing Homebrew + Warp"),
                    QStringLiteral("Two phases: install Homebrew first (macOS will ask for your "
                                   "password), then install Warp via Homebrew."),
                    QStringLiteral("Homebrew + Warp installed.") };
            },
            [](const R::InstallHomebrew &) -> CaseTexts {
                return { QStringLiteral("Installing Homebrew"),
                    QStringLiteral("Running the official Homebrew install script. macOS will ask "
                                   "for your password; if Xcode Command Line Tools aren't "
                                   "installed, a separate Apple dialog will appear during "
                                   "install."),
                    QStringLiteral("Homebrew installed.") };
            },
            // The sheet shows the diff sheet for these two; the screen has nothing of its own.
            [](const R::WriteJavaHomeToZprofile &) -> CaseTexts { return {}; },
            [](const R::KeepCurrentLegacyJava &) -> CaseTexts { return {}; },
        },
        remediation.value());
}

} // namespace

// The environment is dereferenced at once and must not be null. The remediation and the callback
// are moved into members, so the body has to read m_remediation; the parameter is already moved
// from.
StreamingRemediationView::StreamingRemediationView(
    ViewEnvironment *environment, Remediation remediation, OnFinish onFinish, QWidget *parent)
    : QWidget(parent)
    , m_remediation(std::move(remediation))
    , m_outcome(std::move(onFinish))
    , m_services(environment->services())
{
    setObjectName(QStringLiteral("remediation-progress"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *titleLabel = new SelectableLabel(title(m_remediation), this);
    Theme::setTextStyle(titleLabel, Theme::TextStyle::title2, QFont::DemiBold);
    Accessibility::markAsHeading(titleLabel);
    auto *subtitleLabel = new SelectableLabel(subtitle(m_remediation), this);
    Theme::setTextStyle(subtitleLabel, Theme::TextStyle::footnote);
    Theme::setForeground(subtitleLabel, Theme::secondaryColor());
    header->addWidget(titleLabel);
    header->addWidget(subtitleLabel);
    layout->addLayout(header);

    m_log = new RemediationLogBox(this);
    // The log alone has a stretch factor, so it takes the spare height while the header, the panel
    // and the button row keep theirs.
    layout->addWidget(m_log, 1);

    // Built up front although many runs never need it; refresh() keeps it hidden until there is a
    // change to offer or an error to show.
    m_zshrcPanel = new QWidget(this);
    auto *panel = new QVBoxLayout(m_zshrcPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(6);
    m_zshrcIntro = new FormattedLabel(QString(), m_zshrcPanel);
    Theme::setTextStyle(m_zshrcIntro, Theme::TextStyle::footnote);
    Theme::setForeground(m_zshrcIntro, Theme::secondaryColor());
    // Created without a parent because it is handed to the CodeBox below. refresh() later hides
    // the list through its parent widget, so it must have one by then.
    m_zshrcLines = new CodeLineList;
    m_zshrcLines->setFitsRows(true);
    m_zshrcLines->setAccessibleName(QStringLiteral("Lines to add to ~/.zshrc"));
    m_zshrcBackup = new FormattedLabel(QString(), m_zshrcPanel);
    Theme::setTextStyle(m_zshrcBackup, Theme::TextStyle::caption);
    Theme::setForeground(m_zshrcBackup, Theme::secondaryColor());
    m_zshrcErrorLabel = makeErrorText(m_zshrcPanel);
    panel->addWidget(m_zshrcIntro);
    panel->addWidget(new CodeBox(m_zshrcLines, m_zshrcPanel));
    panel->addWidget(m_zshrcBackup);
    panel->addWidget(m_zshrcErrorLabel);
    layout->addWidget(m_zshrcPanel);

    auto *row = new QHBoxLayout;
    m_spinner = new ProgressSpinner(ProgressSpinner::Size::small, this);
    m_status = new Accessibility::StatusText(Accessibility::StatusText::Presentation::shown, this);
    Theme::setTextStyle(m_status, Theme::TextStyle::footnote);
    Theme::setForeground(m_status, Theme::secondaryColor());
    // Wide enough for either text, so that nothing moves when the run is being cancelled.
    m_status->setMinimumWidth(
        std::max(m_status->fontMetrics().horizontalAdvance(QStringLiteral("Running…")),
            m_status->fontMetrics().horizontalAdvance(QStringLiteral("Canceling…"))));
    // Every button of every state is created here once and stays in the row; refresh() shows the
    // ones that belong to the current state.
    m_applyButton = makeRowButton(
        QStringLiteral("Apply ~/.zshrc change"), Theme::ButtonStyle::prominent, this);
    m_confirmButton
        = makeRowButton(confirmLabel(m_remediation), Theme::ButtonStyle::prominent, this);
    m_articleLink = new LinkButton(
        QStringLiteral("Open the article"),
        [] { return ProductConfig::current().urls.javaDownload; }, this);
    m_cancelButton = makeRowButton(QStringLiteral("Cancel"), Theme::ButtonStyle::bordered, this);
    m_cancelButton->setObjectName(QStringLiteral("remediation-cancel"));
    m_skipButton = makeRowButton(QStringLiteral("Skip"), Theme::ButtonStyle::bordered, this);
    m_closeButton = makeRowButton(QStringLiteral("Close"), Theme::ButtonStyle::bordered, this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    row->addWidget(m_applyButton);
    row->addWidget(m_confirmButton);
    row->addWidget(m_articleLink, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_cancelButton);
    row->addWidget(m_skipButton);
    row->addWidget(m_closeButton);
    layout->addLayout(row);
    // Separate from m_status, which belongs to the running row and is hidden with it. This one is
    // not in the layout and carries the text for how the run ended.
    m_endStatus
        = new Accessibility::StatusText(Accessibility::StatusText::Presentation::spokenOnly, this);

    connect(m_cancelButton, &QPushButton::clicked, this, &StreamingRemediationView::cancel);
    connect(
        m_applyButton, &QPushButton::clicked, this, &StreamingRemediationView::applyZshrcChange);
    connect(m_skipButton, &QPushButton::clicked, this, &StreamingRemediationView::skipZshrcChange);
    connect(
        m_confirmButton, &QPushButton::clicked, this, &StreamingRemediationView::finishWithSuccess);
    connect(
        m_closeButton, &QPushButton::clicked, this, &StreamingRemediationView::finishWithFailure);

    // Sets the first visibility of all widgets, so it must come after the last of them is created.
    // The start task follows it, so that start() finds a complete view.
    refresh();
    m_startTask = new StartTask(this, [this](TaskToken token) { return start(token); });
}

// Covers a view that goes away in the middle of a run. It is called here, while the members it
// uses still exist.
StreamingRemediationView::~StreamingRemediationView()
{
    abandon();
}

QString StreamingRemediationView::title(const Remediation &remediation)
{
    return textsFor(remediation).title;
}

QString StreamingRemediationView::subtitle(const Remediation &remediation)
{
    return textsFor(remediation).subtitle;
}

QString StreamingRemediationView::successMessage(const Remediation &remediation)
{
    return textsFor(remediation).successMessage;
}

// Tooling remediations have nothing to verify by name on the button, so they get the shorter
// label; the others announce the verification that follows.
QString StreamingRemediationView::confirmLabel(const Remediation &remediation)
{
    return remediation.isToolingKind() ? QStringLiteral("Continue")
                                       : QStringLiteral("Continue to verify");
}

namespace {

// The ~/.zshrc panel's introduction, with the path as it is shown or as it is read.
QString zshrcIntroduction(const QString &path)
{
    return QStringLiteral("One more thing: we need to append to ") + path
        + QStringLiteral(" so JAVA_HOME gets set in fresh shells.");
}

// Has no closing punctuation, because both callers continue the sentence themselves. Exit code 1
// gives "Install failed (exit code 1)"; an empty value says that there was no exit code.
QString failureLead(std::optional<std::int32_t> exitCode)
{
    const QString what = exitCode ? QStringLiteral("exit code ") + QString::number(*exitCode)
                                  : QStringLiteral("the process ended without an exit code");
    return QStringLiteral("Install failed (") + what + u')';
}

} // namespace

// Builds Markdown. The address is fully encoded so that its characters cannot end the link early,
// and the tool's line passes through formattedLiteral() so that it is shown as written. With an
// empty error line the message is the first line only.
QString StreamingRemediationView::failureMessage(
    std::optional<std::int32_t> exitCode, const QString &errorLine)
{
    QString message = failureLead(exitCode) + QStringLiteral(". The article at [Corbelle](")
        + ProductConfig::current().urls.javaUnableToLocate.toString(QUrl::FullyEncoded)
        + QStringLiteral(") may help.");
    // The tool's own words, which say what to do about it.
    if (!errorLine.isEmpty())
        message += u'\n' + formattedLiteral(errorLine);
    return message;
}

// Finds the line that best explains a failure, looking at the last 200 lines only: of 250 lines
// the first 50 are skipped, of 120 none. The lowest line with the word "error" wins, then the
// lowest line that is neither blank nor an echoed command. The result is trimmed and shortened,
// and empty if the log offers nothing.
QString StreamingRemediationView::lastErrorLine(const QStringList &lines)
{
    // The word boundaries let "Error: no such cask" match but not "errors" or "myerror". Being
    // static, the pattern is built once and reused by later calls.
    static const QRegularExpression error(QStringLiteral("\\berror\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    constexpr qsizetype longest = 300;
    // A tool says what went wrong near its end: a long log is not read from its start.
    const QStringList tail = lines.mid(std::max<qsizetype>(0, lines.size() - 200));
    QString chosen;
    for (auto it = tail.crbegin(); it != tail.crend(); ++it) {
        if (error.match(*it).hasMatch()) {
            chosen = *it;
            break;
        }
    }
    // Else the tool's last words; the command line the run echoed says nothing of the cause.
    if (chosen.isEmpty()) {
        // An echoed command is replaced by an empty string, which keeps the loop going just as a
        // blank line does. For the lines "Fetching", "Running: brew install" and "", read from the
        // end, the result is "Fetching".
        for (auto it = tail.crbegin(); it != tail.crend() && chosen.trimmed().isEmpty(); ++it)
            chosen = it->startsWith(QLatin1String("Running: ")) ? QString() : *it;
    }
    chosen = chosen.trimmed();
    const QString cut = TelemetryEvents::cutToCharacters(chosen, longest);
    // A shorter result means that something was cut off, and only then is the ellipsis added, on
    // top of the limit.
    return cut.size() < chosen.size() ? cut + u'…' : cut;
}

// Returns the closing text once its widget is visible and the running text before that. Qt's
// isVisible() is false while a parent is hidden, so a view that is not on screen gives the text of
// m_status.
QString StreamingRemediationView::runStatus() const
{
    return m_endStatus->isVisible() ? m_endStatus->status() : m_status->status();
}

// The count is held by the coroutine, not by the view, so a run can still be counted after its
// view has been destroyed.
int StreamingRemediationView::unfinishedRuns()
{
    return g_unfinishedRuns;
}

QStringList StreamingRemediationView::lines() const
{
    return m_log->lines();
}

// Carries the run from its beginning to its end. A second call returns at once, so a view runs its
// remediation at most once.
QCoro::Task<> StreamingRemediationView::start(TaskToken token)
{
    if (m_started)
        co_return;
    m_started = true;
    const UnfinishedRun unfinished;
    // The view can be destroyed while run() is awaited. This pointer is then null, and it has to
    // be checked after the await before any member is touched.
    QPointer<StreamingRemediationView> guard(this);
    auto running = run();
    co_await running;
    if (!guard || token.isCancelled())
        co_return;
    // Must be set before the two calls below: buttonRow() answers "running" for as long as it is
    // false, whatever exit code has arrived.
    m_runOver = true;
    emitTerminalEvent();
    refresh();
    // Only cancellation is reported from here; success and failure wait for the user to press a
    // button. The report is the last statement, so nothing touches the view after the owner's
    // callback has run.
    if (m_canceledByUser) {
        m_endStatus->setStatus(QStringLiteral("Canceled."));
        m_outcome.report(Outcome::canceled());
    }
}

// Sends one closing event per view, although both start() and abandon() call it. Cancellation is
// tested first, so a run that was cancelled just as it exited with 0 still counts as cancelled.
void StreamingRemediationView::emitTerminalEvent()
{
    if (m_didEmitTerminalEvent)
        return;
    m_didEmitTerminalEvent = true;
    if (m_canceledByUser) {
        TelemetryEvents::emitEvent(QStringLiteral("remediation_canceled"),
            { { QStringLiteral("remediation_id"), m_remediation.id() } });
    } else if (!m_exitCode) {
        // Without an exit code the event carries 1, and its text tells this case from a tool that
        // really exited with 1.
        const auto event = TelemetryEvents::remediationFailed(
            m_remediation, 1, QStringLiteral("process ended without exit code"));
        TelemetryEvents::emitEvent(event.name, event.data);
    } else if (*m_exitCode == 0) {
        TelemetryEvents::sendRemediationCompleted(m_remediation, 0);
    } else {
        const auto event = TelemetryEvents::remediationFailed(m_remediation, *m_exitCode,
            QStringLiteral("exit code ") + QString::number(*m_exitCode));
        TelemetryEvents::emitEvent(event.name, event.data);
    }
}

StreamingRemediationView::ButtonRow StreamingRemediationView::buttonRow() const
{
    // Until the last step has returned the run is going, even between the two phases of a
    // Homebrew-first case, whose first phase has already reported 0: confirming then would end
    // the sheet while its second phase starts.
    if (!m_runOver || m_canceledByUser)
        return ButtonRow::running;
    // An empty optional is not equal to 0, so a run without an exit code falls through to the
    // failed row. With code 0, an open preview gives Apply and Skip; once it is applied or
    // dropped, the row becomes the confirm button.
    if (m_exitCode == 0)
        return m_zshrcPreview && !m_zshrcApplied ? ButtonRow::offeringZshrcChange
                                                 : ButtonRow::confirm;
    // Any other exit code, and a stream that closed without its final event.
    return ButtonRow::failed;
}

// Rewrites the widgets from the fields and keeps no state of its own, so it may be called at any
// time and as often as needed, also during the run.
void StreamingRemediationView::refresh()
{
    const ButtonRow row = buttonRow();
    m_spinner->setVisible(row == ButtonRow::running);
    m_status->setVisible(row == ButtonRow::running);
    m_status->setStatus(
        m_canceledByUser ? QStringLiteral("Canceling…") : QStringLiteral("Running…"));
    m_cancelButton->setVisible(row == ButtonRow::running);
    // After a cancel request the button stays visible but disabled until run() has returned, so
    // that the request cannot be made twice.
    m_cancelButton->setEnabled(!m_canceledByUser);
    m_applyButton->setVisible(row == ButtonRow::offeringZshrcChange);
    m_skipButton->setVisible(row == ButtonRow::offeringZshrcChange);
    m_confirmButton->setVisible(row == ButtonRow::confirm);
    m_articleLink->setVisible(row == ButtonRow::failed);
    m_closeButton->setVisible(row == ButtonRow::failed);
    // Return presses the row's default action; a failed run's only way out is Close.
    if (row == ButtonRow::offeringZshrcChange)
        m_applyButton->setDefault(true);
    else if (row == ButtonRow::confirm)
        m_confirmButton->setDefault(true);
    else if (row == ButtonRow::failed)
        m_closeButton->setDefault(true);

    // Does not depend on m_runOver, unlike the button row: a change prepared during the run is
    // already displayed while Apply and Skip are still hidden.
    const bool offering = m_zshrcPreview && !m_zshrcApplied;
    // A note about a change that could not be made stays after the change itself has gone.
    m_zshrcPanel->setVisible(offering || m_zshrcError.has_value());
    m_zshrcIntro->setVisible(offering);
    // Hides the parent rather than the list, so that no empty box is left around the rows.
    m_zshrcLines->parentWidget()->setVisible(offering);
    m_zshrcBackup->setVisible(offering);
    if (offering) {
        const FileAppendWriter::DiffPreview &preview = *m_zshrcPreview;
        m_zshrcIntro->setMarkdown(zshrcIntroduction(formattedCode(plainPath(preview.path))));
        // Rows are shown as in a diff, each with a leading "+ ". They go to the model only if they
        // differ from what it holds, since most refreshes have nothing to do with them.
        QStringList rows;
        for (const QString &line : preview.linesAdded)
            rows.append(QStringLiteral("+ ") + line);
        if (rows != m_zshrcLines->lineModel()->texts())
            m_zshrcLines->lineModel()->setRows(
                rows, QList<CodeLineTone>(rows.size(), CodeLineTone::added));
        m_zshrcBackup->setMarkdown(
            QStringLiteral("Backup: ") + formattedCode(plainPath(preview.backupPath)));
    }
    m_zshrcErrorLabel->setVisible(m_zshrcError.has_value());
    m_zshrcErrorLabel->setText(m_zshrcError.value_or(QString()));

    // How the run stands, for assistive technology, once it is no longer running.
    switch (row) {
    case ButtonRow::running:
        break;
    case ButtonRow::offeringZshrcChange:
        // An error takes the place of the introduction. The argument of value_or() is evaluated
        // even when there is an error, so the preview must be present, which this row guarantees.
        m_endStatus->setStatus(
            m_zshrcError.value_or(zshrcIntroduction(plainPath(m_zshrcPreview->path))));
        break;
    case ButtonRow::confirm:
        m_endStatus->setStatus(successMessage(m_remediation));
        break;
    case ButtonRow::failed: {
        // Exit code 1 with a last error line of "Error: disk full" is announced as "Install failed
        // (exit code 1). Error: disk full".
        const QString cause = lastErrorLine(lines());
        m_endStatus->setStatus(
            failureLead(m_exitCode) + u'.' + (cause.isEmpty() ? QString() : u' ' + cause));
        break;
    }
    }
    // Sent on every refresh, even when nothing has changed, so receivers should read the current
    // state and not count signals.
    emit runStateChanged();
}

void StreamingRemediationView::appendLine(const QString &line)
{
    m_log->appendLine(line);
}

// Records the result of a step but does not end the run; only start() does that. A later call
// replaces the code, so with two phases that report 0 and then 1 the run counts as failed.
void StreamingRemediationView::setExitCode(std::int32_t code)
{
    // The run's last lines are on screen as soon as it has ended.
    m_log->flush();
    m_exitCode = code;
    refresh();
}

// Only asks the run to stop. The outcome is reported by start() once run() has returned, and the
// row says "Canceling…" until then. Calls after the end, or after a first cancel, do nothing.
void StreamingRemediationView::cancel()
{
    if (m_runOver || m_canceledByUser)
        return;
    // Set before the stream is ended, so that code resumed by that already sees the run as
    // cancelled.
    m_canceledByUser = true;
    // Ends the consumer: the stream terminates, and the engine stops its child.
    delete m_streamTask.data();
    // The member is emptied before its function is called, so a nested call cannot run it a second
    // time.
    if (m_stopWaiting)
        std::exchange(m_stopWaiting, {})();
    refresh();
}

void StreamingRemediationView::cancelFromWindow()
{
    // Cancel while the run goes; afterwards the one way out, where the row shows only one.
    switch (buttonRow()) {
    case ButtonRow::running:
        if (m_cancelButton->isEnabled())
            cancel();
        break;
    case ButtonRow::confirm:
        finishWithSuccess();
        break;
    case ButtonRow::failed:
        finishWithFailure();
        break;
    // Apply and Skip are both possible here, so the request is ignored and the user has to choose
    // one.
    case ButtonRow::offeringZshrcChange:
        break;
    }
}

// Ends the view's part in the run without telling the owner: the callback is dropped first, so
// nothing below can reach it. A finished run needs no more than that, as its event has already
// been sent.
void StreamingRemediationView::abandon()
{
    m_outcome.drop();
    if (m_runOver)
        return;
    // A run that is going ends as cancelled, and one that has not begun never starts.
    m_canceledByUser = true;
    // The event is sent from here because start() returns without sending it when it finds the
    // view gone. A run that never began has nothing to report.
    if (m_started)
        emitTerminalEvent();
    delete m_streamTask.data();
    if (m_stopWaiting)
        std::exchange(m_stopWaiting, {})();
}

// Writes the previewed lines to the file. The applied flag is set only after apply() has returned,
// so a failed write leaves the change open.
void StreamingRemediationView::applyZshrcChange()
{
    if (!m_zshrcPreview || m_zshrcApplied)
        return;
    // A copy, because refreshZshrcFollowUp() may reset or replace the member while this one is
    // still in use.
    const FileAppendWriter::DiffPreview preview = *m_zshrcPreview;
    const FileAppendWriter writer(preview.path, m_services.fs);
    try {
        writer.apply(preview);
        m_zshrcApplied = true;
        m_zshrcError.reset();
        appendLine(QStringLiteral("Updated ") + plainPath(preview.path)
            + QStringLiteral(". Backup at ") + plainPath(preview.backupPath) + u'.');
    } catch (const FileAppendWriter::WriteError &error) {
        // Stored before the preview is rebuilt, since that already refreshes the screen. The error
        // stays on display even if no change remains to be offered.
        m_zshrcError = error.localizedDescription();
        // Someone else changed the file after it was read: the file keeps what they wrote (the
        // error says what the backup holds), and the change is shown again as it would now be
        // made, for the user to look at before applying it.
        if (error.kind() == FileAppendWriter::WriteError::Kind::changedSincePreview)
            refreshZshrcFollowUp();
    } catch (const std::exception &error) {
        // For other errors the preview is kept as it was, so the user can press Apply again or
        // skip.
        m_zshrcError = QString::fromUtf8(error.what());
    }
    refresh();
}

// Declining the edit does not make the run a failure: without a preview, exit code 0 leads to the
// confirm row, and the log keeps a note of what was left undone.
void StreamingRemediationView::skipZshrcChange()
{
    if (!m_zshrcPreview || m_zshrcApplied)
        return;
    m_zshrcPreview.reset();
    m_zshrcError.reset();
    appendLine(QStringLiteral("Skipped ~/.zshrc edit. JAVA_HOME may stay unset in fresh shells "
                              "until you add the line manually."));
    refresh();
}

// Checks the row again because the window's cancel request also leads here, not just the button
// that is visible in that state.
void StreamingRemediationView::finishWithSuccess()
{
    if (buttonRow() != ButtonRow::confirm)
        return;
    m_outcome.report(Outcome::success(successMessage(m_remediation)));
}

// The cause is read from the log at this moment, so the message includes the last lines that
// arrived.
void StreamingRemediationView::finishWithFailure()
{
    if (buttonRow() != ButtonRow::failed)
        return;
    m_outcome.report(Outcome::failure(failureMessage(m_exitCode, lastErrorLine(lines()))));
}

// Prepares the offer to append lines to ~/.zshrc without writing anything. With no lines to add it
// returns early and leaves any earlier offer as it is.
void StreamingRemediationView::prepareZshrcFollowUp(const QStringList &lines, const QString &label)
{
    if (lines.isEmpty())
        return;
    // Label and line source are kept for refreshZshrcFollowUp(), which may have to build the
    // preview again. A source that was set beforehand is respected; otherwise the same lines are
    // asked for again.
    m_zshrcLabel = label;
    if (!m_zshrcMissingLines)
        m_zshrcMissingLines = [lines] { return lines; };
    try {
        m_zshrcPreview = zshrcWriter(m_services.fs).preview(lines, label);
    } catch (const std::exception &) {
        // A ~/.zshrc that cannot be read is left alone: no change is offered.
        m_zshrcPreview.reset();
    }
    refresh();
}

// Builds the offer anew from the file's present content after it changed underneath the first
// preview. It ends with a fresh preview, or with none if no lines are needed or the file cannot be
// read, and the screen then moves on to the confirm row.
void StreamingRemediationView::refreshZshrcFollowUp()
{
    // Taken before the reset, because the messages below still name the file.
    const QString path = m_zshrcPreview ? plainPath(m_zshrcPreview->path) : QString();
    m_zshrcPreview.reset();
    const QStringList missing = m_zshrcMissingLines ? m_zshrcMissingLines() : QStringList();
    if (missing.isEmpty()) {
        appendLine(path + QStringLiteral(" now holds the activation lines; nothing was added."));
        refresh();
        return;
    }
    // The old preview is already gone here, so an exception leaves no outdated change that could
    // be applied.
    try {
        m_zshrcPreview = zshrcWriter(m_services.fs).preview(missing, m_zshrcLabel);
    } catch (const std::exception &error) {
        appendLine(QStringLiteral("Couldn't read ") + path + QStringLiteral(" again: ")
            + errorDescription(error) + QStringLiteral(" Nothing was added."));
    }
    refresh();
}

} // namespace qora
