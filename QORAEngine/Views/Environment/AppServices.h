#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Services/Platform/KeyValueStoring.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"

#include <memory>

namespace qora {

/**
 * The platform services handed to the screens. Screens build the engine services they need
 * (profiler, installers, writers) from these and never make live adapters themselves. A plain
 * value; the adapters it points to are thread-safe.
 */
struct AppServices {
    std::shared_ptr<ProcessRunning> processRunner;
    std::shared_ptr<HTTPFetching> http;
    std::shared_ptr<FileSystemOperating> fs;
    std::shared_ptr<KeyValueStoring> store;
    /// Screens then use the profile they are given instead of profiling the Mac. Only tests set it.
    bool isFixtureMode = false;

    /// The live adapters with fixture mode off, built once on first use (thread-safe).
    static const AppServices &live();
};

} // namespace qora
