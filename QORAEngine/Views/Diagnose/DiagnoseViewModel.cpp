/*
 * Turns a profile into a verdict and picks fixes by testing the profile's tools in a fixed order,
 * where the first match wins. diagnose() works out the verdict, adds a JAVA_HOME fix for a D2
 * verdict alone, reports it and ends in setState(), which signals the screen. The fix pickers are
 * static and work from their arguments, so the screen can call them directly for a chosen install
 * or a re-profile.
 */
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

// Homebrew is not consulted here. SDKMAN and mise get the full version, so 21.0.4 becomes
// 21.0.4-tem; jEnv gets the path and the major 21.
Remediation DiagnoseViewModel::d2Remediation(const JDKInfo &jdk, const SystemProfile &profile)
{
    if (profile.sdkmanRoot)
        return Remediation::SetJavaHomeViaSDKMAN { jdk.version + QStringLiteral("-tem") };
    if (profile.miseExecutable)
        return Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-") + jdk.version };
    if (profile.jenvRoot)
        return Remediation::SetJavaHomeViaJenv { jdk.path, jenvMajorVersion(jdk.version) };
    return Remediation::WriteJavaHomeToZprofile { jdk.path };
}

JenvMajor DiagnoseViewModel::jenvMajorVersion(const QString &version)
{
    // 21.0.4 gives 21, and .17 gives 17 because empty pieces are dropped. 21-ea does not read as a
    // number and ends at 25.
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
