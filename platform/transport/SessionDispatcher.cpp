/*
 * Turns one session's requests into calls on server objects, and their results into answers.
 * handle() records the frame size and the time of activity, then run() dispatches on "op". "hello"
 * logs in either by password (the Authenticator, then a new ticket) or by ticket
 * (TicketStore::join). Every other op needs the login and a fresh loginHolds check. Held objects
 * live in m_objects by number, with m_ids as the reverse map. idForObject fills both; release and
 * the destructor empty them. Errors become answers, and those that end the connection set
 * m_closing.
 */
#include "SessionDispatcher.h"

#include "Logging.h"
#include "Protocol.h"

#include <QCborArray>

namespace tessaro::transport {

SessionDispatcher::SessionDispatcher(
    const ServerOptions &options, QString peer, QHostAddress address, TicketStore::EndSession endSession)
    : m_options(options)
    , m_peer(std::move(peer))
    , m_address(std::move(address))
    , m_endSession(std::move(endSession))
{
    // Started here so that a session which never logs in still has an activity time for the idle
    // check.
    m_lastRequest.start();
}

SessionDispatcher::~SessionDispatcher()
{
    // Objects go first, on the thread that made them; then the login.
    m_ids.clear();
    m_objects.clear();
    m_pass.reset();
}

qint64 SessionDispatcher::msSinceActivity() const
{
    // With a pass, activity from any session sharing it counts; before the login only this
    // session's last request does.
    return m_pass ? m_pass->msSinceActivity() : m_lastRequest.elapsed();
}

QCborMap SessionDispatcher::fatalAnswer(const QString &message)
{
    return QCborMap { { proto::Error, message }, { proto::Fatal, true } };
}

namespace {
QCborMap errorAnswer(const QString &message, QLatin1StringView kind = {})
{
    QCborMap answer { { proto::Error, message } };
    if (!kind.isEmpty())
        answer.insert(proto::Kind, kind);
    return answer;
}

QCborMap okAnswer()
{
    return QCborMap { { proto::Ok, true } };
}

QString textOf(const QCborMap &request, QLatin1StringView key)
{
    const QCborValue v = request.value(key);
    if (!v.isString())
        throw ProtocolError(QStringLiteral("The request lacks \"%1\"").arg(key));
    return v.toString();
}
} // namespace

Message SessionDispatcher::handle(const QCborMap &request, qint64 frameSize)
{
    // Kept so the decodeList and decodeVariant calls of this request receive the frame's size.
    m_frameSize = frameSize;
    m_lastRequest.start();
    // Touching the pass counts this request as activity for the whole login.
    if (m_pass)
        m_pass->touch();
    try {
        return run(request);
    } catch (const ProtocolError &e) {
        // Only a broken request ends the connection. The other errors leave the session running
        // and carry a kind that names the exception's type.
        m_closing = true;
        qCWarning(lcTransport).noquote() << m_peer << "protocol error:" << e.message();
        return fatalAnswer(e.message());
    } catch (const EAbort &e) {
        return errorAnswer(e.message(), proto::KindAbort);
    } catch (const EOleError &e) {
        return errorAnswer(e.message(), proto::KindOle);
    } catch (const EVariantError &e) {
        return errorAnswer(e.message(), proto::KindVariant);
    } catch (const Exception &e) {
        return errorAnswer(e.message());
    } catch (const std::exception &e) {
        qCWarning(lcTransport).noquote() << m_peer << "internal error:" << e.what();
        return errorAnswer(
            QStringLiteral("Internal error of the application server: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        qCWarning(lcTransport).noquote() << m_peer << "internal error of unknown kind";
        return errorAnswer(QStringLiteral("Internal error of the application server"));
    }
}

Message SessionDispatcher::run(const QCborMap &request)
{
    // A missing or non-text "op" is a ProtocolError, and so fatal.
    const QString op = textOf(request, proto::Op);
    if (op == proto::OpHello)
        return hello(request);
    if (!m_identity)
        throw ProtocolError(QStringLiteral("Log in before sending requests"));
    // Asked before every request, so a user who may no longer work in the company loses a live
    // session at its next request.
    if (!loginHolds())
        return fatalAnswer(QStringLiteral("The login has ended: the user may no longer work in this company"));
    // Releases run before the op, so the objects the client dropped free room under maxObjects for
    // objects this request makes.
    release(request.value(proto::Release));
    if (op == proto::OpInvoke)
        return invoke(request);
    if (op == proto::OpGet)
        return getProperty(request);
    if (op == proto::OpSet)
        return setProperty(request);
    if (op == proto::OpCreate)
        return create(request);
    // Only the first 40 characters are echoed back.
    throw ProtocolError(QStringLiteral("Unknown request \"%1\"").arg(op.left(40)));
}

bool SessionDispatcher::loginHolds()
{
    // Without a loginHolds function, every login holds.
    if (!m_options.loginHolds || m_options.loginHolds(*m_identity))
        return true;
    m_closing = true;
    qCWarning(lcTransport).noquote() << m_peer << "login of user" << m_identity->userId << "of company"
                                     << m_identity->companyId << "no longer holds: its sessions end";
    // Per ServerOptions, every session of that user ends with this login, not only this one.
    m_options.tickets->revokeUser(m_identity->companyId, m_identity->userId);
    return false;
}

QCborMap SessionDispatcher::refuseLogin(const QString &user, const QString &company, const QString &why)
{
    m_closing = true;
    qCWarning(lcTransport).noquote() << m_peer << "login refused for user" << user << "of company" << company;
    // Only the reason goes to the client; the log names the user and company, never the password.
    return fatalAnswer(QStringLiteral("Login failed: %1").arg(why));
}

QCborMap SessionDispatcher::hello(const QCborMap &request)
{
    // A second hello is a ProtocolError, so it closes the connection.
    if (m_identity)
        throw ProtocolError(QStringLiteral("The session is already logged in"));
    const qint64 version = request.value(proto::VersionKey).toInteger(-1);
    // A missing or non-integer version reads as -1 and is refused like any other unsupported
    // version.
    if (version != proto::Version)
        throw ProtocolError(QStringLiteral("Protocol version %1 is not supported (this server speaks %2)")
                                .arg(version)
                                .arg(proto::Version));

    QCborMap answer = okAnswer();
    if (request.contains(proto::Ticket)) {
        QString why;
        // The ticket is checked against the address this session came from. `why` holds the reason
        // for the log only.
        m_pass = m_options.tickets->join(textOf(request, proto::Ticket), m_address, m_endSession, &why);
        if (!m_pass) {
            m_closing = true;
            qCWarning(lcTransport).noquote() << m_peer << "login refused:" << why;
            // The client gets one message for any ticket failure; the specific reason stays in the
            // server's log.
            return fatalAnswer(QStringLiteral("Login failed: the login ticket is unknown or expired; log in again"));
        }
        m_identity = m_pass->identity();
        // The ticket's user is checked too. On failure the half-made login is undone, so run()
        // keeps refusing requests.
        if (!loginHolds()) {
            m_pass.reset();
            m_identity.reset();
            return fatalAnswer(QStringLiteral("Login failed: the login ticket is unknown or expired; log in again"));
        }
    } else {
        const QString company = textOf(request, proto::Company);
        const QString user = textOf(request, proto::User);
        if (!m_options.authenticator)
            return refuseLogin(user, company, QStringLiteral("the server accepts no logins"));
        const AuthResult result
            = m_options.authenticator->authenticate(company, user, textOf(request, proto::Password), m_address);
        if (!result.ok)
            return refuseLogin(user, company,
                result.error.isEmpty() ? QStringLiteral("wrong company, user or password") : result.error);
        m_identity = result.identity;
        // A password login issues a ticket, returned in the answer, that the client can use to
        // open further sessions.
        TicketStore::Issued issued = m_options.tickets->issue(result.identity, m_address, m_endSession);
        m_pass = std::move(issued.pass);
        answer.insert(proto::Ticket, issued.ticket);
    }
    qCInfo(lcTransport).noquote() << m_peer << "logged in as user" << m_identity->userId << "of company"
                                  << m_identity->companyId;
    answer.insert(proto::VersionKey, proto::Version);
    answer.insert(proto::Company, m_identity->companyId);
    answer.insert(proto::User, m_identity->userId);
    answer.insert(proto::UserName, m_identity->userName);
    answer.insert(proto::Database, m_identity->databaseName);
    return answer;
}

QCborMap SessionDispatcher::create(const QCborMap &request)
{
    const QString progId = textOf(request, proto::ProgId);
    const bool allowed
        = m_options.allowedProgIds.isEmpty() || m_options.allowedProgIds.contains(progId, Qt::CaseInsensitive);
    if (!allowed)
        throw EOleError(QStringLiteral("Invalid class string: %1").arg(progId.left(80)));
    // Checked before the object is made, so a session at the limit creates nothing.
    if (m_objects.size() >= m_options.maxObjects)
        refuseObject();
    // A factory left empty in the options falls back to defaultObjectFactory.
    const ObjectFactory &factory = m_options.factory ? m_options.factory : ObjectFactory(defaultObjectFactory);
    AutomationRef object = factory(progId, *m_identity);
    if (!object)
        throw EOleError(QStringLiteral("The server could not create %1").arg(progId.left(80)));
    QCborMap answer = okAnswer();
    // Passing this dispatcher lets the encoder turn the object into a number the session holds.
    answer.insert(proto::Result, encodeVariant(Variant(object), this));
    return answer;
}

Message SessionDispatcher::invoke(const QCborMap &request)
{
    AutomationRef object = target(request);
    const QString member = textOf(request, proto::Member);
    VariantList args = decodeList(request.value(proto::Args), this, m_frameSize);
    // Kept to find what the callee changed. Example: with args (1, "a", 3), a callee that sets the
    // second to "b" yields out {1: "b"}; one that appends a fourth sends the whole list under
    // "args".
    const VariantList before = args;
    const Variant result = object->invoke(member, args);

    // The result, often a packet of rows, is written straight into the frame.
    Message answer(okAnswer());
    // Such a result goes into the values list and is written into the frame by the answer's
    // encoding, not encoded here.
    if (writesStraight(result))
        answer.values.append({ proto::Result, result });
    else
        answer.plain.insert(proto::Result, encodeVariant(result, this));
    if (args.size() != before.size()) {
        answer.plain.insert(proto::Args, encodeList(args, this));
    } else {
        QCborMap out;
        for (qsizetype i = 0; i < args.size(); ++i)
            if (args.at(i) != before.at(i) || args.at(i).kind() != before.at(i).kind())
                out.insert(qint64(i), encodeVariant(args.at(i), this));
        if (!out.isEmpty())
            answer.plain.insert(proto::Out, out);
    }
    return answer;
}

Message SessionDispatcher::getProperty(const QCborMap &request)
{
    AutomationRef object = target(request);
    Message answer(okAnswer());
    const Variant value = object->getProperty(textOf(request, proto::Name));
    if (writesStraight(value))
        answer.values.append({ proto::Result, value });
    else
        answer.plain.insert(proto::Result, encodeVariant(value, this));
    return answer;
}

QCborMap SessionDispatcher::setProperty(const QCborMap &request)
{
    AutomationRef object = target(request);
    const QString name = textOf(request, proto::Name);
    object->setProperty(name, decodeVariant(request.value(proto::Value), this, m_frameSize));
    return okAnswer();
}

AutomationRef SessionDispatcher::target(const QCborMap &request)
{
    const QCborValue id = request.value(proto::Object);
    // A missing or non-integer number is a ProtocolError; an unknown one is only an OLE error from
    // objectForId.
    if (!id.isInteger())
        throw ProtocolError(QStringLiteral("The request names no object"));
    return objectForId(id.toInteger());
}

void SessionDispatcher::release(const QCborValue &ids)
{
    // A request without "release" is valid.
    if (ids.isUndefined())
        return;
    if (!ids.isArray())
        throw ProtocolError(QStringLiteral("Malformed release list"));
    for (const QCborValue &id : ids.toArray()) {
        // Non-integer entries read as -1. Unknown or already released numbers take nothing, so
        // they are skipped without error.
        const AutomationRef object = m_objects.take(id.toInteger(-1));
        if (object)
            m_ids.remove(object.get());
    }
}

qint64 SessionDispatcher::idForObject(const AutomationRef &object)
{
    // An object already held keeps its number, so the same object sent twice has one id.
    const auto it = m_ids.constFind(object.get());
    if (it != m_ids.constEnd())
        return *it;
    // The limit applies only to objects not yet held.
    if (m_objects.size() >= m_options.maxObjects)
        refuseObject();
    // Numbers only grow, so a released number is never handed to another object.
    const qint64 id = m_nextId++;
    m_objects.insert(id, object);
    m_ids.insert(object.get(), id);
    return id;
}

void SessionDispatcher::refuseObject() const
{
    // The configured text needs the identity, which exists only after login; otherwise the English
    // text gives the count of held objects.
    if (m_options.objectLimitText && m_identity)
        throw EOleError(m_options.objectLimitText(*m_identity, m_options.maxObjects));
    throw EOleError(QStringLiteral("This session holds %1 server objects, as many as it may; release some first")
                        .arg(m_objects.size()));
}

AutomationRef SessionDispatcher::objectForId(qint64 id)
{
    AutomationRef object = m_objects.value(id);
    // A released or never-issued number is an EOleError, which the client gets as an ordinary
    // error while the session goes on.
    if (!object)
        throw EOleError(QStringLiteral("The server object %1 no longer exists").arg(id));
    return object;
}

} // namespace tessaro::transport
