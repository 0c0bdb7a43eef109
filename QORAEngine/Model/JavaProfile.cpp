#include "QORAEngine/Model/JavaProfile.h"

#include "QORAEngine/Model/FilePath.h"

#include <QRegularExpression>

#include <limits>

namespace qora {

namespace {

const QRegularExpression &versionPattern()
{
    // Compiled inside the thread-safe static initialisation, so that concurrent callers only
    // ever read the compiled pattern.
    static const QRegularExpression pattern = [] {
        const QString space = u'[' + QString::fromUtf16(whiteSpaceClassMembers) + u']';
        QRegularExpression re(
            QStringLiteral("version") + space + QStringLiteral(R"(+"(\d+)(?:\.(\d+))?)"),
            QRegularExpression::UseUnicodePropertiesOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

// \d also matches non-ASCII decimal digits; only ASCII digits that fit the result count.
std::optional<qint64> decimalValue(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<qint64> javaMajorVersion(const QString &text)
{
    const QRegularExpression &pattern = versionPattern();
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<qint64> major = decimalValue(match.capturedView(1));
    if (!major)
        return std::nullopt;
    if (*major != 1)
        return major;
    if (match.capturedStart(2) < 0)
        return 1;
    return decimalValue(match.capturedView(2)).value_or(1);
}

Diagnosis JavaProfile::diagnose(const ProbeBundle &bundle) const
{
    if (bundle.installedJDKs.isEmpty()) {
        if (bundle.jvmDirContents.isEmpty())
            return Diagnosis::D1_NoJDK {};
        return Diagnosis::Unknown { QStringLiteral("JavaVirtualMachines directory has entries (")
            + bundle.jvmDirContents.join(QStringLiteral(", "))
            + QStringLiteral(") but /usr/libexec/java_home couldn't parse any JDKs — possible "
                             "malformed install.") };
    }

    QList<JDKInfo> modern;
    for (const JDKInfo &jdk : bundle.installedJDKs) {
        const std::optional<qint64> major = jdk.majorVersion();
        if (major && *major >= modernMajorVersion)
            modern.append(jdk);
    }

    if (modern.isEmpty()) {
        // Strictly greater replaces, so the earlier JDK wins a tie.
        const JDKInfo *best = &bundle.installedJDKs.first();
        qint64 bestKey = best->majorVersion().value_or(-1);
        for (const JDKInfo &jdk : bundle.installedJDKs) {
            const qint64 key = jdk.majorVersion().value_or(-1);
            if (key > bestKey) {
                best = &jdk;
                bestKey = key;
            }
        }
        return Diagnosis::D3_LegacyOnly { *best };
    }

    // First exactly, with the path as it was listed; then the same text without trailing "/";
    // then the real folders that the probes resolved on the Mac, so that a version manager's link
    // to a listed JDK (SDKMAN's "current", mise's and jEnv's version folders) names that JDK. No
    // case folding. An empty value names no folder, so it matches nothing.
    if (bundle.javaHomeInActiveShell && !bundle.javaHomeInActiveShell->isEmpty()) {
        const QString &javaHome = *bundle.javaHomeInActiveShell;
        for (const JDKInfo &jdk : modern) {
            if (exactPath(jdk.path) == javaHome)
                return Diagnosis::D4_ModernHomeSet { jdk };
        }
        const QString unslashed = withoutTrailingSlashes(javaHome);
        for (const JDKInfo &jdk : modern) {
            if (withoutTrailingSlashes(exactPath(jdk.path)) == unslashed)
                return Diagnosis::D4_ModernHomeSet { jdk };
        }
        const QString resolved = bundle.javaHomeResolvedPath.value_or(QString());
        for (const JDKInfo &jdk : modern) {
            if (!resolved.isEmpty() && jdk.resolvedPath == resolved)
                return Diagnosis::D4_ModernHomeSet { jdk };
        }
    }

    const JDKInfo *best = &modern.first();
    qint64 bestMajor = *best->majorVersion();
    for (const JDKInfo &jdk : modern) {
        const qint64 major = *jdk.majorVersion();
        if (major > bestMajor) {
            best = &jdk;
            bestMajor = major;
        }
    }
    return Diagnosis::D2_HomeUnset { *best };
}

} // namespace qora
