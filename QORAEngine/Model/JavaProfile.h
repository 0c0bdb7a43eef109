#pragma once

#include "QORAEngine/Model/Diagnosis.h"

#include <QString>

#include <optional>

namespace qora {

// A product's rule set: turns the raw Java facts into one diagnosis. Held in the process-wide
// product configuration and called from any thread, so implementations keep no mutable state.
class DiagnosisProfile {
public:
    virtual ~DiagnosisProfile() = default;
    virtual Diagnosis diagnose(const ProbeBundle &bundle) const = 0;
};

// The Java major version in a version text: the first `version "<major>[.<minor>]` statement,
// where a leading 1 with a minor part is the legacy numbering (1.8 gives 8). Pass the output of
// `java -version` unchanged; wrap a bare version as `version "<v>"` (see JDKInfo::majorVersion).
// Pure and thread-safe.
std::optional<int> javaMajorVersion(const QString &text);

// The Java product's rule set. Pure and thread-safe.
class JavaProfile final : public DiagnosisProfile {
public:
    // The lowest major version that counts as modern Java.
    static constexpr int modernMajorVersion = 21;
    // The major version recommended when the user has no specific requirement.
    static constexpr int recommendedMajorVersion = 25;

    Diagnosis diagnose(const ProbeBundle &bundle) const override;
};

} // namespace qora
