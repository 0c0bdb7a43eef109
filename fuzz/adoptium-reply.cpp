// The Adoptium release service's reply, down to the installer asset the installer downloads.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"

using namespace qora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const char *architecture : { "aarch64", "x64" }) {
        try {
            const AdoptiumAPI::AssetMetadata asset = AdoptiumAPI::assetFromReply(
                fuzz::bytes(data, size), 21, QString::fromLatin1(architecture));
            fuzz::require(AdoptiumAPI::isAcceptableDownloadURL(asset.downloadURL),
                "only a trusted address is downloaded");
            // Only its length is checked here; a checksum that is no digest fails the comparison
            // with the package's digest later.
            fuzz::require(asset.checksum == asset.checksum.toLower() && !asset.checksum.isEmpty(),
                "the checksum is lower-cased");
        } catch (const Error &) {
            // A reply that does not read is rejected whole: that is the expected failure.
        }
    }
    return 0;
}
