#include "daemon/UserTableAuthenticator.h"
#include "seed/Passwords.h"
#include "storage/Storage.h"

#include <QSqlQuery>

namespace tessaro::server {

UserTableAuthenticator::UserTableAuthenticator(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
{
}

transport::AuthResult UserTableAuthenticator::authenticate(const QString &companyId, const QString &userId,
                                                           const QString &password)
{
    transport::AuthResult result;
    // One text for every refusal, so that it does not tell which part was wrong.
    result.error = QStringLiteral("The company, the user id or the password is wrong.");
    const QString company = companyId.trimmed();
    const QString user = userId.trimmed();
    if (company.isEmpty() || user.isEmpty())
        return result;
    QSqlDatabase db = m_storage->connection();
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT MB003 FROM ORVMB WHERE MB001 = ?"), {company});
    if (!q.next())
        return result;
    const QString database = q.value(0).toString();
    if (!isValidDatabaseName(database) || !Passwords::check(db, user, password))
        return result;
    q = execQuery(db, QStringLiteral("SELECT MA002, MA003 FROM ORVMA WHERE MA001 = ?"), {user});
    if (!q.next())
        return result;
    result.ok = true;
    result.error.clear();
    result.identity.companyId = company;
    result.identity.userId = user;
    result.identity.userName = q.value(0).toString().isEmpty() ? user : q.value(0).toString();
    result.identity.databaseName = database;
    result.identity.attributes.insert(QStringLiteral("userGroup"), q.value(1).toString());
    return result;
}

} // namespace tessaro::server
