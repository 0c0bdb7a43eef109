#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "tests/Support/IsolatedHome.h"

#include <QApplication>
#include <QCursor>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>

int main(int argc, char **argv)
{
    const qora::test::IsolatedHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qora::silencePlatformNoise();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // As the application does.
    qora::Theme::applyToApplication();
    // The offscreen pointer starts inside every window's top-left corner, where it would hover
    // whatever control sits there in every screenshot; it rests outside them instead.
    QCursor::setPos(-1000, -1000);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Runs that tests stopped still end their children before the statics they use go.
    qora::DetachedWork::waitUntilAllEnded(std::chrono::seconds(30));
    return status;
}
