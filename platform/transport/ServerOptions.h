#pragma once

#include "Authenticator.h"
#include "Frame.h"
#include "TicketStore.h"

#include <QSslConfiguration>
#include <QStringList>
#include <memory>

namespace tessaro::transport {

struct ServerOptions {
    // Required: without it every login is refused.
    std::shared_ptr<Authenticator> authenticator;
    ObjectFactory factory = defaultObjectFactory;
    // Program ids clients may create; empty means every registered one.
    QStringList allowedProgIds;
    std::shared_ptr<TicketStore> tickets = std::make_shared<TicketStore>();

    qint64 maxFrameSize = DefaultMaxFrameSize;
    int handshakeTimeoutMs = 15'000; // from accept to a successful login
    int readTimeoutMs = 30'000;      // from the first byte of a frame to its last
    int idleTimeoutMs = 4 * 3600'000; // between requests; 0 never
    int maxSessions = 200;

    // TLS when a certificate and key are set.
    QSslConfiguration tls;
    bool useTls = false;
};

} // namespace tessaro::transport
