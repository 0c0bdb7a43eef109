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
        QRegularExpression re(QStringLiteral(R"(version\s+"(\d+)(?:\.(\d+))?)"),
            QRegularExpression::UseUnicodePropertiesOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

// \d also matches non-ASCII decimal digits; only ASCII digits that fit the result count.
std::optional<int> decimalValue(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace

std::optional<int> javaMajorVersion(const QString &text)
{
    const QRegularExpression &pattern = versionPattern();
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> major = decimalValue(match.capturedView(1));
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
        const std::optional<int> major = jdk.majorVersion();
        if (major && *major >= modernMajorVersion)
            modern.append(jdk);
    }

    if (modern.isEmpty()) {
        // Strictly greater replaces, so the earlier JDK wins a tie.
        const JDKInfo *best = &bundle.installedJDKs.first();
        int bestKey = best->majorVersion().value_or(-1);
        for (const JDKInfo &jdk : bundle.installedJDKs) {
            const int key = jdk.majorVersion().value_or(-1);
            if (key > bestKey) {
                best = &jdk;
                bestKey = key;
            }
        }
        return Diagnosis::D3_LegacyOnly { *best };
    }

    // Compared exactly: no trailing-slash removal, symlink resolution or case folding. An empty
    // value names no folder, so it matches nothing.
    if (bundle.javaHomeInActiveShell && !bundle.javaHomeInActiveShell->isEmpty()) {
        for (const JDKInfo &jdk : modern) {
            if (plainPath(jdk.path) == *bundle.javaHomeInActiveShell)
                return Diagnosis::D4_ModernHomeSet { jdk };
        }
    }

    const JDKInfo *best = &modern.first();
    int bestMajor = *best->majorVersion();
    for (const JDKInfo &jdk : modern) {
        const int major = *jdk.majorVersion();
        if (major > bestMajor) {
            best = &jdk;
            bestMajor = major;
        }
    }
    return Diagnosis::D2_HomeUnset { *best };
}

} // namespace qora
