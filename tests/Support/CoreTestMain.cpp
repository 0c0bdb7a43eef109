#include "QORAEngine/Services/DetachedWork.h"
#include "tests/Support/IsolatedHome.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>

// Engine tests need a Qt event loop for work handed back to the main thread.
int main(int argc, char **argv)
{
    const qora::test::IsolatedHome home;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Runs that tests stopped still end their children before the statics they use go.
    qora::DetachedWork::waitUntilAllEnded(std::chrono::seconds(30));
    return status;
}
