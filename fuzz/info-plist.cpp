// A JDK bundle's Info.plist in any property-list format (XML in UTF-8 or UTF-16, binary,
// OpenStep), read down to JavaVM → JVMVersion.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Probes/InfoPlistReader.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QString> version = InfoPlistReader::jvmVersion(fuzz::bytes(data, size));
    if (version)
        (void)version->toUtf8();
    return 0;
}
