#include "QORAEngine/Views/Audit/ProfileInBackground.h"

#include "QORAEngine/Services/Background.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"

namespace qora {

QCoro::Task<SystemProfile> profileInBackground(AppServices services)
{
    const SystemProfiler profiler { ShellRunner(services.processRunner), services.fs };
    // Built first, then awaited: g++ 12 and lambda temporaries inside co_await (Background.h).
    auto profiling = background([profiler] { return profiler.profile(); });
    co_return co_await profiling;
}

} // namespace qora
