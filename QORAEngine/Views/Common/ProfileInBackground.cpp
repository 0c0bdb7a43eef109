/*
 * Builds a profiler from the services on the calling thread and hands the profiling itself to
 * background().
 */
#include "QORAEngine/Views/Common/ProfileInBackground.h"

#include "QORAEngine/Services/Background.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"

namespace qora {

QFuture<SystemProfile> profileInBackground(const AppServices &services, std::stop_token stop)
{
    const SystemProfiler profiler { ShellRunner(services.processRunner), services.fs };
    // Captured by copy: the job can outlive this call.
    return background([profiler, stop] { return profiler.profile(stop); });
}

} // namespace qora
