/*
 * Checks for a display, then builds the application, signal watcher and window in that order and
 * runs the event loop.
 */
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "Veltrim_for_Java/QuitOnSignals.h"
#include "Veltrim_for_Java/VeltrimApp.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Comes before QApplication, whose constructor aborts the process when no platform plugin can
    // start.
    if (const auto message
        = qora::VeltrimApp::noDisplayMessage(QProcessEnvironment::systemEnvironment())) {
        std::fputs(message->toLocal8Bit().constData(), stderr);
        return 1;
    }
    qora::silencePlatformNoise();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrim for Java"));
    const qora::QuitOnSignals quitOnSignals;

    qora::VeltrimApp app;
    app.show();
    return QApplication::exec();
}
