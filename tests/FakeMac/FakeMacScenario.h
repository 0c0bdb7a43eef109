#pragma once

#include "tests/Support/QtPrinters.h"

#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"
#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/SystemProfiler.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "QORAEngine/Services/Process/ShellRunner.h"
#include "tests/FakeMac/AdoptiumStandIn.h"
#include "tests/FakeMac/FakeMac.h"
#include "tests/Support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>

namespace qora::fakemac {

/**
 * A scenario on the simulated Mac, driving the engine's live services: real processes, the real
 * /bin/zsh and /bin/bash, real files, real sockets. Every scenario starts from a Mac with nothing
 * (resetMac) and is skipped, with the reason, where the fake root could not be made.
 */
class FakeMacScenario : public ::testing::Test {
protected:
    void SetUp() override;

    SystemProfiler profiler() const { return SystemProfiler { shell, fs }; }
    Probes probes() const { return Probes { shell, fs }; }
    Verifier verifier() const { return Verifier { shell }; }
    AdoptiumAPI adoptiumAPI() const;
    PKGInstaller pkgInstaller() const;

    /// Caches + the product's folder + the package name, where the installers download to.
    QString downloadedPackagePath(int major) const;
    /// The private folders of the privileged executor still in the temporary folder.
    QStringList privateFolders() const;

    std::shared_ptr<LiveProcessRunner> process = std::make_shared<LiveProcessRunner>();
    std::shared_ptr<LiveFileSystem> fs = std::make_shared<LiveFileSystem>();
    std::shared_ptr<LiveHTTPFetcher> http = std::make_shared<LiveHTTPFetcher>();
    ShellRunner shell { process };
    AdoptiumStandIn adoptium;
};

/// How long a scenario waits for a stream or a process before it fails instead of hanging.
inline constexpr std::chrono::seconds patience { 60 };

/// The events of a stream without the installer's "still trying" notes, which a slow machine may
/// add anywhere without changing what the run did.
QList<PKGInstaller::Event> withoutSlowResponses(const QList<PKGInstaller::Event> &events);

/// `completed`, `canceled` or `error`: the last event of a run.
bool isFinal(const PKGInstaller::Event &event);

/// The text of every output event, in order.
QStringList outputLines(const QList<StreamEvent> &events);

} // namespace qora::fakemac

namespace qora {

void PrintTo(const PKGInstaller::Event &event, std::ostream *out);
void PrintTo(const JDKInfo &jdk, std::ostream *out);

} // namespace qora
