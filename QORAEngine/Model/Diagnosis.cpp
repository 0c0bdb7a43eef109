/*
 * Turns the verdict held in a Diagnosis into what the screens need: a headline, an explanation and
 * the completion surface. The three methods visit the same variant with one lambda per case and no
 * generic fallback, so a new case does not compile until all three handle it. The explanation
 * passes text read from the Mac through formattedLiteral() or formattedCode() before joining it to
 * the fixed wording.
 */
#include "QORAEngine/Model/Diagnosis.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/FormattedTextLiteral.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Model/Navigation.h"

#include <QHashFunctions>

namespace qora {

std::optional<qint64> JDKInfo::majorVersion() const
{
    // The parser looks for a quoted version statement, so the bare text is wrapped first:
    // 1.8.0_402 gives 8, because a leading 1 defers to the minor part, and 21.0.2 gives 21. An
    // empty text or one that does not begin with a digit gives nothing.
    return javaMajorVersion(QStringLiteral("version \"") + version + u'"');
}

size_t qHash(const JDKInfo &jdk, size_t seed) noexcept
{
    // Covers the same four fields that the defaulted operator== compares, so equal JDKs hash
    // alike. Anything equality ignores must stay out of this list.
    return qHashMulti(seed, jdk.version, jdk.vendor, jdk.architecture, jdk.path);
}

namespace {

// The major version for display; the version text itself when it has none.
QString majorText(const JDKInfo &jdk)
{
    const std::optional<qint64> major = jdk.majorVersion();
    // A version of 1.8.0_402 shows as 8. The fallback is text from outside, which is why the
    // callers still escape the result.
    return major ? QString::number(*major) : jdk.version;
}

} // namespace

QString Diagnosis::title() const
{
    return std::visit(
        Overloaded {
            [](const D1_NoJDK &) { return QStringLiteral("Java is not installed"); },
            [](const D2_HomeUnset &) { return QStringLiteral("JAVA_HOME isn't set"); },
            [](const D3_LegacyOnly &) {
                return QStringLiteral("Java is installed, but it's too old");
            },
            [](const D4_ModernHomeSet &) { return QStringLiteral("Java is set up correctly"); },
            [](const NoErrorsFound &) { return QStringLiteral("Java is installed"); },
            [](const Unknown &) { return QStringLiteral("Couldn't auto-diagnose"); },
        },
        m_value);
}

QString Diagnosis::summary() const
{
    // Both numbers come from JavaProfile, and modernMajorVersion is the very threshold diagnose()
    // applies, so the wording follows when the rule moves. They are plain digits and need no
    // escaping.
    const QString recommended = QString::number(JavaProfile::recommendedMajorVersion);
    const QString lowestModern = QString::number(JavaProfile::modernMajorVersion);
    // Explanations are formatted texts: what the probes read goes in literally.
    return std::visit(
        Overloaded {
            [&](const D1_NoJDK &) {
                return QStringLiteral("Java is not installed on this Mac. We'll install Eclipse "
                                      "Temurin (a free, well-maintained Java distribution) for "
                                      "you. Java ")
                    + recommended
                    + QStringLiteral(" is the current LTS and a good default; if you work or "
                                     "study somewhere that uses a specific Java version, check "
                                     "with your team before choosing.");
            },
            [](const D2_HomeUnset &c) {
                // The path is shown through exactPath(), trailing slash included, because that is
                // the text diagnose() compares with JAVA_HOME.
                const JDKInfo &jdk = c.detectedJDK;
                return QStringLiteral("Java ") + formattedLiteral(jdk.version)
                    + QStringLiteral(" (") + formattedLiteral(jdk.vendor) + QStringLiteral(", ")
                    + formattedLiteral(jdk.architecture) + QStringLiteral(") is installed at ")
                    + formattedLiteral(exactPath(jdk.path))
                    + QStringLiteral(", but JAVA_HOME isn't set in your shell. Many build tools "
                                     "(Maven, Gradle, some IDE plugins) depend on JAVA_HOME "
                                     "pointing at the Java installation.");
            },
            [&](const D3_LegacyOnly &c) {
                // diagnose() can pick a JDK without a readable major when no installed one has
                // any; majorText() then shows the whole version text. The path goes into a code
                // span, where a longer fence rather than backslashes keeps backquotes literal.
                const JDKInfo &jdk = c.detectedJDK;
                return QStringLiteral("We found Java ") + formattedLiteral(majorText(jdk))
                    + QStringLiteral(" on your Mac (at ") + formattedCode(exactPath(jdk.path))
                    + QStringLiteral("). Most modern Java software requires Java ") + lowestModern
                    + QStringLiteral(" or newer. We recommend Java ") + recommended
                    + QStringLiteral(" if you have no specific requirement; if you work or study "
                                     "somewhere that uses a specific Java version, check with "
                                     "your team before choosing.");
            },
            [](const D4_ModernHomeSet &c) {
                // diagnose() fills this case only from JDKs whose major is at least
                // modernMajorVersion, so for its verdicts majorText() gives a number.
                const JDKInfo &jdk = c.detectedJDK;
                return QStringLiteral("Java ") + formattedLiteral(majorText(jdk))
                    + QStringLiteral(" is installed at ") + formattedLiteral(exactPath(jdk.path))
                    + QStringLiteral(", and JAVA_HOME is pointing at it. Nothing to fix.");
            },
            [](const NoErrorsFound &) {
                return QStringLiteral("Java is installed and JAVA_HOME is set. Let us know if we "
                                      "should do more.");
            },
            // The reason is plain text, and may quote folder names.
            [](const Unknown &c) { return formattedLiteral(c.reason); },
        },
        m_value);
}

CompletionSurface Diagnosis::completionSurface() const
{
    // Each lambda spells out its return type because std::visit needs one common type, while
    // Prompt and Excluded are different structs. The three cases that call for a change to the
    // Java setup share postFix; Unknown gets no prompt.
    return std::visit(
        Overloaded {
            [](const D1_NoJDK &) -> CompletionSurface {
                return CompletionSurface::Prompt { BuildIntentSurface::postFix };
            },
            [](const D2_HomeUnset &) -> CompletionSurface {
                return CompletionSurface::Prompt { BuildIntentSurface::postFix };
            },
            [](const D3_LegacyOnly &) -> CompletionSurface {
                return CompletionSurface::Prompt { BuildIntentSurface::postFix };
            },
            [](const D4_ModernHomeSet &) -> CompletionSurface {
                return CompletionSurface::Prompt { BuildIntentSurface::modernHomeSet };
            },
            [](const NoErrorsFound &) -> CompletionSurface {
                return CompletionSurface::Prompt { BuildIntentSurface::noErrorsFound };
            },
            [](const Unknown &) -> CompletionSurface { return CompletionSurface::Excluded {}; },
        },
        m_value);
}

} // namespace qora
