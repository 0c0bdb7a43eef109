#pragma once

#include "QORAEngine/Model/Overloaded.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace qora {

class CompletionSurface; // QORAEngine/Model/Navigation.h

// Where the probes found a JDK.
enum class JDKSource {
    javaLocator, // listed by /usr/libexec/java_home
    jdkFolder, // a bundle in /Library/Java/JavaVirtualMachines that the locator missed
    sdkman, // ~/.sdkman/candidates/java/<identifier>
    mise, // mise's installs folder, ~/.local/share/mise/installs/java/<version>
    asdf, // ~/.asdf/installs/java/<version>
};

// One installed JDK as reported by the system's Java locator or the JDK's own files.
// Identified in lists by its home folder.
struct JDKInfo {
    QString version; // e.g. "21.0.2" or "1.8.0_402"
    QString vendor; // may be empty
    QString architecture;
    QUrl path; // the home folder that JAVA_HOME should name, exactly as listed (see exactPath)
    // The home's real folder on the Mac, every symbolic link resolved and no trailing "/"; empty
    // when the probes could not resolve it. Two listings with the same real folder are one JDK.
    QString resolvedPath = {};
    JDKSource source = JDKSource::javaLocator;
    // The name of the version folder that holds it at SDKMAN, mise or asdf ("21.0.2-tem"), which
    // the home may be inside (".../temurin-21.0.2/Contents/Home"); empty for the other sources.
    QString managerVersion = {};

    QUrl id() const { return path; }

    // The Java major version of `version` (the version text wrapped as `version "<v>"`).
    std::optional<qint64> majorVersion() const;

    bool operator==(const JDKInfo &) const = default;
};

size_t qHash(const JDKInfo &jdk, size_t seed = 0) noexcept;

// The raw Java facts of one inspection of the Mac.
struct ProbeBundle {
    std::optional<QString> whichJava;
    QList<JDKInfo> installedJDKs;
    QStringList jvmDirContents; // entries of /Library/Java/JavaVirtualMachines
    std::optional<QString> javaHomeInActiveShell;
    // The real folder that javaHomeInActiveShell names on the Mac, every symbolic link resolved;
    // absent when it names nothing that exists (or there is no value).
    std::optional<QString> javaHomeResolvedPath = {};

    bool operator==(const ProbeBundle &) const = default;
};

// The verdict of a product's diagnosis rules, with the headline and explanation every screen
// shows for it. A plain value; safe to copy across threads.
class Diagnosis {
public:
    struct D1_NoJDK {
        bool operator==(const D1_NoJDK &) const = default;
    };
    struct D2_HomeUnset {
        JDKInfo detectedJDK; // the modern JDK that JAVA_HOME should name
        bool operator==(const D2_HomeUnset &) const = default;
    };
    struct D3_LegacyOnly {
        JDKInfo detectedJDK; // the legacy JDK with the highest major version
        bool operator==(const D3_LegacyOnly &) const = default;
    };
    struct D4_ModernHomeSet {
        JDKInfo detectedJDK; // the modern JDK that JAVA_HOME names
        bool operator==(const D4_ModernHomeSet &) const = default;
    };
    struct NoErrorsFound {
        bool operator==(const NoErrorsFound &) const = default;
    };
    struct Unknown {
        QString reason;
        bool operator==(const Unknown &) const = default;
    };

    using Value = std::variant<D1_NoJDK, D2_HomeUnset, D3_LegacyOnly, D4_ModernHomeSet,
        NoErrorsFound, Unknown>;

    template <VariantAlternative<Value> Case>
    Diagnosis(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    QString title() const;
    // The explanation, a formatted text in which every value read from the Mac shows literally.
    QString summary() const;
    // Include QORAEngine/Model/Navigation.h to call this.
    CompletionSurface completionSurface() const;

    bool operator==(const Diagnosis &) const = default;

private:
    Value m_value;
};

} // namespace qora
