#pragma once

#include "ServerOptions.h"
#include "VariantCbor.h"
#include "transport_export.h"

#include <QCborMap>
#include <QElapsedTimer>
#include <QHash>
#include <optional>

namespace tessaro::transport {

// Runs the requests of one session against its own object table: the login
// first, then object creation and calls. It knows nothing of sockets, so
// the whole request logic can be driven by a test. Objects live until the
// client releases them or the dispatcher is destroyed; destroying it ends
// the session's hold on its login ticket (see TicketStore).
class TESSARO_TRANSPORT_EXPORT SessionDispatcher : public ObjectMapper
{
public:
    // `address` is the peer's, which tickets are bound to; `endSession` is
    // how a revoked login asks this session to end.
    SessionDispatcher(
        const ServerOptions &options, QString peer, QHostAddress address = {}, TicketStore::EndSession endSession = {});
    ~SessionDispatcher() override;

    // One answer for one request; never raises. `frameSize` is the length
    // of the frame it came in, which bounds the arrays it may declare.
    Message handle(const QCborMap &request, qint64 frameSize = DefaultMaxFrameSize);
    // The answer just given ends the session.
    bool closing() const { return m_closing; }
    bool loggedIn() const { return m_identity.has_value(); }
    const QString &peer() const { return m_peer; }
    int objectCount() const { return int(m_objects.size()); }
    // Since the last request on any session of this login.
    qint64 msSinceActivity() const;

    // A refusal that ends the session (bad frame, time-out, server busy).
    static QCborMap fatalAnswer(const QString &message);

    qint64 idForObject(const AutomationRef &object) override;
    AutomationRef objectForId(qint64 id) override;

private:
    Message run(const QCborMap &request);
    QCborMap hello(const QCborMap &request);
    QCborMap create(const QCborMap &request);
    Message invoke(const QCborMap &request);
    Message getProperty(const QCborMap &request);
    QCborMap setProperty(const QCborMap &request);
    // False (and every session of the user ended) when the login no longer holds.
    bool loginHolds();
    QCborMap refuseLogin(const QString &user, const QString &company, const QString &why);
    void release(const QCborValue &ids);
    [[noreturn]] void refuseObject() const;
    AutomationRef target(const QCborMap &request);

    const ServerOptions &m_options;
    QString m_peer;
    QHostAddress m_address;
    TicketStore::EndSession m_endSession;
    std::shared_ptr<TicketStore::Pass> m_pass;
    QElapsedTimer m_lastRequest;
    qint64 m_frameSize = DefaultMaxFrameSize;
    std::optional<SessionIdentity> m_identity;
    bool m_closing = false;
    qint64 m_nextId = 1;
    QHash<qint64, AutomationRef> m_objects;
    QHash<const AutomationObject *, qint64> m_ids;
};

} // namespace tessaro::transport
