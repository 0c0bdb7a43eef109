#include "Veltrim_for_Java/QuitOnSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qora {

namespace {

int signalSockets[2] = { -1, -1 }; // [0]: written by the handler, [1]: read on the main thread
constexpr int quitSignals[] = { SIGTERM, SIGINT };

void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full socket already holds a request.
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        qWarning("Cannot watch for SIGTERM and SIGINT: %s", std::strerror(errno));
        return;
    }
    // Children never inherit the sockets, and the handler never waits on a full one.
    for (const int socket : signalSockets)
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalSockets[0], F_SETFL, ::fcntl(signalSockets[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::quitRequested);

    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler catches the first signal only: a second one, while quitting, ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier)
        return;
    for (const int signal : quitSignals)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void QuitOnSignals::quitRequested()
{
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(signalSockets[1], &byte, 1);
    m_notifier->setEnabled(false);
    // As if the user had closed the window; the event loop ends even if a window stays open.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

} // namespace qora
