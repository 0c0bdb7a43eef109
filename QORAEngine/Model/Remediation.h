#pragma once

#include "QORAEngine/Model/Overloaded.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace qora {

// One fix action, with the stable id that lists, sheets and telemetry use, the label of the
// button that offers it and the explanation shown under that button. A plain value.
class Remediation {
public:
    struct InstallTemurinViaBrew {
        QString cask; // "temurin@" + major
        bool operator==(const InstallTemurinViaBrew &) const = default;
    };
    struct InstallViaSDKMAN {
        // major + "-tem": Temurin of that major, the run installs SDKMAN's newest identifier of it
        QString candidate;
        bool operator==(const InstallViaSDKMAN &) const = default;
    };
    struct InstallViaMise {
        QString version; // "temurin-" + major
        bool operator==(const InstallViaMise &) const = default;
    };
    struct InstallViaPKG {
        int version = 0; // Java major version
        bool operator==(const InstallViaPKG &) const = default;
    };
    struct InstallViaPKGThenJEnv {
        int version = 0; // Java major version
        bool operator==(const InstallViaPKGThenJEnv &) const = default;
    };
    struct WriteJavaHomeToZprofile {
        QUrl jdkPath;
        bool operator==(const WriteJavaHomeToZprofile &) const = default;
    };
    struct SetJavaHomeViaSDKMAN {
        QString candidate; // the SDKMAN version that names the JDK
        QUrl jdkPath = {}; // its home: registered as that local version when SDKMAN lacks it
        bool operator==(const SetJavaHomeViaSDKMAN &) const = default;
    };
    struct SetJavaHomeViaMise {
        QString version; // the mise Java version that names the JDK
        QUrl jdkPath = {}; // its home: linked as that version when mise does not hold it
        bool operator==(const SetJavaHomeViaMise &) const = default;
    };
    struct SetJavaHomeViaJenv {
        QUrl jdkPath;
        int majorVersion = 0;
        bool operator==(const SetJavaHomeViaJenv &) const = default;
    };
    struct KeepCurrentLegacyJava {
        QUrl jdkPath;
        bool operator==(const KeepCurrentLegacyJava &) const = default;
    };
    struct InstallHomebrewThenTemurin {
        QString temurinCask;
        bool operator==(const InstallHomebrewThenTemurin &) const = default;
    };
    struct InstallWarpViaBrew {
        QString cask;
        bool operator==(const InstallWarpViaBrew &) const = default;
    };
    struct InstallHomebrewThenWarp {
        QString warpCask;
        bool operator==(const InstallHomebrewThenWarp &) const = default;
    };
    struct InstallHomebrew {
        bool operator==(const InstallHomebrew &) const = default;
    };

    using Value = std::variant<InstallTemurinViaBrew, InstallViaSDKMAN, InstallViaMise,
        InstallViaPKG, InstallViaPKGThenJEnv, WriteJavaHomeToZprofile, SetJavaHomeViaSDKMAN,
        SetJavaHomeViaMise, SetJavaHomeViaJenv, KeepCurrentLegacyJava, InstallHomebrewThenTemurin,
        InstallWarpViaBrew, InstallHomebrewThenWarp, InstallHomebrew>;

    template <VariantAlternative<Value> Case>
    Remediation(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    QString id() const;
    QString title() const;
    QString detail() const;

    // Configures JAVA_HOME for an installed JDK; its verification passes only with JAVA_HOME set.
    bool isJavaHomeKind() const;
    // Runs as a reviewed ~/.zprofile change instead of a streamed tool run.
    bool isDiffKind() const;
    // Installs tooling only; no Java verification follows.
    bool isToolingKind() const;
    // The Java major version that an install puts on the Mac; none for the other kinds.
    std::optional<int> installedJavaMajor() const;

    bool operator==(const Remediation &) const = default;

private:
    Value m_value;
};

} // namespace qora
