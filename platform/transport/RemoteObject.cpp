/*
 * A client proxy of a server object. Each call builds one request map, sends it through
 * ClientConnection::roundTrip, and decodes the answer with that same connection, which turns
 * object numbers in answers into proxies. m_id is the server's number for the object and is handed
 * back for release when the proxy dies.
 */
#include "RemoteObject.h"

#include "ClientConnection.h"
#include "Protocol.h"

#include <QCborArray>

namespace tessaro::transport {

RemoteObject::RemoteObject(std::shared_ptr<ClientConnection> connection, qint64 id)
    : m_connection(std::move(connection))
    , m_id(id)
{
}

RemoteObject::~RemoteObject()
{
    // The id is queued with the connection rather than sent here; the protocol lets a later
    // request carry it under "release".
    m_connection->queueRelease(m_id);
}

Variant RemoteObject::invoke(const QString &member, VariantList &args)
{
    ClientConnection &c = *m_connection;
    const Answer reply = c.roundTrip(QCborMap { { proto::Op, proto::OpInvoke }, { proto::Object, m_id },
        { proto::Member, member }, { proto::Args, encodeList(args, &c) } });
    // Decoded in full before the caller's list is touched, so a bad answer
    // leaves the arguments as they were.
    const Variant result = resultOf(reply, &c);
    const QCborMap &answer = reply.map;
    if (answer.contains(proto::Args)) {
        // The callee changed the list's length, so the server sent the whole list, and it replaces
        // the caller's.
        args = decodeList(answer.value(proto::Args), &c);
    } else if (answer.contains(proto::Out)) {
        const QCborMap out = answer.value(proto::Out).toMap();
        // Changes are applied to a copy. An out-of-range index, or a non-integer key (read as -1),
        // throws before the caller's list is touched. Example: with three arguments, out {1: v}
        // changes only the second.
        VariantList changed = args;
        for (auto it = out.constBegin(); it != out.constEnd(); ++it) {
            const qint64 index = it.key().toInteger(-1);
            if (index < 0 || index >= changed.size())
                throw Exception(QStringLiteral("The application server returned argument %1 of a call with %2")
                                    .arg(index)
                                    .arg(changed.size()));
            changed[index] = decodeVariant(it.value(), &c);
        }
        args = std::move(changed);
    }
    return result;
}

Variant RemoteObject::getProperty(const QString &name)
{
    ClientConnection &c = *m_connection;
    const Answer answer
        = c.roundTrip(QCborMap { { proto::Op, proto::OpGet }, { proto::Object, m_id }, { proto::Name, name } });
    return resultOf(answer, &c);
}

void RemoteObject::setProperty(const QString &name, const Variant &value)
{
    ClientConnection &c = *m_connection;
    c.roundTrip(QCborMap { { proto::Op, proto::OpSet }, { proto::Object, m_id }, { proto::Name, name },
        { proto::Value, encodeVariant(value, &c) } });
}

} // namespace tessaro::transport
