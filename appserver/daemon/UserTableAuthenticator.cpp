#include "daemon/UserTableAuthenticator.h"
#include "objects/Users.h"
#include "seed/Passwords.h"
#include "services/LoginThrottle.h"
#include "services/Refusals.h"
#include "services/ServiceSession.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QSqlQuery>

namespace tessaro::server {

UserTableAuthenticator::UserTableAuthenticator(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
{
}

transport::AuthResult UserTableAuthenticator::check(
    const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer)
{
    const QString address = peer.isNull() ? QString() : peer.toString();
    transport::AuthResult result;
    result.error = ServiceSession::refusalText();
    const QString company = companyId.trimmed();
    const QString user = userId.trimmed();
    LoginThrottle &throttle = LoginThrottle::shared();
    const LoginThrottle::Turn turn(throttle, user, address);
    throttle.wait(user, address);
    QString database;
    std::optional<QByteArray> hash;
    std::optional<UserRow> account;
    {
        QSqlDatabase db = m_storage->connection();
        QSqlQuery q = execQuery(db, QStringLiteral("SELECT MB003 FROM ORVMB WHERE MB001 = ?"), { company });
        database = q.next() ? q.value(0).toString() : QString();
        hash = user.isEmpty() ? std::nullopt : Passwords::storedHash(db, user);
        account = hash ? UserRow::read(db, user) : std::nullopt;
    }
    // The slow check holds no connection: a flood of wrong passwords does
    // not keep the sessions' requests waiting for one.
    m_storage->giveBackConnections();
    // The password is checked even when the company is wrong, so that the
    // time of the answer does not tell which part was.
    const bool passwordOk = Passwords::matches(hash, password);
    if (!passwordOk || !isValidDatabaseName(database) || !account || !account->mayWorkIn(company)) {
        throttle.failed(user, address);
        return result;
    }
    throttle.succeeded(user, address);
    result.ok = true;
    result.error.clear();
    result.identity.companyId = company;
    result.identity.userId = user;
    result.identity.userName = account->name.isEmpty() ? user : account->name;
    result.identity.databaseName = database;
    result.identity.attributes.insert(QStringLiteral("userGroup"), account->group);
    result.identity.attributes.insert(QStringLiteral("language"), account->language());
    return result;
}

transport::AuthResult UserTableAuthenticator::authenticate(
    const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer)
{
    try {
        return check(companyId, userId, password, peer);
    } catch (const StorageError &e) {
        // Before the login nothing of the database (host, user, tables) is told.
        Refusals::log(QStringLiteral("login"), e.message());
        transport::AuthResult result;
        result.error = Refusals::driverFailure(*m_storage, QStringLiteral("ENG"));
        return result;
    }
}

} // namespace tessaro::server
