#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "tests/FakeMac/FakeMac.h"
#include "tests/FakeMac/FakeMacRoot.h"
#include "tests/FakeMac/Journey.h"

#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

// Enters the simulated Mac before Qt or GoogleTest start any thread (unshare and setenv need a
// process with one thread), then runs the application's windows offscreen inside it. Listing the
// tests (as CTest's discovery does) needs no root.
int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) {
        // Opened before the root changes: the folder lies outside it.
        qora::fakemac::JourneyScreenshots::openFolder(QStringLiteral(VLT_SCREENSHOT_DIR));
        QString whyNot;
        // The real mise lives in the build folder, which may lie where the fake root hides it.
        if (qora::fakemac::enterFakeMacRoot(&whyNot, { VLT_TOOLS_DIR }))
            qora::fakemac::useMacEnvironment();
        else
            std::fprintf(stderr, "simulated Mac unavailable, its journeys are skipped: %s\n",
                qPrintable(whyNot));
    }
    // Offscreen through the command line, so that the Mac's environment stays as a Finder launch
    // leaves it (the children see it unchanged).
    std::vector<char *> arguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    arguments.insert(arguments.begin() + 1, { platformOption, platform });
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    qora::silencePlatformNoise();
    QApplication app(count, arguments.data());
    qora::Theme::applyToApplication();
    // The offscreen pointer would otherwise hover whatever sits in every window's top-left corner.
    QCursor::setPos(-1000, -1000);
    ::testing::InitGoogleTest(&count, arguments.data());
    const int status = RUN_ALL_TESTS();
    // Runs that tests stopped still end their children before the statics they use go.
    qora::DetachedWork::waitUntilAllEnded(std::chrono::seconds(30));
    return status;
}
