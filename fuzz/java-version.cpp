// The Java major-version reading, on a `java -version` output and on a bare version.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Model/JavaProfile.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const std::optional<qint64> major = javaMajorVersion(text);
    fuzz::require(!major || *major >= 0, "a major version is never negative");
    fuzz::require(!major || text.contains(QLatin1String("version")), "a major needs the word");

    const JDKInfo jdk { text, QString(), QString(), QUrl() };
    const std::optional<qint64> bare = jdk.majorVersion();
    fuzz::require(!bare || *bare >= 0, "a bare version's major is never negative");
    return 0;
}
