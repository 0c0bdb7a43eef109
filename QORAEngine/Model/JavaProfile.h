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
// where a leading 1 with a minor part is the legacy numbering (1.8 gives 8). Any value that fits
// a signed 64-bit integer is a major. Pass the output of `java -version` unchanged; wrap a bare
// version as `version "<v>"` (see JDKInfo::majorVersion). Pure and thread-safe.
std::optional<qint64> javaMajorVersion(const QString &text);

// The members of Unicode white space (the White_Space property) as the inside of a
// regular-expression class: "[" + members + "]" is white space, "[^" + members + "]" the rest, for
// the patterns that read outside text. PCRE's \s also takes U+180E, which stopped being white
// space in Unicode 6.3.
inline constexpr char16_t whiteSpaceClassMembers[]
    = u"\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
      u"\\x{205F}\\x{3000}";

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
