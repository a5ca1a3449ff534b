/*
 * Wraps a server object so it follows the login to another server. Every call goes through
 * guarded(), which first remakes the object when ClientLogin's generation has moved on and, on a
 * lost connection, asks ClientLogin to fail over. remake() creates the object on the current
 * server and replays the recorded calls of session members, whose latest arguments invoke() keeps.
 */
#include "FailoverObject.h"

#include "ClientConnection.h"
#include "ClientLogin.h"

namespace tessaro::transport {

FailoverObject::FailoverObject(
    QString progId, AutomationRef object, QString endpoint, quint64 generation, QStringList sessionMembers)
    : m_progId(std::move(progId))
    , m_object(std::move(object))
    , m_endpoint(std::move(endpoint))
    , m_generation(generation)
    , m_sessionMembers(std::move(sessionMembers))
{
}

FailoverObject::~FailoverObject() = default;

bool FailoverObject::isSessionMember(const QString &member) const
{
    return m_sessionMembers.contains(member, Qt::CaseInsensitive);
}

void FailoverObject::remake()
{
    QString endpoint;
    quint64 generation = 0;
    AutomationRef object = ClientLogin::createOnCurrent(m_progId, &endpoint, &generation);
    for (const auto &call : std::as_const(m_sessionCalls)) {
        // Replayed with a copy, since invoke() takes the arguments by reference and could alter
        // the recorded ones.
        VariantList args = call.second;
        object->invoke(call.first, args);
    }
    // The members change only after every replay succeeded; an exception leaves the old object,
    // endpoint and generation.
    m_object = std::move(object);
    m_endpoint = endpoint;
    m_generation = generation;
}

template <typename Call> auto FailoverObject::guarded(Call &&call) -> decltype(call())
{
    // Another object found the server gone and moved the login: follow it
    // before anything is sent to the old one.
    if (m_generation != ClientLogin::generation())
        remake();
    try {
        return call();
    } catch (const ConnectionLost &lost) {
        const QString from = m_endpoint;
        QString to;
        const bool switched = ClientLogin::failOver(from, &to);
        remake();
        // The call is repeated only when the request never left and this call did not itself move
        // the login; otherwise the switch notice naming the old and new server is raised.
        if (!lost.sent() && !switched)
            return call();
        throw Exception(ClientLogin::switchNotice(from, m_endpoint, lost.message()));
    }
}

Variant FailoverObject::invoke(const QString &member, VariantList &args)
{
    const bool session = isSessionMember(member);
    // Copied before the call, since the call may change `args` in place.
    const VariantList sent = session ? args : VariantList();
    Variant result = guarded([&] { return m_object->invoke(member, args); });
    if (session) {
        // The latest call of each member counts; the order is that of the first.
        bool replaced = false;
        for (auto &call : m_sessionCalls) {
            if (call.first.compare(member, Qt::CaseInsensitive) == 0) {
                call.second = sent;
                replaced = true;
            }
        }
        if (!replaced)
            m_sessionCalls.append({ member, sent });
    }
    return result;
}

Variant FailoverObject::getProperty(const QString &name)
{
    return guarded([&] { return m_object->getProperty(name); });
}

void FailoverObject::setProperty(const QString &name, const Variant &value)
{
    guarded([&] {
        m_object->setProperty(name, value);
        // The dummy int gives guarded() a value type to return.
        return 0;
    });
}

} // namespace tessaro::transport
