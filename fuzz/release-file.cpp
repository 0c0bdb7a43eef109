// A JDK's `release` file.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Probes/JdkReleaseFileReader.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QHash<QString, QString> values = JdkReleaseFileReader::parseReleaseFile(text);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The key must be known to be non-empty before front() and back() read it.
        fuzz::require(!it.key().isEmpty(), "no empty key");
        fuzz::require(!fuzz::isSpaceOrTab(it.key().front()) && !fuzz::isSpaceOrTab(it.key().back()),
            "keys are trimmed of blanks");
        fuzz::require(!it.key().contains(u'=') && fuzz::isOneLine(it.key()),
            "a key is the text before the first = of one line");
        // Unlike a key, a value may be empty here.
        fuzz::require(fuzz::isOneLine(it.value()), "a value is part of one line");
    }
    const auto version = values.constFind(QStringLiteral("JAVA_VERSION"));
    // The reading expects the wording of `java -version`, so a value of 21.0.2 is wrapped as
    // version "21.0.2". The result is dropped; the call is made just to run the reading on such a
    // value.
    if (version != values.constEnd())
        (void)javaMajorVersion(QStringLiteral("version \"") + *version + u'"');
    return 0;
}
