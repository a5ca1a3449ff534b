#pragma once

#include "transport/Authenticator.h"

#include <memory>

namespace tessaro::server {

class Storage;

// Logins to the daemon, checked against the server's own tables: the
// company (ORVMB) gives the database, the user (ORVMA) must be active, and
// the password must match its stored hash. Sessions call it from their own
// threads; Storage hands each thread its own connection.
class UserTableAuthenticator : public transport::Authenticator
{
public:
    explicit UserTableAuthenticator(std::shared_ptr<Storage> storage);

    transport::AuthResult authenticate(
        const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer) override;

private:
    transport::AuthResult check(
        const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer);

    std::shared_ptr<Storage> m_storage;
};

} // namespace tessaro::server
