/*
 * Tracks, per thread, the socket of the session that thread serves. watch() and forget() set and
 * reset a thread-local record, clientHasGone() polls it without blocking, and clientProbe() hands
 * other threads a check bound to the same descriptor.
 */
#include "ClientWatch.h"

#include <QElapsedTimer>
#include <poll.h>

namespace tessaro::transport {

namespace {

struct Watched {
    qintptr descriptor = -1;
    QElapsedTimer lastLook;
    bool gone = false;
};

thread_local Watched t_watched;

bool hungUp(qintptr descriptor)
{
    // A zero timeout makes poll return at once; POLLRDHUP reports a peer that shut down its
    // sending side.
    pollfd p { int(descriptor), POLLRDHUP, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

void ClientWatch::watch(qintptr socketDescriptor)
{
    t_watched = Watched {};
    t_watched.descriptor = socketDescriptor;
}

void ClientWatch::forget()
{
    t_watched = Watched {};
}

bool clientHasGone()
{
    Watched &w = t_watched;
    if (w.descriptor < 0 || w.gone)
        return w.gone;
    // Throttle: within 100 ms of the last look the answer is false without polling.
    if (w.lastLook.isValid() && w.lastLook.elapsed() < 100)
        return false;
    w.lastLook.start();
    if (hungUp(w.descriptor))
        w.gone = true;
    return w.gone;
}

std::function<bool()> clientProbe()
{
    const qintptr descriptor = t_watched.descriptor;
    if (descriptor < 0)
        return {};
    // The probe captures the descriptor by value, is not throttled and does not set the thread's
    // gone flag.
    return [descriptor] { return hungUp(descriptor); };
}

} // namespace tessaro::transport
