#include "QORAEngine/Services/DetachedWork.h"
#include "tests/FakeMac/FakeMac.h"
#include "tests/FakeMac/FakeMacRoot.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

// Enters the simulated Mac before Qt or GoogleTest start any thread: unshare and setenv need a
// process with one thread. Listing the tests (as CTest's discovery does) needs no root.
int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) {
        QString whyNot;
        // The real mise lives in the build folder, which may lie where the fake root hides it.
        if (qora::fakemac::enterFakeMacRoot(&whyNot, { VLT_TOOLS_DIR }))
            qora::fakemac::useMacEnvironment();
        else
            std::fprintf(stderr, "simulated Mac unavailable, its scenarios are skipped: %s\n",
                qPrintable(whyNot));
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Runs that tests stopped still end their children before the statics they use go.
    qora::DetachedWork::waitUntilAllEnded(std::chrono::seconds(30));
    return status;
}
