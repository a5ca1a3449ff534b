/*
 * Prepares the transport daemon to serve the application server: it registers the server objects
 * and services on one shared Storage and fills in the object limit and its message, the
 * authenticator, the check that keeps logins alive, and the object factory. Every object the
 * factory makes is bound to the login the transport verified, by createBoundObject, and then
 * wrapped in ReadRetry; a services object is wrapped first in ServicesGuard, so calls pass through
 * ReadRetry, then ServicesGuard, then the object. run opens the configured storage inside the
 * daemon's setup callback and hands it to prepare before any client is served.
 */
#include "daemon/ServerDaemon.h"
#include "daemon/StorageConfig.h"
#include "daemon/UserTableAuthenticator.h"
#include "objects/LookupServer.h"
#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "objects/ServerSession.h"
#include "objects/Users.h"
#include "services/Catalogue.h"
#include "services/ServiceSession.h"
#include "services/ServicesObject.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include "core/Exception.h"
#include "transport/ClientWatch.h"
#include "transport/TransportDaemon.h"

namespace tessaro::server::ServerDaemon {

namespace {

// Sets only the user and company the session acts for; unlike the services' session, no database
// name is bound here.
void bindServerSession(ServerSession &session, const transport::SessionIdentity &identity)
{
    session.setAuthenticatedUser(identity.userId);
    session.setAuthenticatedCompany(identity.companyId);
}

// The services' own session lets SetSession name any user that logged in
// on the same object; over the network only the transport's login counts.
class ServicesGuard : public AutomationObject
{
public:
    ServicesGuard(AutomationRef inner, transport::SessionIdentity identity)
        : m_inner(std::move(inner))
        , m_identity(std::move(identity))
    {
    }

    // The member name is matched case-insensitively, and the first two arguments are trimmed
    // before being compared with the login's company and user. For example, with a login of u in
    // C1, SetSession("C1", "u") passes and SetSession("C2", "u") throws. Every other call passes
    // through unchanged.
    Variant invoke(const QString &member, VariantList &args) override
    {
        if (member.compare(QLatin1String("SetSession"), Qt::CaseInsensitive) == 0
            && (args.value(0).toString().trimmed() != m_identity.companyId
                || args.value(1).toString().trimmed() != m_identity.userId))
            throw Exception(QStringLiteral("SetSession: the session belongs to %1 in company %2.")
                                    .arg(m_identity.userId, m_identity.companyId));
        return m_inner->invoke(member, args);
    }
    Variant getProperty(const QString &name) override { return m_inner->getProperty(name); }
    void setProperty(const QString &name, const Variant &value) override { m_inner->setProperty(name, value); }

private:
    AutomationRef m_inner;
    transport::SessionIdentity m_identity;
};

// Asks again once when a request that only reads failed because its
// database connection had broken (the database restarted, the network
// dropped it): the broken connection is replaced in between.
class ReadRetry : public AutomationObject
{
public:
    ReadRetry(AutomationRef inner, std::shared_ptr<Storage> storage)
        : m_inner(std::move(inner))
        , m_storage(std::move(storage))
    {
    }

    // Arguments travel by reference and may be changed by the first call, so a copy is taken and
    // restored before the single retry. EAbort is caught first so that it is rethrown, not
    // retried. When recoverConnections reports that nothing was recovered, the first error is
    // rethrown, and a failure of the retry propagates.
    Variant invoke(const QString &member, VariantList &args) override
    {
        if (!readsOnly(member))
            return m_inner->invoke(member, args);
        const VariantList sent = args;
        try {
            return m_inner->invoke(member, args);
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &) {
            if (!m_storage->recoverConnections())
                throw;
        }
        args = sent;
        return m_inner->invoke(member, args);
    }
    Variant getProperty(const QString &name) override { return m_inner->getProperty(name); }
    void setProperty(const QString &name, const Variant &value) override { m_inner->setProperty(name, value); }

private:
    // Only these members, matched case-insensitively, are retried; any other member runs once.
    static bool readsOnly(const QString &member)
    {
        static const QStringList reads { QStringLiteral("AS_DataRequest"), QStringLiteral("AS_GetRecords"),
            QStringLiteral("GetRecCount"), QStringLiteral("GetFormat"), QStringLiteral("LoadTable"),
            QStringLiteral("GetBaseLimitedRecs"), QStringLiteral("GetLookupColumns"), QStringLiteral("GetLookupData"),
            QStringLiteral("Companies"), QStringLiteral("Programs"), QStringLiteral("GetMessage"),
            QStringLiteral("GetSysInfo"), QStringLiteral("PrintData"), QStringLiteral("CheckValue"),
            QStringLiteral("QueryData"), QStringLiteral("F2GetData"), QStringLiteral("Phrases"),
            QStringLiteral("Addresses"), QStringLiteral("Characters") };
        return reads.contains(member, Qt::CaseInsensitive);
    }

    AutomationRef m_inner;
    std::shared_ptr<Storage> m_storage;
};

} // namespace

// Used by prepare when the configuration lists no allowed program ids.
QStringList defaultProgIds()
{
    return {QStringLiteral("Tessaro.Services"), QStringLiteral("QSRV01S.Class1"), QStringLiteral("PickWinS.Class1")};
}

// The object type decides how it is bound. A non-null object of any other type is refused with
// EOleError, and a null result is returned as it is.
AutomationRef createBoundObject(const QString &progId, const transport::SessionIdentity &identity)
{
    AutomationRef object = CreateOleObject(progId);
    if (auto *dataModule = dynamic_cast<ServerDataModule *>(object.get())) {
        bindServerSession(dataModule->session(), identity);
    } else if (auto *lookup = dynamic_cast<LookupServer *>(object.get())) {
        bindServerSession(lookup->session(), identity);
    } else if (auto *services = dynamic_cast<ServicesObject *>(object.get())) {
        // Bound at once: the login the transport verified is the services'
        // login, and SetSession can only name this user and company again.
        ServiceSession &session = services->session();
        session.setAuthenticatedUser(identity.userId);
        // Binds the company, user and database from the login at once, so the object is usable
        // without a SetSession call.
        session.bind(identity.companyId, identity.userId, identity.databaseName);
        return std::make_shared<ServicesGuard>(std::move(object), identity);
    } else if (object) {
        throw EOleError(QStringLiteral("%1 cannot be tied to a session").arg(progId));
    }
    return object;
}

void prepare(std::shared_ptr<Storage> storage, const transport::DaemonConfig &config,
             transport::ServerOptions &options)
{
    // The per-session object limit comes from the configuration file.
    const ConfiguredLimits limits = configuredLimits(config.ini(), config.fileName());
    options.maxObjects = limits.objectsPerSession;
    // The message comes from the catalogue in the session's language, with an English fallback; %s
    // becomes the limit, so a limit of 20 reads "holds 20 server objects".
    options.objectLimitText = [storage](const transport::SessionIdentity &identity, int maxObjects) {
        const QString language = identity.attributes.value(QStringLiteral("language")).toString();
        QString text = Catalogue::message(*storage, QStringLiteral("E"), QStringLiteral("000044"), language);
        if (text.isEmpty())
            text = QStringLiteral("This session holds %s server objects, as many as it may; release some first.");
        return text.replace(QLatin1String("%s"), QString::number(maxObjects));
    };
    // A statement whose client left stops rather than run to its limit.
    StorageDriver::setCancelCheck(&transport::clientHasGone);
    StorageDriver::setProbeMaker(&transport::clientProbe);
    // Registration happens here, before the daemon accepts any request that creates objects.
    registerServerObjects(storage);
    registerServices(storage);
    options.authenticator = std::make_shared<UserTableAuthenticator>(storage);
    // Deactivating a user, or taking a company from them, ends their logins.
    options.loginHolds = [storage](const transport::SessionIdentity &identity) {
        // A lambda, so that the retry after recoverConnections reads again on a fresh connection.
        const auto read = [&] { return UserRow::read(storage->connection(), identity.userId); };
        std::optional<UserRow> account;
        try {
            account = read();
        } catch (const StorageError &) {
            // A connection the database dropped (a restart) is replaced, once.
            if (!storage->recoverConnections())
                throw;
            account = read();
        }
        // A user who no longer exists ends the login, as does one who may not work in the company.
        return account && account->mayWorkIn(identity.companyId);
    };
    options.factory = [storage](const QString &progId, const transport::SessionIdentity &identity) -> AutomationRef {
        AutomationRef object = createBoundObject(progId, identity);
        // A null object is passed on unwrapped.
        return object ? AutomationRef(std::make_shared<ReadRetry>(std::move(object), storage)) : object;
    };
    // Allowed ids set by the configuration are kept; the defaults fill in only an empty list.
    if (options.allowedProgIds.isEmpty())
        options.allowedProgIds = defaultProgIds();
}

int run(const QString &configFile)
{
    return transport::TransportDaemon::run(configFile, [](const transport::DaemonConfig &config,
                                                          transport::ServerOptions &options) {
        // Storage is opened from the configuration the daemon has already parsed, so a bad
        // [Storage] entry stops the daemon during setup.
        prepare(openConfiguredStorage(config.ini(), config.fileName()), config, options);
    });
}

} // namespace tessaro::server::ServerDaemon
