/*
 * Turns diagnoses, remediations, system profiles and user choices into named usage events with
 * JSON data. Functions that return an Event only build it, while the send functions build one and
 * pass it to emitEvent at once. emitEvent hands it to the recorder that a ScopedRecorder has
 * installed, or to TelemetryService when there is none; that recorder is process-wide state behind
 * a mutex. On the way, the helpers mask the home folder in JDK and JAVA_HOME paths and cut several
 * free texts to a fixed length.
 */
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Telemetry/TelemetryService.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace qora::TelemetryEvents {

namespace {

// Guards installedRecorder; hold it for every read or write of that variable, but not while a
// recorder runs.
std::mutex recorderMutex;
// Empty means that events go to TelemetryService.
Recorder installedRecorder;

// Looks up the account of the real user ID with the reentrant getpwuid_r. Gives an empty string
// when the lookup fails or finds no entry.
QString readLoginName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit, hence the fixed size as a fallback.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // A return of 0 alone does not mean success: a user without an entry also gives 0, with
    // `found` left null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_name)
        return {};
    // pw_name points into `buffer`, so the text has to be copied into a QString before the
    // function returns.
    return QString::fromUtf8(found->pw_name);
}

// Splits at each kind of line break, Unicode ones included. "\r\n" counts as two breaks, and the
// empty part between them is skipped; a line of spaces is kept.
QStringList nonEmptyLines(const QString &text)
{
    static const QRegularExpression breaks(
        QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks, Qt::SkipEmptyParts);
}

JSONValue stringArray(const QStringList &texts)
{
    JSONValue::Array array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

} // namespace

// Passes the event to the installed recorder if there is one, otherwise to the telemetry service,
// never to both.
void emitEvent(const QString &name, const JSONObject &data)
{
    Recorder recorder;
    {
        std::lock_guard lock(recorderMutex);
        // The recorder is copied under the lock and called after its release. Since std::mutex is
        // not recursive, calling it under the lock would deadlock a recorder that emits an event
        // or installs another recorder.
        recorder = installedRecorder;
    }
    if (recorder) {
        recorder(name, data);
        return;
    }
    // track() only hands the event to the service's worker, so this returns at once.
    TelemetryService::shared().track(name, data);
}

// Installs `recorder` and remembers the one it replaces, so scopes can nest. They must end in the
// reverse order of their creation: if an outer scope ended first, the inner one would later put
// the outer recorder back.
ScopedRecorder::ScopedRecorder(Recorder recorder)
{
    std::lock_guard lock(recorderMutex);
    m_previous = std::exchange(installedRecorder, std::move(recorder));
}

ScopedRecorder::~ScopedRecorder()
{
    std::lock_guard lock(recorderMutex);
    installedRecorder = std::move(m_previous);
}

// The lookup runs once, on first use, and the static's initialization is thread-safe. An empty
// name from a failed lookup is kept for the life of the process too.
QString loginName()
{
    static const QString name = readLoginName();
    return name;
}

QString maskHomeFolder(const QString &text)
{
    return maskHomeFolder(text, loginName());
}

// Replaces each "/Users/<loginName>/" with "/Users/~/". For the name "x", "/Users/x/jdk" matches
// at 0 with 9 characters, `copied` becomes 8, and the result is "/Users/~" plus "/jdk". The
// closing slash is part of the match, so "/Users/xy/" stays as it is.
QString maskHomeFolder(const QString &text, const QString &loginName)
{
    // Without a name the search text would be "/Users//", which stands for no home folder.
    if (loginName.isEmpty())
        return text;
    const QString home = QStringLiteral("/Users/") + loginName + u'/';
    QString masked;
    qsizetype copied = 0;
    qsizetype at = text.indexOf(home);
    while (at >= 0) {
        // Takes over the text between the previous match and this one unchanged.
        masked += QStringView(text).sliced(copied, at - copied);
        masked += QLatin1String("/Users/~");
        // The closing "/" may open the next occurrence (/Users/x/Users/x/), so it is kept for
        // the next search instead of being consumed with this one.
        copied = at + home.size() - 1;
        at = text.indexOf(home, copied);
    }
    // Each match moves `copied` past 0, so 0 here means that nothing matched.
    if (copied == 0)
        return text;
    masked += QStringView(text).sliced(copied);
    return masked;
}

// Keeps at most `count` user-perceived characters, so an emoji or a letter with combining marks is
// never split. A count of zero or less gives an empty string.
QString cutToCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() returns -1 once the end has been passed, so a text with fewer than `count`
    // characters comes back whole.
    for (qsizetype seen = 0; seen < count; ++seen)
        if (finder.toNextBoundary() < 0)
            return text;
    // The position counts UTF-16 units, so it can be larger than `count`.
    return text.left(finder.position());
}

// Picks the first line that contains `version "`, which skips notices printed before it, such as
// "Picked up JAVA_TOOL_OPTIONS". Without such a line the first non-empty one is used, and the
// result is cut to 200 characters.
QString javaVersionExcerpt(const QString &output)
{
    const QStringList lines = nonEmptyLines(output);
    // value(0) gives an empty string when there are no lines, where indexing would be invalid.
    QString chosen = lines.value(0);
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("version \""))) {
            chosen = line;
            break;
        }
    }
    return cutToCharacters(chosen, 200);
}

// An unknown major version or an empty vendor is sent as null, so the three keys are present for
// each JDK.
JSONValue jdkEntry(const JDKInfo &jdk)
{
    return JSONObject {
        { QStringLiteral("path"), maskHomeFolder(exactPath(jdk.path)) },
        { QStringLiteral("major_version"), jdk.majorVersion() },
        { QStringLiteral("vendor"), jdk.vendor.isEmpty() ? JSONValue() : JSONValue(jdk.vendor) },
    };
}

// Maps each diagnosis to a fixed code and reason; only Unknown carries its own text, cut to 120
// characters. There is no catch-all handler, so a new diagnosis case fails to compile until it
// gets one here.
DiagnosisCode diagnosisCode(const Diagnosis &diagnosis)
{
    return std::visit(Overloaded {
                          [](const Diagnosis::D1_NoJDK &) {
                              return DiagnosisCode { QStringLiteral("D1_NoJDK"),
                                  QStringLiteral("no JDK installed") };
                          },
                          [](const Diagnosis::D2_HomeUnset &) {
                              return DiagnosisCode { QStringLiteral("D2_HomeUnset"),
                                  QStringLiteral("JDK installed, JAVA_HOME unset") };
                          },
                          [](const Diagnosis::D3_LegacyOnly &) {
                              return DiagnosisCode { QStringLiteral("D3_LegacyOnly"),
                                  QStringLiteral("only legacy JDK installed") };
                          },
                          [](const Diagnosis::D4_ModernHomeSet &) {
                              return DiagnosisCode { QStringLiteral("D4_ModernHomeSet"),
                                  QStringLiteral("modern JDK installed, JAVA_HOME set") };
                          },
                          [](const Diagnosis::NoErrorsFound &) {
                              return DiagnosisCode { QStringLiteral("no_errors_found"),
                                  QStringLiteral("JDK installed, JAVA_HOME set") };
                          },
                          [](const Diagnosis::Unknown &unknown) {
                              return DiagnosisCode { QStringLiteral("unknown"),
                                  cutToCharacters(unknown.reason, 120) };
                          },
                      },
        diagnosis.value());
}

// Labels are not unique: installing and setting JAVA_HOME through SDKMAN both give "sdkman".
// sendRemediationApplied sends the remediation's id next to the label. As in diagnosisCode, a new
// case needs its own handler to compile.
QString methodLabel(const Remediation &remediation)
{
    using R = Remediation;
    return std::visit(
        Overloaded {
            [](const R::InstallTemurinViaBrew &) { return QStringLiteral("brew"); },
            [](const R::InstallViaSDKMAN &) { return QStringLiteral("sdkman"); },
            [](const R::InstallViaMise &) { return QStringLiteral("mise"); },
            [](const R::InstallViaPKG &) { return QStringLiteral("pkg"); },
            [](const R::InstallViaPKGThenJEnv &) { return QStringLiteral("pkg+jenv"); },
            [](const R::WriteJavaHomeToZprofile &) { return QStringLiteral("zprofile_write"); },
            [](const R::SetJavaHomeViaSDKMAN &) { return QStringLiteral("sdkman"); },
            [](const R::SetJavaHomeViaMise &) { return QStringLiteral("mise"); },
            [](const R::SetJavaHomeViaJenv &) { return QStringLiteral("jenv"); },
            [](const R::KeepCurrentLegacyJava &) {
                return QStringLiteral("zprofile_write_legacy");
            },
            [](const R::InstallHomebrewThenTemurin &) { return QStringLiteral("homebrew+brew"); },
            [](const R::InstallWarpViaBrew &) { return QStringLiteral("brew"); },
            [](const R::InstallHomebrewThenWarp &) { return QStringLiteral("homebrew+brew"); },
            [](const R::InstallHomebrew &) { return QStringLiteral("homebrew"); },
        },
        remediation.value());
}

QString architectureLabel(Architecture architecture)
{
    switch (architecture) {
    case Architecture::appleSilicon:
        return QStringLiteral("arm64");
    case Architecture::intel:
        return QStringLiteral("x86_64");
    case Architecture::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the listed enumerators. Leaving out `default` lets the
    // compiler warn when a new enumerator is not handled.
    return QStringLiteral("unknown");
}

// Each Shell::Other becomes plain "other", so nothing more about such a shell is sent.
QString shellLabel(const Shell &shell)
{
    return std::visit(Overloaded {
                          [](const Shell::Zsh &) { return QStringLiteral("zsh"); },
                          [](const Shell::Bash &) { return QStringLiteral("bash"); },
                          [](const Shell::Fish &) { return QStringLiteral("fish"); },
                          [](const Shell::Other &) { return QStringLiteral("other"); },
                      },
        shell.value());
}

Event appLaunched(const std::optional<SystemProfile> &profile)
{
    Event event { QStringLiteral("app_launched"), {} };
    // Without a profile the event still goes back to the caller, with empty data.
    if (!profile)
        return event;
    // Tools are reported only as present or absent; their paths stay out of the event.
    event.data = {
        { QStringLiteral("macos_major"), profile->macosVersion.majorVersion },
        { QStringLiteral("macos_minor"), profile->macosVersion.minorVersion },
        { QStringLiteral("arch"), architectureLabel(profile->architecture) },
        { QStringLiteral("shell"), shellLabel(profile->shell) },
        { QStringLiteral("has_homebrew"), profile->homebrewPrefix.has_value() },
        { QStringLiteral("has_sdkman"), profile->sdkmanRoot.has_value() },
        { QStringLiteral("has_mise"), profile->miseExecutable.has_value() },
        { QStringLiteral("has_jenv"), profile->jenvRoot.has_value() },
        { QStringLiteral("has_asdf"), profile->asdfRoot.has_value() },
        { QStringLiteral("has_xcode_clt"), profile->xcodeCommandLineToolsPath.has_value() },
    };
    return event;
}

// java_major_version describes the first installed JDK and is 0 both when there is none and when
// its version is unknown. In discovered_jdks the same unknown version appears as null.
Event diagnosisReached(const Diagnosis &diagnosis, const SystemProfile &profile)
{
    const DiagnosisCode code = diagnosisCode(diagnosis);
    const QList<JDKInfo> &jdks = profile.javaState.installedJDKs;
    JSONValue::Array discovered;
    for (const JDKInfo &jdk : jdks)
        discovered.append(jdkEntry(jdk));
    // An unset and an empty JAVA_HOME are both sent as null; any other value passes through
    // maskHomeFolder.
    const std::optional<QString> &javaHome = profile.javaState.javaHomeInActiveShell;
    return { QStringLiteral("diagnosis_reached"),
        {
            { QStringLiteral("diagnosis"), code.code },
            { QStringLiteral("reason"), code.reason },
            { QStringLiteral("java_major_version"),
                jdks.isEmpty() ? 0 : jdks.first().majorVersion().value_or(0) },
            { QStringLiteral("discovered_jdks"), discovered },
            { QStringLiteral("current_java_home"),
                javaHome && !javaHome->isEmpty() ? JSONValue(maskHomeFolder(*javaHome))
                                                 : JSONValue() },
        } };
}

// The reason is cut to 160 characters, while the exit code goes out as given.
Event remediationFailed(const Remediation &remediation, qint64 exitCode, const QString &reason)
{
    return { QStringLiteral("remediation_failed"),
        {
            { QStringLiteral("remediation_id"), remediation.id() },
            { QStringLiteral("exit_code"), exitCode },
            { QStringLiteral("reason"), cutToCharacters(reason, 160) },
        } };
}

Event verifyPassed(const QString &output)
{
    // The major version is parsed from this excerpt, not from the full output, so the two fields
    // describe the same line.
    const QString excerpt = javaVersionExcerpt(output);
    return { QStringLiteral("verify_passed"),
        {
            { QStringLiteral("java_version_excerpt"), excerpt },
            { QStringLiteral("java_major_version"), javaMajorVersion(excerpt) },
        } };
}

// Starts from verifyPassed so that both events share the version fields, then changes the name and
// adds the masked path.
Event verifyPassedWithLegacy(const QString &output, const QUrl &chosenPath)
{
    Event event = verifyPassed(output);
    event.name = QStringLiteral("verify_passed_with_legacy");
    event.data.insert(QStringLiteral("chosen_path"), maskHomeFolder(exactPath(chosenPath)));
    return event;
}

Event auditReached(const SystemProfile &profile, AuditEntry entry)
{
    // The counts and the lists come from the same two variables, so they agree within one event.
    const QStringList aiTools = profile.aiTooling.detectedIDs();
    const QStringList terminals = profile.terminals.detectedIDs();
    return { QStringLiteral("audit_reached"),
        {
            { QStringLiteral("ai_tool_count"), aiTools.size() },
            { QStringLiteral("terminal_count"), terminals.size() },
            { QStringLiteral("ai_tools"), stringArray(aiTools) },
            { QStringLiteral("terminals"), stringArray(terminals) },
            { QStringLiteral("entry"), entry.rawValue() },
        } };
}

Event auditStageOutcome(const QString &stageID, StageOutcome outcome)
{
    return { QStringLiteral("audit_stage_outcome"),
        {
            { QStringLiteral("stage_id"), stageID },
            { QStringLiteral("outcome"), outcome.rawValue() },
        } };
}

// A missing reason and one of only whitespace are both sent as null.
Event npsSubmitted(qint64 score, const std::optional<QString> &reason)
{
    std::optional<QString> sent;
    if (reason) {
        // Trimming comes before the cut, so surrounding whitespace does not use up the 500
        // characters.
        const QString trimmed = reason->trimmed();
        if (!trimmed.isEmpty())
            sent = cutToCharacters(trimmed, 500);
    }
    return { QStringLiteral("nps_submitted"),
        {
            { QStringLiteral("score"), score },
            { QStringLiteral("reason"), sent },
        } };
}

// Unlike the functions above that return an Event, this one and those below emit theirs directly
// and return nothing.
void sendRemediationApplied(const Remediation &remediation)
{
    emitEvent(QStringLiteral("remediation_applied"),
        {
            { QStringLiteral("remediation_id"), remediation.id() },
            { QStringLiteral("method"), methodLabel(remediation) },
        });
}

// Goes out with whatever exit code it is given; a nonzero one does not turn it into
// remediation_failed.
void sendRemediationCompleted(const Remediation &remediation, qint64 exitCode)
{
    emitEvent(QStringLiteral("remediation_completed"),
        {
            { QStringLiteral("remediation_id"), remediation.id() },
            { QStringLiteral("exit_code"), exitCode },
        });
}

// Only the excerpt of the output is sent, and unlike verifyPassed no major version is derived from
// it.
void sendVerifyFailed(const QString &output, std::int32_t exitCode)
{
    emitEvent(QStringLiteral("verify_failed"),
        {
            { QStringLiteral("exit_code"), exitCode },
            { QStringLiteral("java_version_excerpt"), javaVersionExcerpt(output) },
        });
}

void sendChooserShown(const QString &screen, qint64 defaultOffered)
{
    emitEvent(QStringLiteral("chooser_shown"),
        {
            { QStringLiteral("screen"), screen },
            { QStringLiteral("default_offered"), defaultOffered },
        });
}

void sendBuildIntentPromptShown(BuildIntentSurface surface)
{
    emitEvent(QStringLiteral("build_intent_prompt_shown"),
        { { QStringLiteral("surface"), surface.rawValue() } });
}

void sendBuildIntentOptedIn(BuildIntentSurface surface)
{
    emitEvent(QStringLiteral("build_intent_opted_in"),
        { { QStringLiteral("surface"), surface.rawValue() } });
}

// FullyEncoded percent-encodes spaces and non-ASCII characters, so the text sent is plain ASCII.
void sendAuditOutboundClicked(const QString &tool, const QUrl &url)
{
    emitEvent(QStringLiteral("audit_outbound_clicked"),
        {
            { QStringLiteral("tool"), tool },
            { QStringLiteral("url"), url.toString(QUrl::FullyEncoded) },
        });
}

// An absent goal is sent as null, so the key is always present.
void sendNextStepSelected(const QString &nextStep, const QString &outcome,
    const std::optional<QString> &goal, const QString &surface)
{
    emitEvent(QStringLiteral("next_step_selected"),
        {
            { QStringLiteral("next_step"), nextStep },
            { QStringLiteral("outcome"), outcome },
            { QStringLiteral("goal"), goal },
            { QStringLiteral("surface"), surface },
        });
}

} // namespace qora::TelemetryEvents
