#pragma once

#include "transport_export.h"

#include <QtGlobal>

#include <functional>

namespace tessaro::transport {

// Whether the client of the session whose request runs on the calling
// thread has closed its connection, so that long work for it can stop.
// Looks at the socket at most every 100 ms; false on a thread that serves
// no session.
TESSARO_TRANSPORT_EXPORT bool clientHasGone();
// The same question for the calling thread's client, to be asked from any
// thread while this one is blocked in work for it; empty where no session.
TESSARO_TRANSPORT_EXPORT std::function<bool()> clientProbe();

namespace ClientWatch {
// Called by the session on its thread.
void watch(qintptr socketDescriptor);
void forget();
} // namespace ClientWatch

} // namespace tessaro::transport
