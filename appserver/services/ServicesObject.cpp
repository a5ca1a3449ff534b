/*
 * Publishes the services as named dispatch members and routes every call through one wrapper that
 * keeps database error texts from the client. The constructor creates one session and one
 * validator over the shared storage and registers the session, validator, lookup and counter
 * members. Each member checks its argument count, then relies on ServiceSession, or on the service
 * object it builds, to enforce the login and ownership rules. PrintSource, LookupLists and
 * CounterCalls are built fresh for each call and share only the session.
 */
#include "services/ServicesObject.h"
#include "services/Catalogue.h"
#include "services/CounterCalls.h"
#include "services/LoginThrottle.h"
#include "services/LookupLists.h"
#include "services/PrintSource.h"
#include "services/Refusals.h"
#include "services/ServiceSession.h"
#include "services/Validator.h"

namespace tessaro::server {

// Members are initialised in declaration order (storage, then session, then validator), which lets
// each one take a reference to the one before it.
ServicesObject::ServicesObject(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
    , m_session(std::make_unique<ServiceSession>(*m_storage))
    , m_validator(std::make_unique<Validator>(*m_session))
{
    addSessionMembers();
    addValidatorMembers();
    addLookupMembers();
    addCounterMembers();
}

ServicesObject::~ServicesObject() = default;

Variant ServicesObject::invoke(const QString &member, VariantList &args)
{
    // The member name is the `what` the log records; the language is read before the call runs, so
    // a failure inside SetSession uses the language from before that call.
    return Refusals::withoutDriverText(
        *m_storage, m_session->language(), member, [&] { return DispatchObject::invoke(member, args); });
}

void ServicesObject::addSessionMembers()
{
    addMethod(QStringLiteral("Login"), [this](VariantList &args) {
        requireArgs(QStringLiteral("Login"), args, 3);
        // A bound session logs in again only as itself: no checking other
        // users' passwords from inside a session.
        if (m_session->isBound()
            && (args[0].toString().trimmed() != m_session->company() || args[1].toString().trimmed() != m_session->user())) {
            // The refused attempt still takes a throttle turn, waits and counts as a failure for
            // the named user, so repeated tries from a bound session are slowed like wrong
            // passwords.
            const LoginThrottle::Turn turn(LoginThrottle::shared(), args[1].toString(), QString());
            LoginThrottle::shared().wait(args[1].toString(), QString());
            LoginThrottle::shared().failed(args[1].toString(), QString());
            return Variant::fromList({false, ServiceSession::refusalText()});
        }
        // A bound session logging in again as itself goes through the full password check.
        const ServiceSession::LoginResult r = m_session->login(args[0].toString(), args[1].toString(), args[2].toString());
        if (!r.ok)
            return Variant::fromList({false, r.error});
        // Success answers four elements; a refusal answers two.
        return Variant::fromList({true, QString(), r.userName, r.database});
    });
    addMethod(QStringLiteral("Logout"), [this](VariantList &) {
        m_session->logOut();
        return Variant();
    });
    addMethod(QStringLiteral("SetSession"), [this](VariantList &args) {
        requireArgs(QStringLiteral("SetSession"), args, 3);
        m_session->bind(args[0].toString(), args[1].toString(), args[2].toString());
        return Variant();
    });
    // Needs no session and takes no arguments.
    addMethod(QStringLiteral("Companies"), [this](VariantList &) { return Catalogue::companies(*m_storage); });
    addMethod(QStringLiteral("Programs"), [this](VariantList &args) {
        requireArgs(QStringLiteral("Programs"), args, 2);
        m_session->requireOwnUser(args[0].toString(), args[1].toString());
        return Catalogue::programs(*m_session);
    });
    addMethod(QStringLiteral("GetMessage"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetMessage"), args, 2);
        // The third argument, the language, is optional; when it is missing an empty text is
        // passed.
        return Variant(Catalogue::message(*m_storage, args[0].toString(), args[1].toString(), args.value(2).toString()));
    });
    addMethod(QStringLiteral("GetSysInfo"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetSysInfo"), args, 1);
        m_session->requireOwn(args[0].toString());
        return Catalogue::systemSettings(*m_session);
    });
    addMethod(QStringLiteral("PrintData"), [this](VariantList &args) {
        requireArgs(QStringLiteral("PrintData"), args, 4);
        // The ownership and rights checks happen inside document.
        return PrintSource(*m_session).document(args[0].toString(), args[1].toString(), args[2].toString(), args[3]);
    });
}

void ServicesObject::addValidatorMembers()
{
    addMethod(QStringLiteral("SetValidatorOptions"), [this](VariantList &args) {
        requireArgs(QStringLiteral("SetValidatorOptions"), args, 2);
        m_validator->setOptions(int(args[0].toInt64Or(3)), args[1].toString());
        return Variant();
    });
    // CheckValue and QueryData are two names for the same check, which writes its answer into the
    // caller's fifth argument.
    addMethod(QStringLiteral("CheckValue"), [this](VariantList &args) { return Variant(m_validator->check(args)); });
    addMethod(QStringLiteral("QueryData"), [this](VariantList &args) { return Variant(m_validator->check(args)); });
    // These members take args by reference, so the number or result written into args reaches the
    // caller along with the returned bool.
    addMethod(QStringLiteral("QueryMaxSeq"), [this](VariantList &args) { return Variant(m_validator->queryMaxSeq(args)); });
    addMethod(
        QStringLiteral("ReleaseSeq"), [this](VariantList &args) { return Variant(m_validator->releaseSeq(args)); });
}

void ServicesObject::addLookupMembers()
{
    addMethod(QStringLiteral("F2GetData"), [this](VariantList &args) {
        requireArgs(QStringLiteral("F2GetData"), args, 1);
        return LookupLists(*m_session).f2Rows(args[0]);
    });
    addMethod(QStringLiteral("Phrases"), [this](VariantList &args) {
        requireArgs(QStringLiteral("Phrases"), args, 2);
        return LookupLists(*m_session).phrases(args[0].toString(), args[1].toString());
    });
    addMethod(QStringLiteral("SavePhrases"), [this](VariantList &args) {
        requireArgs(QStringLiteral("SavePhrases"), args, 3);
        LookupLists(*m_session).savePhrases(args[0].toString(), args[1].toString(), args[2]);
        return Variant();
    });
    addMethod(QStringLiteral("Addresses"), [this](VariantList &args) {
        // The filter is optional; when it is missing an empty text is passed.
        return LookupLists(*m_session).addresses(args.value(0).toString());
    });
    addMethod(QStringLiteral("Characters"), [this](VariantList &) { return LookupLists(*m_session).characters(); });
}

void ServicesObject::addCounterMembers()
{
    addMethod(QStringLiteral("GETCOUNTER"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GETCOUNTER"), args, 2);
        // The third argument is optional and is passed as an empty Variant when missing.
        return CounterCalls(*m_session).call(args[0].toString(), args[1], args.value(2));
    });
}

} // namespace tessaro::server
