// The marker rule that reads JAVA_HOME from a login shell's output (the probe's and the
// verifier's markers).

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/Verifier.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = fuzz::text(data, size);
    // Both markers are tried on the same output, so the one rule is checked for the probe and for
    // the verifier.
    for (const char16_t *marker : { Probes::javaHomeMarker, Verifier::javaHomeMarker }) {
        const std::optional<QString> value
            = Probes::markedValue(output, QString::fromUtf16(marker));
        // Arbitrary output may hold no marked value, so only a value that was returned is checked.
        if (!value)
            continue;
        // This check comes first because front() and back() below need a non-empty text.
        fuzz::require(!value->isEmpty(), "an empty value is no value");
        fuzz::require(!fuzz::isSpaceOrTab(value->front()) && !fuzz::isSpaceOrTab(value->back()),
            "the value is trimmed of blanks");
        fuzz::require(fuzz::isOneLine(*value), "the value is part of one line");
        fuzz::require(output.contains(*value), "the value is the printed text");
    }
    return 0;
}
