#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Navigation.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Telemetry/JSONValue.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace qora {

/**
 * The catalogue of usage events: builders that return an event's name and data, senders that build
 * and send in one call, and the data rules the events share (home-folder masking, cutting free
 * text, the `java -version` excerpt, diagnosis codes, method labels). Builders and senders are pure
 * functions of their arguments and the login name, callable from any thread; sending never blocks
 * on delivery.
 */
namespace TelemetryEvents {

struct Event {
    QString name;
    JSONObject data;
    bool operator==(const Event &) const = default;
};

// Sends one event fire-and-forget through TelemetryService::shared() (or the recorder a test
// installed). Named emitEvent because Qt reserves `emit` as a macro.
void emitEvent(const QString &name, const JSONObject &data);

using Recorder = std::function<void(const QString &name, const JSONObject &data)>;
// While it lives, emitEvent() hands every event to the recorder instead of the telemetry service,
// so that tests of the screens can see what they send. Install from one thread at a time.
class ScopedRecorder {
public:
    explicit ScopedRecorder(Recorder recorder);
    ~ScopedRecorder();
    ScopedRecorder(const ScopedRecorder &) = delete;
    ScopedRecorder &operator=(const ScopedRecorder &) = delete;

private:
    Recorder m_previous;
};

// The user's login name from the system's user database; empty when it has none.
QString loginName();
// Replaces every "/Users/<login name>/" by "/Users/~/"; nothing when the login name is empty.
QString maskHomeFolder(const QString &text);
QString maskHomeFolder(const QString &text, const QString &loginName);
// The first `count` user-perceived characters (extended grapheme clusters) of `text`.
QString cutToCharacters(const QString &text, qsizetype count);
// The line of a `java -version` output that names the version (else its first non-empty line),
// cut to 200 characters.
QString javaVersionExcerpt(const QString &output);
// {path, major_version, vendor} of one JDK, its path home-folder masked.
JSONValue jdkEntry(const JDKInfo &jdk);

struct DiagnosisCode {
    QString code;
    QString reason;
    bool operator==(const DiagnosisCode &) const = default;
};
DiagnosisCode diagnosisCode(const Diagnosis &diagnosis);
QString methodLabel(const Remediation &remediation);
QString architectureLabel(Architecture architecture);
// "other" for any other shell: its name is never sent.
QString shellLabel(const Shell &shell);

// Builders.
// Without a profile (fixture mode) the data is empty.
Event appLaunched(const std::optional<SystemProfile> &profile);
Event diagnosisReached(const Diagnosis &diagnosis, const SystemProfile &profile);
Event remediationFailed(const Remediation &remediation, qint64 exitCode, const QString &reason);
Event verifyPassed(const QString &output);
Event verifyPassedWithLegacy(const QString &output, const QUrl &chosenPath);
Event auditReached(const SystemProfile &profile, AuditEntry entry);
Event auditStageOutcome(const QString &stageID, StageOutcome outcome);
Event npsSubmitted(qint64 score, const std::optional<QString> &reason);

// Senders.
void sendRemediationApplied(const Remediation &remediation);
void sendRemediationCompleted(const Remediation &remediation, qint64 exitCode);
void sendVerifyFailed(const QString &output, std::int32_t exitCode);
void sendChooserShown(const QString &screen, qint64 defaultOffered);
void sendBuildIntentPromptShown(BuildIntentSurface surface);
void sendBuildIntentOptedIn(BuildIntentSurface surface);
void sendAuditOutboundClicked(const QString &tool, const QUrl &url);
void sendNextStepSelected(const QString &nextStep, const QString &outcome,
    const std::optional<QString> &goal, const QString &surface);

} // namespace TelemetryEvents

} // namespace qora
