// The listing of `/usr/libexec/java_home -V`, then the Java rules on what it gives.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Probes/Probes.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString listing = fuzz::text(data, size);
    const QList<JDKInfo> jdks = Probes::parseJavaHomeListing(listing);
    for (const JDKInfo &jdk : jdks) {
        const QString path = exactPath(jdk.path);
        fuzz::require(path.startsWith(u'/'), "a listed home is an absolute path");
        fuzz::require(!fuzz::isSpaceOrTab(path.back()), "a listed home has no trailing blank");
        fuzz::require(listing.contains(path), "a listed home is the listed text, unchanged");
        fuzz::require(!jdk.version.isEmpty() && fuzz::isOneLine(jdk.version),
            "a version is one word of one line");
    }

    // JAVA_HOME is the first line's text; the rules name a JDK that was listed.
    const QString javaHome = listing.section(u'\n', 0, 0);
    const Diagnosis diagnosis
        = JavaProfile().diagnose(ProbeBundle { std::nullopt, jdks, {}, javaHome });
    if (const auto *set = diagnosis.as<Diagnosis::D4_ModernHomeSet>()) {
        // No folder is resolved here: only the text, as listed or without trailing "/", matches.
        // The slashes are stripped here on their own, not by the rules' helper under test.
        const auto stripped = [](QString path) {
            while (path.endsWith(u'/'))
                path.chop(1);
            return path;
        };
        fuzz::require(stripped(exactPath(set->detectedJDK.path)) == stripped(javaHome),
            "D4 only when the texts match, but for trailing slashes");
        fuzz::require(jdks.contains(set->detectedJDK), "D4 names a listed JDK");
        fuzz::require(set->detectedJDK.majorVersion().value_or(0) >= 21, "D4 names a modern JDK");
    }
    if (const auto *unset = diagnosis.as<Diagnosis::D2_HomeUnset>())
        fuzz::require(jdks.contains(unset->detectedJDK), "D2 names a listed JDK");
    if (const auto *legacy = diagnosis.as<Diagnosis::D3_LegacyOnly>())
        fuzz::require(jdks.contains(legacy->detectedJDK), "D3 names a listed JDK");
    fuzz::require(!jdks.isEmpty() || diagnosis.is<Diagnosis::D1_NoJDK>(), "no JDK gives D1");
    (void)diagnosis.summary();
    return 0;
}
