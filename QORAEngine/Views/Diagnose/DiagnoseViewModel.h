#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Probes/Verifier.h"

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace qora {

/**
 * The whole state of one diagnose-and-fix flow, held for its diagnose screen. It turns a profile
 * into a verdict with the product's rules, proposes the JAVA_HOME fix for a detected JDK and picks
 * the install fix for a chosen Java major from the tools found on the Mac. It runs no commands and
 * opens no sheets: the screen makes every other move by assigning a new state. Main thread only.
 */
class DiagnoseViewModel : public QObject {
    Q_OBJECT

public:
    class State {
    public:
        /// The rules have given a verdict. `d1Remediation` is an install fix carried back from an
        /// earlier attempt; `d2Remediation` the proposed JAVA_HOME fix.
        struct Diagnosed {
            Diagnosis diagnosis;
            std::optional<Remediation> d1Remediation;
            std::optional<Remediation> d2Remediation;
            bool operator==(const Diagnosed &) const = default;
        };
        /// A fix runs in the remediation sheet.
        struct Remediating {
            Remediation remediation;
            bool operator==(const Remediating &) const = default;
        };
        /// The fix reported success; the post-fix check runs.
        struct Verifying {
            Remediation remediation;
            bool operator==(const Verifying &) const = default;
        };
        struct Verified {
            Remediation remediation;
            Verifier::Result result;
            bool operator==(const Verified &) const = default;
        };
        /// A fix that needs no Java verification succeeded.
        struct Completed {
            QString message;
            bool operator==(const Completed &) const = default;
        };
        /// A fix failed; the sheet's failure message.
        struct Error {
            QString message;
            bool operator==(const Error &) const = default;
        };
        /// The Mac is being profiled and diagnosed.
        struct Probing {
            bool operator==(const Probing &) const = default;
        };

        using Value
            = std::variant<Diagnosed, Remediating, Verifying, Verified, Completed, Error, Probing>;

        template <VariantAlternative<Value> Case>
        State(Case &&c)
            : m_value(std::forward<Case>(c))
        {
        }

        const Value &value() const { return m_value; }
        template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
        template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

        bool operator==(const State &) const = default;

    private:
        Value m_value;
    };

    explicit DiagnoseViewModel(QObject *parent = nullptr);

    const State &state() const { return m_state; }
    /// Stores `state`; observers hear of it only when it differs from the current one.
    void setState(const State &state);

    /// Diagnoses `profile` with the current product's rules, reports "diagnosis_reached" and moves
    /// to `diagnosed` with the proposed JAVA_HOME fix (for a JDK whose JAVA_HOME is unset). It
    /// waits for nothing.
    void diagnose(const SystemProfile &profile);

    /// The fix that installs Java `major` with the tools this Mac already has.
    static Remediation installRemediation(int major, const SystemProfile &profile);
    /// The fix that points JAVA_HOME at `jdk` with the tools this Mac already has.
    static Remediation d2Remediation(const JDKInfo &jdk, const SystemProfile &profile);
    /// The name under which SDKMAN is given a JDK it does not hold, as a local version: the
    /// version text and "-local" ("21.0.2-local"), or the major and "-local" when that is too long.
    static QString sdkmanLocalVersion(const JDKInfo &jdk);
    /// The major jEnv files a JDK under: the Java major version of its version text (1.8.0_292
    /// gives 8, 22-ea gives 22); else its leading number; else 25.
    static decltype(Remediation::SetJavaHomeViaJenv::majorVersion) jenvMajorVersion(
        const JDKInfo &jdk);

signals:
    void stateChanged();

private:
    State m_state = State::Probing {};
};

} // namespace qora
