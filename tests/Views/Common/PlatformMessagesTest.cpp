/*
 * Checks which messages get past the filter that silencePlatformNoise() installs. A capturing
 * handler goes in first and the filter in front of it, so the captured list holds just what the
 * filter passed on.
 */
#include "QORAEngine/Views/Common/PlatformMessages.h"

#include "tests/Support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>

namespace qora {
namespace {

// Qt may call a message handler from any thread, so both the handler and the final check take this
// lock.
std::mutex capturedMutex;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(capturedMutex);
    captured.append(message);
}

TEST(PlatformMessages, only_the_two_platform_notices_are_kept_off_the_terminal)
{
    qInstallMessageHandler(capture);
    silencePlatformNoise();

    // These first two are dropped. The other four differ in wording, in length or, for the last
    // one, only in being info instead of a warning, and must come through in order.
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of "
             "0700");
    qWarning("This plugin does not support propagateSizeHints() for sure");
    qWarning("Telemetry: couldn't persist pending events: disk full");
    qInfo("This plugin does not support propagateSizeHints()");

    // Back to the chain the test program runs with: the filter in front of Qt's own handler.
    qInstallMessageHandler(nullptr);
    silencePlatformNoise();

    std::lock_guard lock(capturedMutex);
    EXPECT_EQ(captured,
        (QStringList {
            QStringLiteral("QStandardPaths: wrong permissions on runtime directory /run/user/0, "
                           "0755 instead of 0700"),
            QStringLiteral("This plugin does not support propagateSizeHints() for sure"),
            QStringLiteral("Telemetry: couldn't persist pending events: disk full"),
            QStringLiteral("This plugin does not support propagateSizeHints()"),
        }));
}

} // namespace
} // namespace qora
