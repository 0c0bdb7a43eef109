// The telemetry queue file read back at launch: whatever reads is written back the same way.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Telemetry/TelemetryService.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray rewritten;
    try {
        rewritten = TelemetryService::rewrittenQueueFile(fuzz::bytes(data, size));
    } catch (const Error &) {
        return 0; // a file that does not read is set aside: the expected failure
    }
    try {
        fuzz::require(TelemetryService::rewrittenQueueFile(rewritten) == rewritten,
            "a rewritten queue file reads back to itself");
    } catch (const Error &) {
        fuzz::require(false, "a rewritten queue file reads back");
    }
    return 0;
}
