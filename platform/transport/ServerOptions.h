#pragma once

#include "Authenticator.h"
#include "Frame.h"
#include "TicketStore.h"

#include <QSslConfiguration>
#include <QStringList>
#include <functional>
#include <memory>

namespace tessaro::transport {

struct ServerOptions {
    // Required: without it every login is refused.
    std::shared_ptr<Authenticator> authenticator;
    ObjectFactory factory = defaultObjectFactory;
    // Program ids clients may create; empty means every registered one.
    QStringList allowedProgIds;
    std::shared_ptr<TicketStore> tickets = std::make_shared<TicketStore>();
    // Whether a login still holds (the user is still active in its company):
    // asked before every request and every ticket session, and for every
    // live login every `loginCheckMs`. A login that no longer holds ends
    // with every session of that user. Called from any thread.
    std::function<bool(const SessionIdentity &identity)> loginHolds;
    int loginCheckMs = 5'000;

    // After the login; before it a frame may hold LoginFrameLimit bytes.
    qint64 maxFrameSize = DefaultMaxFrameSize;
    int handshakeTimeoutMs = 10'000; // from accept to a successful login
    // A whole request must arrive within it, and a session whose answers
    // pile up unread must take them within it.
    int readTimeoutMs = 30'000;
    int idleTimeoutMs = 4 * 3600'000; // between requests of a login's sessions; 0 never

    int maxSessions = 200;
    int maxSessionsPerAddress = 64;
    // Connections that have not logged in yet: in all, and from one address
    // once half of all are taken.
    int maxPendingLogins = 128;
    int maxPendingLoginsPerAddress = 8;
    // Answers waiting to be sent beyond which no further request is read.
    qint64 maxQueuedBytes = 4 * 1024 * 1024;
    // Server objects one session may hold at once, and the refusal of one
    // more in the session's language (default: an English text).
    int maxObjects = 1000;
    std::function<QString(const SessionIdentity &identity, int maxObjects)> objectLimitText;

    // TLS when a certificate and key are set.
    QSslConfiguration tls;
    bool useTls = false;
    // Without TLS, only peers on the loopback address may log in unless
    // this is set: passwords and tickets would cross the network readable.
    bool allowPlainText = false;
};

} // namespace tessaro::transport
