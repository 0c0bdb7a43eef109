/*
 * Builds the one bundle of live adapters that callers of live() share, each held through its
 * interface.
 */
#include "QORAEngine/Views/Environment/AppServices.h"

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"

namespace qora {

const AppServices &AppServices::live()
{
    // Constructed by the first call, even when threads race for it; later calls return the same
    // object.
    static const AppServices services {
        .processRunner = std::make_shared<LiveProcessRunner>(),
        .http = std::make_shared<LiveHTTPFetcher>(),
        .fs = std::make_shared<LiveFileSystem>(),
        .store = std::make_shared<LiveKeyValueStore>(),
        .isFixtureMode = false,
    };
    return services;
}

} // namespace qora
