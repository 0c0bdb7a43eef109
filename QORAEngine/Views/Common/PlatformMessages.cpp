/*
 * Puts a filter in front of the current Qt message handler; it drops matching warnings and passes
 * other messages on through an atomic pointer.
 */
#include "QORAEngine/Views/Common/PlatformMessages.h"

#include <QtGlobal>

#include <atomic>

namespace qora {

namespace {

// Atomic because messages can be logged on other threads while this is stored.
std::atomic<QtMessageHandler> previousHandler { nullptr };

void filterMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && isPlatformNoise(message))
        return;
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}

} // namespace

bool isPlatformNoise(const QString &message)
{
    // Only the start is compared, as the message goes on after it.
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
        || message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void silencePlatformNoise()
{
    const QtMessageHandler previous = qInstallMessageHandler(filterMessage);
    // Installing twice must not make the filter its own successor.
    if (previous != filterMessage)
        previousHandler.store(previous);
}

} // namespace qora
