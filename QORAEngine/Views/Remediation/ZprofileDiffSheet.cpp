#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/FormattedTextLiteral.h"
#include "QORAEngine/Services/Background.h"
#include "QORAEngine/Services/Homebrew/HomebrewRun.h"
#include "QORAEngine/Services/Probes/ProbeText.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Services/Writers/ZprofileWriter.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationControls.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace qora {

namespace {

// What the load hands back from its thread: the preview, or the reason it could not be made.
struct Loaded {
    // When this is empty the load failed and `error` holds the reason; when it is set, `error` is
    // an empty string and is not looked at.
    std::optional<FileAppendWriter::DiffPreview> preview;
    QString error;
};

// Turns an exception into data, so that a failed read reaches loadPreview() as an ordinary result
// from the other thread. It touches no widget and no member of the sheet, which is what lets it
// run off the main thread; reload() calls it directly as well.
Loaded load(const ZprofileWriter &writer)
{
    try {
        return { writer.preview(), {} };
    } catch (const std::exception &error) {
        return { std::nullopt, errorDescription(error) };
    }
}

QString loadErrorText(const QString &description)
{
    return QStringLiteral("Couldn't read ~/.zprofile: ") + description;
}

} // namespace

ZprofileDiffSheet::ZprofileDiffSheet(
    ViewEnvironment *environment, Remediation remediation, OnFinish onFinish, QWidget *parent)
    : QWidget(parent)
    , m_remediation(std::move(remediation))
    , m_outcome(std::move(onFinish))
    , m_services(environment->services())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *title = new FormattedLabel(QStringLiteral("Set `JAVA_HOME` in `~/.zprofile`"), this);
    Theme::setTextStyle(title, Theme::TextStyle::title2, QFont::DemiBold);
    Accessibility::markAsHeading(title);
    auto *explainer = new FormattedLabel(
        QStringLiteral("Review the change before we write it. Your current file is backed up to "
                       "`~/.zprofile.bak`."),
        this);
    Theme::setTextStyle(explainer, Theme::TextStyle::footnote);
    Theme::setForeground(explainer, Theme::secondaryColor());
    header->addWidget(title);
    header->addWidget(explainer);
    layout->addLayout(header);

    m_spinner = new ProgressSpinner(ProgressSpinner::Size::regular, this);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_loadErrorLabel = makeErrorText(this);
    layout->addWidget(m_loadErrorLabel);

    m_alreadySet = new QWidget(this);
    auto *alreadySet = new QVBoxLayout(m_alreadySet);
    alreadySet->setContentsMargins(0, 0, 0, 0);
    alreadySet->setSpacing(8);
    auto *alreadySetNote = new FormattedLabel(
        QStringLiteral("Your ~/.zprofile already sets JAVA_HOME via `$(/usr/libexec/java_home)` "
                       "— no changes needed."),
        m_alreadySet);
    Theme::setTextStyle(alreadySetNote, Theme::TextStyle::body);
    alreadySet->addWidget(alreadySetNote);
    layout->addWidget(m_alreadySet);

    m_diff = new QWidget(this);
    auto *diff = new QVBoxLayout(m_diff);
    diff->setContentsMargins(0, 0, 0, 0);
    diff->setSpacing(12);
    m_createdNote = new FormattedLabel(
        QStringLiteral("Creating `~/.zprofile` (didn't exist before)."), m_diff);
    Theme::setTextStyle(m_createdNote, Theme::TextStyle::footnote);
    Theme::setForeground(m_createdNote, Theme::secondaryColor());
    diff->addWidget(m_createdNote);
    auto *modeRow = new QHBoxLayout;
    m_mode = new SegmentedControl(
        { QStringLiteral("Show only changes"), QStringLiteral("Show full file") }, m_diff);
    m_mode->setMaximumWidth(320);
    m_mode->setAccessibleName(QStringLiteral("Show"));
    modeRow->addWidget(m_mode);
    modeRow->addStretch(1);
    diff->addLayout(modeRow);
    m_diffList = new CodeLineList;
    m_diffList->setAccessibleName(QStringLiteral("Change to ~/.zprofile"));
    auto *diffBox = new CodeBox(m_diffList, m_diff);
    diffBox->setMinimumHeight(120);
    diffBox->setMaximumHeight(240);
    diff->addWidget(diffBox);
    m_backup = new FormattedLabel(QString(), m_diff);
    Theme::setTextStyle(m_backup, Theme::TextStyle::caption);
    Theme::setForeground(m_backup, Theme::secondaryColor());
    diff->addWidget(m_backup);
    layout->addWidget(m_diff);

    layout->addStretch(1);

    m_changedLabel = makeErrorText(this);
    layout->addWidget(m_changedLabel);
    m_applyErrorLabel = makeErrorText(this);
    layout->addWidget(m_applyErrorLabel);

    auto *row = new QHBoxLayout;
    m_cancelButton = makeRowButton(QStringLiteral("Cancel"), Theme::ButtonStyle::bordered, this);
    m_applyButton = makeRowButton(QStringLiteral("Apply"), Theme::ButtonStyle::prominent, this);
    m_continueButton
        = makeRowButton(QStringLiteral("Continue to verify"), Theme::ButtonStyle::prominent, this);
    m_closeButton = makeRowButton(QStringLiteral("Close"), Theme::ButtonStyle::bordered, this);
    m_waitCancelButton
        = makeRowButton(QStringLiteral("Cancel"), Theme::ButtonStyle::bordered, this);
    row->addWidget(m_cancelButton);
    row->addStretch(1);
    row->addWidget(m_applyButton);
    row->addWidget(m_continueButton);
    row->addWidget(m_closeButton);
    row->addWidget(m_waitCancelButton);
    layout->addLayout(row);
    m_status
        = new Accessibility::StatusText(Accessibility::StatusText::Presentation::spokenOnly, this);

    connect(m_cancelButton, &QPushButton::clicked, this, &ZprofileDiffSheet::cancel);
    connect(m_waitCancelButton, &QPushButton::clicked, this, &ZprofileDiffSheet::cancel);
    connect(m_applyButton, &QPushButton::clicked, this, &ZprofileDiffSheet::apply);
    connect(m_closeButton, &QPushButton::clicked, this, &ZprofileDiffSheet::closeAfterFailure);
    connect(m_continueButton, &QPushButton::clicked, this, [this] {
        if (m_didApply)
            continueAfterApply();
        else
            finishAlreadySet();
    });
    connect(m_mode, &SegmentedControl::currentIndexChanged, this,
        [this](int index) { setShowFullFile(index == 1); });

    refresh();
    m_startTask = new StartTask(this, [this](TaskToken token) { return loadPreview(token); });
}

ZprofileDiffSheet::~ZprofileDiffSheet()
{
    abandon();
}

QString ZprofileDiffSheet::title()
{
    return QStringLiteral("Set JAVA_HOME in ~/.zprofile");
}

QString ZprofileDiffSheet::status() const
{
    return m_status->status();
}

QList<ZprofileDiffSheet::Row> ZprofileDiffSheet::changedRows(
    const FileAppendWriter::DiffPreview &preview)
{
    QList<Row> rows;
    for (const QString &line : preview.linesAdded)
        rows.append({ QStringLiteral("+ ") + line, true });
    return rows;
}

QList<ZprofileDiffSheet::Row> ZprofileDiffSheet::fullFileRows(
    const FileAppendWriter::DiffPreview &preview)
{
    // The proposed file is the original followed by the block, so the original's lines stay as
    // they are and every line of the block is new, also one the file already holds elsewhere.
    QList<Row> rows;
    for (const QString &line : splitIntoLines(preview.originalContents))
        rows.append({ QStringLiteral("  ") + line, false });
    return rows + changedRows(preview);
}

// Called by the segmented control and usable from code. The flag is set before the control is
// updated, so if the control signals that change, the nested call finds the value equal and
// returns at once.
void ZprofileDiffSheet::setShowFullFile(bool full)
{
    if (m_showFullFile == full)
        return;
    m_showFullFile = full;
    m_mode->setCurrentIndex(full ? 1 : 0);
    refresh();
}

// Made anew for each use from the current home directory. Loading wraps it in a ZprofileWriter,
// which works out the JAVA_HOME change; apply() uses it as it is, since the preview already
// carries the change.
FileAppendWriter ZprofileDiffSheet::writer() const
{
    const QString home = plainPath(m_services.fs->homeDirectoryForCurrentUser());
    return FileAppendWriter(
        QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral(".zprofile"))), m_services.fs);
}

QCoro::Task<> ZprofileDiffSheet::loadPreview(TaskToken token)
{
    // A load that is under way or has given a preview is not repeated. After a failed load both
    // conditions are false, so another call would read the file again.
    if (m_preview || m_loading)
        co_return;
    m_loading = true;
    // The sheet can be destroyed while the coroutine waits for the background read. The members
    // are therefore reached only after this pointer has been checked, and the writer goes to the
    // other thread as a copy.
    QPointer<ZprofileDiffSheet> guard(this);
    const ZprofileWriter zprofile(writer());
    auto reading = background([zprofile] { return load(zprofile); });
    const Loaded loaded = co_await reading;
    if (!guard)
        co_return;
    m_loading = false;
    // Cancelled meanwhile: the sheet has already reported.
    if (token.isCancelled() || m_outcome.isReported())
        co_return;
    if (loaded.preview)
        m_preview = loaded.preview;
    else
        m_loadError = loadErrorText(loaded.error);
    refresh();
}

// Reads the file again on the calling thread, for apply(). The preview is replaced even when the
// read fails, so an outdated one cannot be applied; refresh() then shows the load error and the
// waiting Cancel button.
void ZprofileDiffSheet::reload()
{
    const Loaded loaded = load(ZprofileWriter(writer()));
    m_preview = loaded.preview;
    if (!loaded.preview)
        m_loadError = loadErrorText(loaded.error);
}

// The flag is set before `send` runs, and the first event wins. A change that was refused because
// the file had changed sends nothing, so the later result can still be sent.
void ZprofileDiffSheet::sendOnce(const std::function<void()> &send)
{
    if (m_didEmitTerminalEvent)
        return;
    m_didEmitTerminalEvent = true;
    send();
}

void ZprofileDiffSheet::apply()
{
    // A write error is final for this sheet: once m_applyError is set, Apply does nothing and
    // Close is the way out. A file that changed meanwhile leaves m_applyError empty, so the user
    // can apply the new preview.
    if (!m_preview || m_preview->alreadySet || m_didApply || m_applyError || m_outcome.isReported())
        return;
    try {
        // Throws when nothing could be applied as previewed, so the lines below, which record
        // success, are reached only after a completed write.
        writer().apply(*m_preview);
        m_didApply = true;
        m_changedNote.reset();
        sendOnce([this] { TelemetryEvents::sendRemediationCompleted(m_remediation, 0); });
    } catch (const FileAppendWriter::WriteError &error) {
        if (error.kind() == FileAppendWriter::WriteError::Kind::changedSincePreview) {
            // Another program wrote the file after it was read: the file keeps what it wrote (the
            // error says what the backup holds), and the change is shown again as it would now be
            // made, for the user to review.
            m_changedNote = error.localizedDescription();
            // The new preview may find JAVA_HOME already set. Then refresh() offers Continue in
            // place of Apply, and finishAlreadySet() ends the sheet.
            reload();
        } else {
            m_applyError = error.localizedDescription();
            sendOnce([this, reason = *m_applyError] {
                const auto event = TelemetryEvents::remediationFailed(m_remediation, 1, reason);
                TelemetryEvents::emitEvent(event.name, event.data);
            });
        }
    }
    refresh();
}

void ZprofileDiffSheet::finishAlreadySet()
{
    if (!m_preview || !m_preview->alreadySet || m_outcome.isReported())
        return;
    // Nothing is written and no backup is made.
    sendOnce([this] { TelemetryEvents::sendRemediationCompleted(m_remediation, 0); });
    m_outcome.report(Outcome::success(QStringLiteral("JAVA_HOME already set in ~/.zprofile.")));
}

// Refused once the file has been written or a write has failed, because the outcome must then be
// success or failure. After a failed load it is accepted, and the owner is told of a cancellation.
void ZprofileDiffSheet::cancel()
{
    if (m_outcome.isReported() || m_didApply || m_applyError)
        return;
    sendOnce([this] {
        TelemetryEvents::emitEvent(QStringLiteral("remediation_canceled"),
            { { QStringLiteral("remediation_id"), m_remediation.id() } });
    });
    m_outcome.report(Outcome::canceled());
}

// Sends no usage event, since apply() did so when the write succeeded.
void ZprofileDiffSheet::continueAfterApply()
{
    if (!m_didApply || m_applyError)
        return;
    m_outcome.report(Outcome::success(QStringLiteral("JAVA_HOME set in ~/.zprofile.")));
}

void ZprofileDiffSheet::closeAfterFailure()
{
    if (!m_applyError)
        return;
    // The owner shows the message as formatted text; the error quotes paths and system texts.
    m_outcome.report(Outcome::failure(formattedLiteral(*m_applyError)));
}

void ZprofileDiffSheet::cancelFromWindow()
{
    if (m_applyError)
        closeAfterFailure();
    else if (m_didApply)
        continueAfterApply();
    else
        cancel();
}

void ZprofileDiffSheet::abandon()
{
    // Nothing was decided, so no usage event goes out either.
    m_outcome.drop();
}

void ZprofileDiffSheet::refresh()
{
    const bool hasPreview = m_preview.has_value();
    const bool alreadySet = hasPreview && m_preview->alreadySet;
    m_spinner->setVisible(!hasPreview && !m_loadError);
    m_loadErrorLabel->setVisible(!hasPreview && m_loadError);
    m_loadErrorLabel->setText(m_loadError.value_or(QString()));
    m_alreadySet->setVisible(alreadySet);
    m_diff->setVisible(hasPreview && !alreadySet);
    if (hasPreview && !alreadySet) {
        m_createdNote->setVisible(m_preview->wasCreated);
        const QList<Row> rows = m_showFullFile ? fullFileRows(*m_preview) : changedRows(*m_preview);
        QStringList texts;
        QList<CodeLineTone> tones;
        for (const Row &row : rows) {
            texts.append(row.text);
            tones.append(row.added ? CodeLineTone::added : CodeLineTone::plain);
        }
        m_diffList->lineModel()->setRows(texts, tones);
        m_backup->setMarkdown(
            QStringLiteral("Backup: ") + formattedCode(plainPath(m_preview->backupPath)));
    }
    m_changedLabel->setVisible(m_changedNote.has_value() && !m_applyError);
    m_changedLabel->setText(m_changedNote.value_or(QString()));

    // The buttons, the first state that applies.
    const bool failed = m_applyError.has_value();
    const bool applied = !failed && m_didApply;
    const bool reviewing = !failed && !applied && hasPreview;
    const bool waiting = !failed && !applied && !hasPreview;
    m_applyErrorLabel->setVisible(failed);
    m_applyErrorLabel->setText(m_applyError.value_or(QString()));
    m_closeButton->setVisible(failed);
    m_continueButton->setVisible(applied || (reviewing && alreadySet));
    m_applyButton->setVisible(reviewing && !alreadySet);
    m_cancelButton->setVisible(reviewing);
    m_waitCancelButton->setVisible(waiting);
    // Return presses Apply or Continue to verify; where a single way out is shown, that one.
    for (QPushButton *button :
        { m_applyButton, m_continueButton, m_closeButton, m_waitCancelButton }) {
        if (button->isVisibleTo(this)) {
            button->setDefault(true);
            break;
        }
    }

    // What assistive technology is told: how the change went.
    if (failed)
        m_status->setStatus(*m_applyError);
    else if (applied)
        m_status->setStatus(QStringLiteral("JAVA_HOME set in ~/.zprofile."));
    else if (m_changedNote)
        m_status->setStatus(*m_changedNote);
    else if (!hasPreview && m_loadError)
        m_status->setStatus(*m_loadError);
    emit stateChanged();
}

} // namespace qora
