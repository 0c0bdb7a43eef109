#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"

#include <QStringList>

#include <limits>

namespace qora {

namespace {

using JenvMajor = decltype(Remediation::SetJavaHomeViaJenv::majorVersion);

// A whole text read as a decimal integer: an optional sign, then ASCII digits and nothing else.
// A value too large for a major version does not read.
std::optional<JenvMajor> readDecimal(const QString &text)
{
    // The characters are checked by hand because toLongLong() also accepts surrounding white
    // space. An empty text or a lone sign has no digits and gives nothing.
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // `ok` is false beyond 64 bits; the range check keeps the cast below from changing a value.
    if (!ok || value < std::numeric_limits<JenvMajor>::min()
        || value > std::numeric_limits<JenvMajor>::max())
        return std::nullopt;
    return static_cast<JenvMajor>(value);
}

} // namespace

DiagnoseViewModel::DiagnoseViewModel(QObject *parent)
    : QObject(parent)
{
}

void DiagnoseViewModel::setState(const State &state)
{
    // An equal state sends no signal, which spares the screen from tearing down and rebuilding its
    // display.
    if (state == m_state) {
        m_state = state;
        return;
    }
    m_state = state;
    emit stateChanged();
}

void DiagnoseViewModel::diagnose(const SystemProfile &profile)
{
    const Diagnosis diagnosis
        = ProductConfig::current().diagnosisProfile->diagnose(profile.javaState);
    std::optional<Remediation> d2;
    if (const auto *unset = diagnosis.as<Diagnosis::D2_HomeUnset>())
        d2 = d2Remediation(unset->detectedJDK, profile);

    // Handed over before the verdict is shown, so that the events of the verdict's own display
    // ("chooser_shown") reach the telemetry service after it.
    const TelemetryEvents::Event reached = TelemetryEvents::diagnosisReached(diagnosis, profile);
    TelemetryEvents::emitEvent(reached.name, reached.data);
    setState(State::Diagnosed { diagnosis, std::nullopt, d2 });
}

// The order decides when several tools are present. For major 21, Homebrew gives temurin@21,
// SDKMAN 21-tem and mise temurin-21.
Remediation DiagnoseViewModel::installRemediation(int major, const SystemProfile &profile)
{
    const QString n = QString::number(major);
    if (profile.homebrewPrefix)
        return Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@") + n };
    if (profile.sdkmanRoot)
        return Remediation::InstallViaSDKMAN { n + QStringLiteral("-tem") };
    if (profile.miseExecutable)
        return Remediation::InstallViaMise { QStringLiteral("temurin-") + n };
    if (profile.jenvRoot)
        return Remediation::InstallViaPKGThenJEnv { major };
    if (profile.isLikelyDeveloper())
        return Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@") + n };
    return Remediation::InstallViaPKG { major };
}

Remediation DiagnoseViewModel::d2Remediation(const JDKInfo &jdk, const SystemProfile &profile)
{
    // A JDK that the manager holds is named by its own version folder; any other is registered
    // with it under a name of our choosing.
    if (profile.sdkmanRoot)
        return Remediation::SetJavaHomeViaSDKMAN {
            jdk.source == JDKSource::sdkman ? jdk.managerVersion : sdkmanLocalVersion(jdk), jdk.path
        };
    if (profile.miseExecutable)
        return Remediation::SetJavaHomeViaMise { jdk.source == JDKSource::mise
                ? jdk.managerVersion
                : QStringLiteral("temurin-") + jdk.version,
            jdk.path };
    if (profile.jenvRoot)
        return Remediation::SetJavaHomeViaJenv { jdk.path, jenvMajorVersion(jdk) };
    return Remediation::WriteJavaHomeToZprofile { jdk.path };
}

QString DiagnoseViewModel::sdkmanLocalVersion(const JDKInfo &jdk)
{
    // Never an identifier that SDKMAN's own list has ("21.0.2-tem" is one, and `sdk install` would
    // download it instead of linking the JDK), and at most the 15 characters SDKMAN takes.
    const QString suffix = QStringLiteral("-local");
    QString version;
    for (const QChar c : jdk.version) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            version += c;
        else if (c == u'.' || c == u'_' || c == u'+' || c == u'-')
            version += c;
    }
    if (!version.isEmpty() && version.size() + suffix.size() <= 15)
        return version + suffix;
    return QString::number(jenvMajorVersion(jdk)) + suffix;
}

JenvMajor DiagnoseViewModel::jenvMajorVersion(const JDKInfo &jdk)
{
    // The diagnosis's own rule first, so that 1.8.0_292 is 8 and 22-ea is 22.
    if (const std::optional<qint64> major = jdk.majorVersion();
        major && *major <= std::numeric_limits<JenvMajor>::max())
        return static_cast<JenvMajor>(*major);
    const QString &version = jdk.version;
    const QStringList pieces = version.split(u'.', Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        if (const auto leading = readDecimal(pieces.first()))
            return *leading;
    }
    if (const auto whole = readDecimal(version))
        return *whole;
    return 25;
}

} // namespace qora
