/*
 * Routes SIGTERM and SIGINT into the Qt signal signalled() through a socket pair. The handler
 * writes the signal number into one end, and a QSocketNotifier on the other end wakes the event
 * loop of the thread that made the watcher. The ends live at file scope, so only one watcher can
 * exist at a time.
 */
#include "SignalWatcher.h"

#include "core/Exception.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaro::transport {

namespace {
// At file scope because the static handler cannot reach a watcher object; -1 means no watcher
// exists.
int pipeEnds[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousInt;
} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (pipeEnds[0] >= 0)
        throw Exception(QStringLiteral("Signals are already being watched"));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        throw Exception(QStringLiteral("Cannot watch for signals: no socket pair"));
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onReadable);

    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    struct sigaction action = {};
    action.sa_handler = &SignalWatcher::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

SignalWatcher::~SignalWatcher()
{
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Resetting to -1 lets a later watcher be constructed.
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalWatcher::handle(int signalNumber)
{
    const char byte = char(signalNumber);
    // A signal handler has no way to report a failed write, so the result is ignored.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}

void SignalWatcher::onReadable()
{
    char byte = 0;
    if (::read(pipeEnds[1], &byte, 1) == 1)
        emit signalled(int(byte));
}

} // namespace tessaro::transport
