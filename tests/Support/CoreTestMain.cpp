#include "tests/Support/IsolatedHome.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Engine tests need a Qt event loop for work handed back to the main thread.
int main(int argc, char **argv)
{
    const qora::test::IsolatedHome home;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
